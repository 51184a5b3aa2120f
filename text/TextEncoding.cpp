/*
 * Turns a name into an encoding value and moves text between file bytes, the internal form and
 * code points. The kind chosen in fromName steers the other methods: single-byte kinds go through
 * the tables of a shared code page, wide kinds through the WideUnicode converters, and Other
 * through Qt converters built afresh from the stored name. For a name without a byte order, fitTo
 * has to see the file before transcode, which relies on the kind being settled. Text then goes
 * through transcode on loading and fileBytesOf on output, with the decode and encode methods
 * working on the internal form in between.
 */
#include "text/TextEncoding.h"

#include "text/CodePages.h"
#include "text/UpperCase.h"
#include "text/WideUnicode.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <mutex>

namespace brevaro {

namespace {

bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Call only after isWide has said yes: any kind not listed, narrow ones included, falls through to
// little-endian UTF-16.
WideForm wideForm(TextEncoding::Kind kind)
{
    switch (kind) {
    case TextEncoding::Kind::Utf16BE:
        return WideForm::Utf16BE;
    case TextEncoding::Kind::Utf32LE:
        return WideForm::Utf32LE;
    case TextEncoding::Kind::Utf32BE:
        return WideForm::Utf32BE;
    default:
        return WideForm::Utf16LE;
    }
}

bool isWide(TextEncoding::Kind kind)
{
    return kind == TextEncoding::Kind::Utf16LE || kind == TextEncoding::Kind::Utf16BE ||
           kind == TextEncoding::Kind::Utf32LE || kind == TextEncoding::Kind::Utf32BE;
}

} // namespace

Chars toChars(QStringView text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return Chars(ucs4.cbegin(), ucs4.cend());
}

// A character above U+FFFF becomes two units, so the result can be longer than chars: U+1F600 is
// written as D83D DE00.
QString fromChars(CharsView chars)
{
    QString s;
    s.reserve(qsizetype(chars.size()));
    for (char32_t c : chars) {
        if (QChar::requiresSurrogates(c)) {
            s.append(QChar(QChar::highSurrogate(c)));
            s.append(QChar(QChar::lowSurrogate(c)));
        } else {
            s.append(QChar(char16_t(c)));
        }
    }
    return s;
}

// The page must not be null, because the single-byte paths read m_page without checking it.
TextEncoding TextEncoding::singleByteFrom(const QString &name, std::shared_ptr<const CodePage> page,
                                          bool is1251)
{
    TextEncoding e;
    e.m_kind = Kind::SingleByte;
    e.m_name = name;
    e.m_page = std::move(page);
    e.m_is1251 = is1251;
    return e;
}

TextEncoding TextEncoding::utf8()
{
    return TextEncoding();
}

TextEncoding TextEncoding::windows1251()
{
    return singleByteFrom(QStringLiteral("windows-1251"), windows1251CodePage(), true);
}

QStringList TextEncoding::commonNames()
{
    return {QStringLiteral("windows-1251"), QStringLiteral("KOI8-R"), QStringLiteral("IBM866"),
            QStringLiteral("UTF-8"),        QStringLiteral("UTF-16"), QStringLiteral("UTF-16LE"),
            QStringLiteral("UTF-16BE"),     QStringLiteral("UTF-32"), QStringLiteral("ISO-8859-5")};
}

std::optional<TextEncoding> TextEncoding::fromName(const QString &name)
{
    const QByteArray utf8Name = name.trimmed().toUtf8();
    if (utf8Name.isEmpty())
        return std::nullopt;
    // The decoder resolves aliases, so the comparisons below see its own spelling of the name
    // rather than the user's.
    QStringDecoder probe(utf8Name.constData());
    if (!probe.isValid())
        return std::nullopt;
    const QString canonical = QString::fromLatin1(probe.name());
    if (sameName(canonical, "UTF-8"))
        return utf8();
    if (sameName(canonical, "windows-1251"))
        return windows1251();
    if (sameName(canonical, "KOI8-R"))
        return singleByteFrom(QStringLiteral("KOI8-R"), koi8rCodePage(), false);
    if (sameName(canonical, "IBM866"))
        return singleByteFrom(QStringLiteral("IBM866"), ibm866CodePage(), false);
    // The wide kinds leave m_name empty, since name() derives theirs from the kind. Only
    // SingleByte and Other need it stored.
    TextEncoding e;
    if (sameName(canonical, "UTF-16LE")) {
        e.m_kind = Kind::Utf16LE;
    } else if (sameName(canonical, "UTF-16BE")) {
        e.m_kind = Kind::Utf16BE;
    } else if (sameName(canonical, "UTF-32LE")) {
        e.m_kind = Kind::Utf32LE;
    } else if (sameName(canonical, "UTF-32BE")) {
        e.m_kind = Kind::Utf32BE;
    } else if (sameName(canonical, "UTF-16")) {
        // Little-endian is a provisional choice: until fitTo has run, name() reports UTF-16LE.
        e.m_kind = Kind::Utf16LE;
        e.m_orderFromFile = true;
    } else if (sameName(canonical, "UTF-32")) {
        e.m_kind = Kind::Utf32LE;
        e.m_orderFromFile = true;
    } else if (auto page = namedCodePage(canonical)) {
        return singleByteFrom(canonical, std::move(page), false);
    } else {
        e.m_kind = Kind::Other;
        e.m_name = canonical;
    }
    return e;
}

QString TextEncoding::name() const
{
    switch (m_kind) {
    case Kind::Utf8:
        return QStringLiteral("UTF-8");
    case Kind::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Kind::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Kind::Utf32LE:
        return QStringLiteral("UTF-32LE");
    case Kind::Utf32BE:
        return QStringLiteral("UTF-32BE");
    case Kind::SingleByte:
    case Kind::Other:
        break;
    }
    return m_name;
}

QByteArrayView TextEncoding::byteOrderMark() const
{
    switch (m_kind) {
    case Kind::Utf8:
        return "\xEF\xBB\xBF";
    case Kind::Utf16LE:
        return "\xFF\xFE";
    case Kind::Utf16BE:
        return "\xFE\xFF";
    case Kind::Utf32LE:
        // The length is given because a view made from a bare literal ends at its first zero byte.
        // This mark would shrink to FF FE, the one for UTF-16LE, and the big-endian one below to
        // nothing.
        return QByteArrayView("\xFF\xFE\0\0", 4);
    case Kind::Utf32BE:
        return QByteArrayView("\0\0\xFE\xFF", 4);
    case Kind::SingleByte:
    case Kind::Other:
        break;
    }
    return {};
}

// Expects the file from its very first byte, mark included. The result for the mark replaces
// whatever setBom stored earlier.
void TextEncoding::fitTo(QByteArrayView fileBytes)
{
    if (m_orderFromFile) {
        const bool utf16 = m_kind == Kind::Utf16LE || m_kind == Kind::Utf16BE;
        const Kind little = utf16 ? Kind::Utf16LE : Kind::Utf32LE;
        const Kind big = utf16 ? Kind::Utf16BE : Kind::Utf32BE;
        m_kind = little;
        const QByteArrayView bigMark =
            utf16 ? QByteArrayView("\xFE\xFF", 2) : QByteArrayView("\0\0\xFE\xFF", 4);
        // A big-endian mark decides first. The byte pattern is consulted only for UTF-16 with
        // neither mark, and if it gives no answer the order stays little-endian, as it does for
        // UTF-32 without a big-endian mark. For example, a file starting FE FF 00 41 becomes
        // Utf16BE, and m_bom is then set below.
        if (fileBytes.startsWith(bigMark))
            m_kind = big;
        else if (const auto form = utf16 && !fileBytes.startsWith("\xFF\xFE")
                                       ? unmarkedUtf16(fileBytes)
                                       : std::nullopt)
            m_kind = *form == WideForm::Utf16LE ? Kind::Utf16LE : Kind::Utf16BE;
        // The order is settled once: a later call with another file keeps it and only looks for
        // the mark again.
        m_orderFromFile = false;
    }
    const QByteArrayView mark = byteOrderMark();
    // Each text starts with an empty view, so without the first test an encoding that has no mark
    // would be said to have one.
    m_bom = !mark.isEmpty() && fileBytes.startsWith(mark);
}

TextEncoding::Internal TextEncoding::transcode(QByteArrayView body) const
{
    Internal out;
    if (isWide(m_kind)) {
        WideDecoded d = wideToUtf8(body, wideForm(m_kind));
        out.bytes = std::move(d.utf8);
        out.replaced = d.replaced;
        out.firstReplaced = d.firstReplaced;
        return out;
    }
    if (m_kind == Kind::Other) {
        QStringDecoder d(m_name.toUtf8().constData());
        const QString text = d.decode(body);
        out.bytes = text.toUtf8();
        // U+FFFD is counted only after a decoding error, so one that the file itself holds is not
        // reported in a text that decoded well. The count is at least 1 after an error, even if no
        // U+FFFD is found, and the offset is then 0.
        if (d.hasError()) {
            out.replaced = std::max<qint64>(1, text.count(QChar(QChar::ReplacementCharacter)));
            const qsizetype at = text.indexOf(QChar(QChar::ReplacementCharacter));
            // The offset is in UTF-8 bytes, not UTF-16 units, so the text before it is encoded to
            // be measured: after "Жa" it is 3, not 2.
            out.firstReplaced = at < 0 ? 0 : text.first(at).toUtf8().size();
        }
        return out;
    }
    out.bytes = body.toByteArray();
    return out;
}

QByteArray TextEncoding::fileBytesOf(QByteArrayView internal) const
{
    if (internalIsFile())
        return internal.toByteArray();
    if (isWide(m_kind))
        return utf8ToWide(internal, wideForm(m_kind));
    QStringEncoder enc(m_name.toUtf8().constData());
    return enc.encode(QString::fromUtf8(internal));
}

void TextEncoding::decodeAppend(QByteArrayView internal, Chars &out) const
{
    if (m_kind != Kind::SingleByte) {
        utf8::decodeAppend(internal, out);
        return;
    }
    // One byte gives exactly one character, so out grows once and is filled through a pointer,
    // keeping what it already held.
    const size_t start = out.size();
    out.resize(start + size_t(internal.size()));
    char32_t *o = out.data() + start;
    const auto &d = m_page->decode;
    for (char b : internal)
        *o++ = d[static_cast<unsigned char>(b)];
}

QString TextEncoding::decodeToString(QByteArrayView internal) const
{
    if (m_kind != Kind::SingleByte) {
        // The engine's own decoding, so a bad byte reads the same everywhere.
        Chars chars;
        utf8::decodeAppend(internal, chars);
        return fromChars(chars);
    }
    QString s(internal.size(), Qt::Uninitialized);
    QChar *out = s.data();
    const auto &d = m_page->decode;
    // The cast keeps 16 bits, so the table's characters must lie at or below U+FFFF; that also
    // makes the string as long as the bytes.
    for (char b : internal)
        *out++ = QChar(char16_t(d[static_cast<unsigned char>(b)]));
    return s;
}

void TextEncoding::encodeAppend(CharsView chars, QByteArray &out) const
{
    if (m_kind != Kind::SingleByte) {
        utf8::encodeAppend(chars, out);
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + qsizetype(chars.size()));
    char *o = out.data() + start;
    for (char32_t c : chars) {
        // find gives the byte, or a negative number when the page lacks the character.
        const int b = m_page->encode.find(c);
        *o++ = char(b < 0 ? '?' : b);
    }
}

std::optional<QByteArray> TextEncoding::encodeText(QStringView text) const
{
    const Chars chars = toChars(text);
    // For a single-byte page this check comes before encoding, so a "?" in the result was in the
    // text itself. An empty text gives an empty array, not nullopt.
    for (char32_t c : chars) {
        if (!encodable(c))
            return std::nullopt;
    }
    QByteArray out;
    encodeAppend(chars, out);
    return out;
}

bool TextEncoding::encodable(char32_t c) const
{
    switch (m_kind) {
    case Kind::SingleByte:
        return m_page->encode.find(c) >= 0;
    case Kind::Other: {
        // Asked for capitals only, a few per test: cache the encoder's answers.
        static std::mutex mutex;
        static QHash<QString, QHash<char32_t, bool>> cache;
        // The cache is shared by all objects and known refers into it, so the lock is held until
        // the function returns: an insert from another thread could move the entries.
        const std::lock_guard lock(mutex);
        auto &known = cache[m_name];
        const auto it = known.constFind(c);
        if (it != known.constEnd())
            return *it;
        QStringEncoder enc(m_name.toUtf8().constData());
        const char32_t one[1] = {c};
        (void)enc.encode(fromChars(CharsView(one, 1)));
        const bool ok = !enc.hasError();
        known.insert(c, ok);
        return ok;
    }
    default:
        return true;
    }
}

char32_t TextEncoding::upperCase(char32_t c) const
{
    if (m_kind == Kind::SingleByte) {
        // The mapping goes character to byte, byte to capital byte, and back to a character, so it
        // agrees with upperCaseBytes. A character outside the page is returned unchanged.
        const int b = m_page->encode.find(c);
        return b < 0 ? c : m_page->decode[m_page->upper[b]];
    }
    const char32_t up = simpleUpperCase(c);
    // Comparing first spares characters without a capital the encodable call, which takes a lock
    // for Other.
    return up == c || encodable(up) ? up : c;
}

// Only for single-byte encodings, as m_page is null for the rest. The length never changes, since
// a byte maps to a byte.
void TextEncoding::upperCaseBytes(unsigned char *bytes, std::size_t n) const
{
    const auto &upper = m_page->upper;
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = upper[bytes[i]];
}

// Has the same precondition as upperCaseBytes: without a code page there is no table to read.
char32_t TextEncoding::charOfByte(unsigned char b) const
{
    return m_page->decode[b];
}

} // namespace brevaro

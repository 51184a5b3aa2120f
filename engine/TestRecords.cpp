#include "engine/TestRecords.h"

#include "common/LargePages.h"
#include "common/Parallel.h"
#include "engine/ConversionError.h"
#include "engine/RowRules.h"
#include "engine/TestReader.h"
#include "text/TestCursor.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevaro {

namespace {

constexpr size_t LargePage = 2 << 20;

QByteArrayView trimmedBytes(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && uchar(s[b]) <= 32)
        ++b;
    while (e > b && uchar(s[e - 1]) <= 32)
        --e;
    return s.sliced(b, e - b);
}

QStringView trimmedView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.sliced(b, e - b);
}

// The bytes of the UTF-8 letter at the start of s that may label an option (a Latin or a
// Cyrillic one); 0 when there is none.
qsizetype labelLetterAt(QByteArrayView s)
{
    if (s.isEmpty())
        return 0;
    const uchar a = uchar(s[0]);
    if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z'))
        return 1;
    if (s.size() < 2)
        return 0;
    const uchar b = uchar(s[1]);
    // А..я is D0 90 to D1 8F; Ё is D0 81, ё D1 91.
    if ((a == 0xD0 && (b == 0x81 || (b >= 0x90 && b <= 0xBF))) ||
        (a == 0xD1 && (b == 0x91 || (b >= 0x80 && b <= 0x8F))))
        return 2;
    return 0;
}

// Internal bytes of a text as UTF-8.
class Utf8Copier
{
public:
    explicit Utf8Copier(const TextEncoding &encoding, bool validUtf8)
        : m_singleByte(encoding.singleByte()), m_checked(!validUtf8 && !m_singleByte)
    {
        if (!m_singleByte)
            return;
        for (int b = 0; b < 256; ++b) {
            const char32_t c = encoding.charOfByte(uchar(b));
            quint32 bytes = 0, size = 0;
            if (c < 0x80) {
                bytes = c;
                size = 1;
            } else if (c < 0x800) {
                bytes = (0xC0 | (c >> 6)) | (0x80 | (c & 0x3F)) << 8;
                size = 2;
            } else {
                bytes = (0xE0 | (c >> 12)) | (0x80 | ((c >> 6) & 0x3F)) << 8 |
                        (0x80 | (c & 0x3F)) << 16;
                size = 3;
            }
            m_table[size_t(b)] = bytes | size << 24;
        }
    }

    // Whether the internal bytes are UTF-8 that can be kept as they are.
    bool asIs() const { return !m_singleByte && !m_checked; }

    QByteArrayView copy(QByteArrayView internal, TextArena &arena) const
    {
        if (m_checked) {
            // Bytes that are no UTF-8 read as U+FFFD, as everywhere else.
            return arena.copy(QString::fromUtf8(internal).toUtf8());
        }
        if (!m_singleByte)
            return arena.copy(internal);
        // Four bytes stored for each, the size in the last one and the following character
        // over it: one load and one store a byte. The last store may reach one byte past.
        char *const start = arena.room(size_t(internal.size()) * 3 + 1);
        char *out = start;
        for (const char c : internal) {
            const quint32 u = m_table[uchar(c)];
            const quint32 bytes = qToLittleEndian(u);
            std::memcpy(out, &bytes, 4);
            out += u >> 24;
        }
        return arena.used(start, size_t(out - start));
    }

private:
    bool m_singleByte;
    bool m_checked;
    // A byte's UTF-8 bytes from the lowest up, its size in the highest.
    std::array<quint32, 256> m_table{};
};

// The UTF-8 line without its first n characters.
QByteArrayView withoutCharacters(QByteArrayView s, qint64 n)
{
    qsizetype i = 0;
    for (; n > 0 && i < s.size(); --n) {
        ++i;
        while (i < s.size() && (uchar(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return s.sliced(i);
}

// The tests of one part of a text as records.
class PartReader
{
public:
    PartReader(const TestText &text, const ConversionSettings &settings, RecordList &out)
        : m_settings(settings), m_out(out), m_text(text.internal()),
          m_copier(text.encoding(), rowrules::holdsValidUtf8(text)), m_sign(settings.Znak.toUtf8()),
          m_first(settings.Format == ConversionSettings::AnswerFirst),
          m_questionAt(qint64(settings.Number) - 1)
    {
        if (m_out.arenas.empty())
            m_out.arenas.push_back(std::make_shared<TextArena>());
        m_arena = m_out.arenas.back().get();
    }

    template <class Converter> void read(QByteArrayView part, Converter &converter)
    {
        TestCursor cursor(part);
        std::vector<QByteArrayView> raw;
        while (cursor.next(raw)) {
            const qint64 test = ++m_out.testCount;
            if (m_questionAt < 0 || m_questionAt >= qint64(raw.size())) {
                m_out.problems.push_back(
                    {test, cursor.firstLine(),
                     QStringLiteral("в тесте нет строки вопроса (№ %1): тест пропущен")
                         .arg(m_settings.Number)});
                continue;
            }
            readTest(raw, test, cursor.firstLine(), converter);
        }
        m_lines = cursor.linesRead();
    }

    qint64 linesRead() const { return m_lines; }

private:
    template <class Converter>
    void readTest(const std::vector<QByteArrayView> &raw, qint64 test, qint64 firstLine,
                  Converter &converter)
    {
        TestRecord r;
        r.test = test;
        r.line = firstLine;
        r.questionLine = firstLine + m_questionAt;
        const QByteArrayView q = utf8(raw[size_t(m_questionAt)]);
        const qint64 from = std::max<qint64>(qint64(m_settings.KV) - 1, 1);
        r.question = trimmedBytes(m_first ? withoutCharacters(q, from - 1) : q);
        r.firstOption = m_out.options.size();
        for (size_t i = size_t(m_questionAt) + 1; i < raw.size(); ++i) {
            QByteArrayView line = utf8(raw[i]);
            TestOption option;
            option.right = m_first ? i == size_t(m_questionAt) + 1
                                   : !m_sign.isEmpty() && line.indexOf(m_sign) >= 0;
            if (option.right && !m_first)
                line = withoutSign(line);
            const LabelledLine split = splitOptionLabel(line);
            option.text = split.text;
            option.labelSize = quint8(split.label.size());
            option.labelBefore =
                split.label.isEmpty() ? 0 : quint32(split.text.data() - split.label.data());
            r.rights += option.right;
            m_out.options.push_back(option);
        }
        r.optionCount = m_out.options.size() - r.firstOption;
        // Under the first template the sign on other lines says the bank may mean otherwise.
        if (m_first && !m_sign.isEmpty() && r.optionCount > 1) {
            qint64 marked = 0;
            for (size_t i = r.firstOption + 1; i < m_out.options.size(); ++i)
                marked += m_out.options[i].text.indexOf(m_sign) >= 0 ||
                          m_out.options[i].label().indexOf(m_sign) >= 0;
            if (marked > 0)
                m_out.problems.push_back(
                    {test, r.questionLine,
                     QStringLiteral("знак «%1» есть и у других вариантов (%2), а правильным по "
                                    "шаблону считается вариант после вопроса")
                         .arg(m_settings.Znak)
                         .arg(marked)});
        }
        try {
            converter.keyInto(raw, m_key);
            r.key = m_copier.copy(m_key, *m_arena);
        } catch (const ConversionError &) {
            // No key under a letter limit that is no number: the record is kept without it.
        }
        if (r.rights == 0)
            m_out.problems.push_back(
                {test, r.questionLine, QStringLiteral("у теста нет правильного ответа")});
        m_out.records.push_back(r);
    }

    // A line as UTF-8 that stays: the text's own bytes when they are UTF-8 and the line is
    // in it (not one of the cursor's lines with lone CRs dropped), else a copy.
    QByteArrayView utf8(QByteArrayView line)
    {
        if (m_copier.asIs() && line.data() >= m_text.data() &&
            line.data() + line.size() <= m_text.data() + m_text.size())
            return line;
        return m_copier.copy(line, *m_arena);
    }

    QByteArrayView withoutSign(QByteArrayView line)
    {
        char *const start = m_arena->room(size_t(line.size()));
        char *out = start;
        for (qsizetype at = 0; at < line.size();) {
            const qsizetype found = line.indexOf(m_sign, at);
            const qsizetype end = found < 0 ? line.size() : found;
            std::memcpy(out, line.data() + at, size_t(end - at));
            out += end - at;
            at = found < 0 ? line.size() : found + m_sign.size();
        }
        return m_arena->used(start, size_t(out - start));
    }

    const ConversionSettings &m_settings;
    RecordList &m_out;
    QByteArrayView m_text;
    TextArena *m_arena = nullptr;
    Utf8Copier m_copier;
    QByteArray m_sign;
    bool m_first;
    qint64 m_questionAt;
    QByteArray m_key;
    qint64 m_lines = 0;
};

// Reads part into list, which is empty.
qint64 readPartInto(const TestText &text, const ConversionSettings &settings, QByteArrayView part,
                    RecordList &list)
{
    // Generous guesses: room never touched costs nothing.
    list.records.reserve(size_t(part.size() / 64));
    list.options.reserve(size_t(part.size() / 16));
    preferLargePages(list.records);
    preferLargePages(list.options);
    PartReader reader(text, settings, list);
    rowrules::withConverter(
        text.encoding(), settings, [&](auto &converter) { reader.read(part, converter); },
        rowrules::holdsValidUtf8(text));
    return reader.linesRead();
}

RecordList readPart(const TestText &text, const ConversionSettings &settings, QByteArrayView part,
                    qint64 &lines)
{
    RecordList list;
    lines = readPartInto(text, settings, part, list);
    return list;
}

} // namespace

void TextArena::startBlock(size_t n)
{
    const size_t wanted = std::max(n, m_blockBytes);
    size_t size = wanted;
    char *block = nullptr;
    if (wanted >= LargePage) {
        // Whole large pages: each first touch of a small page would cost a fault.
        size = (wanted + LargePage - 1) & ~(LargePage - 1);
        block = static_cast<char *>(std::aligned_alloc(LargePage, size));
        if (block)
            preferLargePages(block, size);
    } else {
        block = static_cast<char *>(std::malloc(size));
    }
    if (!block)
        throw std::bad_alloc();
    m_blocks.emplace_back(block);
    if (m_blocks.size() == 1)
        m_firstSize = size;
    m_at = block;
    m_left = size;
}

QByteArrayView TextArena::copy(QByteArrayView bytes)
{
    char *at = room(size_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(at, bytes.data(), size_t(bytes.size()));
    return used(at, size_t(bytes.size()));
}

void TextArena::reset()
{
    if (m_blocks.empty())
        return;
    m_blocks.resize(1);
    m_at = m_blocks.front().get();
    m_left = m_firstSize;
}

std::vector<QByteArrayView> recordPieces(const TestText &text, qsizetype pieceBytes)
{
    const QByteArrayView whole = text.internal();
    std::vector<QByteArrayView> pieces;
    qsizetype start = 0;
    while (whole.size() - start > pieceBytes) {
        const qsizetype cut = testBoundaryAfter(whole, start + std::max<qsizetype>(pieceBytes, 1));
        if (cut <= start)
            break;
        pieces.push_back(whole.sliced(start, cut - start));
        start = cut;
    }
    pieces.push_back(whole.sliced(start));
    return pieces;
}

qint64 countRecords(const TestText &text, const ConversionSettings &settings)
{
    const qint64 needed = settings.Number;
    if (needed < 1)
        return 0;
    // Every test has a first line.
    if (needed == 1)
        return CountTests(text);
    TestCursor tests(text.internal());
    std::vector<QByteArrayView> lines;
    qint64 count = 0;
    while (tests.next(lines))
        count += qint64(lines.size()) >= needed;
    return count;
}

qint64 readRecordsInto(const TestText &text, const ConversionSettings &settings,
                       QByteArrayView piece, RecordList &list)
{
    list.records.clear();
    list.options.clear();
    list.problems.clear();
    list.testCount = 0;
    list.text = text;
    // The arena is reused unless a copy of the list still holds it. A piece's texts take less
    // than a large page: its blocks are small ones, touched only as far as they are used.
    if (list.arenas.size() == 1 && list.arenas.front().use_count() == 1) {
        list.arenas.front()->reset();
    } else {
        list.arenas.clear();
        list.arenas.push_back(std::make_shared<TextArena>(1 << 20));
    }
    return readPartInto(text, settings, piece, list);
}

LabelledLine splitOptionLabel(QByteArrayView line)
{
    const QByteArrayView t = trimmedBytes(line);
    qsizetype i = 0;
    const bool opened = i < t.size() && t[i] == '(';
    i += opened;
    const qsizetype start = i;
    while (i < t.size() && i - start < 3 && t[i] >= '0' && t[i] <= '9')
        ++i;
    if (i == start)
        i += labelLetterAt(t.sliced(i));
    // A label is a number of up to three digits or one letter, then ")" or "." and a space
    // ("1.5 м" and "т.е." are not labels); a "(" before it needs the ")".
    if (i == start || i >= t.size() || (t[i] != ')' && (opened || t[i] != '.')))
        return {{}, t};
    ++i;
    if (i < t.size() && t[i] != ' ' && t[i] != '\t')
        return {{}, t};
    return {t.first(i), trimmedBytes(t.sliced(i))};
}

namespace {

// Case, "ё" and spaces folded the slow way, for text beyond ASCII and Russian letters.
QByteArray foldedSlowly(QByteArrayView utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : trimmedView(text)) {
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        const QChar lower = c.toLower();
        out += lower == u'ё' ? u'е' : lower;
    }
    return out.toUtf8();
}

} // namespace

namespace {

// Russian letters folded on their bytes: the second byte after D0 (0..63) or D1 (64..127), taken
// modulo 64, gives the folded pair, or 0 for a letter the table does not fold.
struct CyrillicFold
{
    std::array<quint16, 128> pairs{};
    std::array<char, 128> ascii{};
    CyrillicFold()
    {
        const auto set = [this](int lead, int second, int toLead, int toSecond) {
            pairs[size_t((lead == 0xD1 ? 64 : 0) + (second & 0x3F))] =
                quint16(toLead << 8 | toSecond);
        };
        for (int d = 0x90; d <= 0x9F; ++d) // А..П to а..п
            set(0xD0, d, 0xD0, d + 0x20);
        for (int d = 0xA0; d <= 0xAF; ++d) // Р..Я to р..я
            set(0xD0, d, 0xD1, d - 0x20);
        for (int d = 0xB0; d <= 0xBF; ++d) // а..п
            set(0xD0, d, 0xD0, d);
        for (int d = 0x80; d <= 0x8F; ++d) // р..я
            set(0xD1, d, 0xD1, d);
        set(0xD0, 0x81, 0xD0, 0xB5); // Ё, ё and е as е
        set(0xD1, 0x91, 0xD0, 0xB5);
        for (int c = 0; c < 128; ++c)
            ascii[size_t(c)] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
const CyrillicFold cyrillicFold;

// Writes the fold of the ASCII byte or Russian letter at p[i] to o and moves past it; false
// where no table folds what starts there.
inline bool foldOne(const uchar *p, qsizetype &i, qsizetype n, char *&o)
{
    const uchar c = p[i];
    if (c < 0x80) {
        *o++ = cyrillicFold.ascii[c];
        ++i;
        return true;
    }
    const uchar d = i + 1 < n ? p[i + 1] : 0;
    const quint16 pair = (c == 0xD0 || c == 0xD1) && (d & 0xC0) == 0x80
                             ? cyrillicFold.pairs[size_t((c & 1) << 6 | (d & 0x3F))]
                             : 0;
    if (pair == 0)
        return false;
    *o++ = char(pair >> 8);
    *o++ = char(pair & 0xFF);
    i += 2;
    return true;
}

// Folds the bytes from i up to end (a letter may reach past it) to o, a space for each run of
// spaces and controls; false at a character no table folds. space: the byte written last was a
// space. The text is trimmed, so that no run of spaces ends it.
bool foldBytes(const uchar *p, qsizetype &i, qsizetype end, qsizetype n, char *&o, bool &space)
{
    while (i < end) {
        if (p[i] <= 32) {
            if (!space)
                *o++ = ' ';
            space = true;
            ++i;
            continue;
        }
        space = false;
        if (!foldOne(p, i, n, o))
            return false;
    }
    return true;
}

// The fold of ASCII and Russian letters on the bytes of a trimmed text, appended to out; false,
// with out as it was, at any other character. foldedSlowly is its plain twin.
bool appendFoldedQuickly(QByteArrayView text, QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + text.size()); // the fold is never longer
    char *o = out.data() + at;
    bool space = false;
    qsizetype i = 0;
    if (!foldBytes(reinterpret_cast<const uchar *>(text.data()), i, text.size(), text.size(), o,
                   space)) {
        out.truncate(at);
        return false;
    }
    out.truncate(o - out.constData());
    return true;
}

#if defined(__SSE2__)
// The fold of 16 bytes that hold only ASCII, single spaces and whole Russian letters (the last
// byte may start one): written to o; returns the bytes folded (15 where the last starts a
// letter), or 0 where the step holds anything else. space: the byte before was a space. next:
// the 16 bytes from the second on.
int foldStep(__m128i x, __m128i next, bool space, char *o)
{
    const auto byte = [](int b) { return _mm_set1_epi8(char(b)); };
    // a <= b as unsigned bytes
    const auto atMost = [](__m128i a, __m128i b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); };
    const auto inRange = [&](__m128i v, int low, int span) {
        return atMost(_mm_sub_epi8(v, byte(low)), byte(span));
    };
    const __m128i spaces = atMost(x, byte(32));
    const int spaceBits = _mm_movemask_epi8(spaces);
    if ((spaceBits & (spaceBits << 1 | int(space))) != 0)
        return 0; // a run of spaces
    const __m128i d0 = _mm_cmpeq_epi8(x, byte(0xD0));
    const __m128i d1 = _mm_cmpeq_epi8(x, byte(0xD1));
    // A lead byte with a second the table folds, and a second byte after one.
    const __m128i leads = _mm_or_si128(
        _mm_and_si128(d0,
                      _mm_or_si128(_mm_cmpeq_epi8(next, byte(0x81)), inRange(next, 0x90, 0x2F))),
        _mm_and_si128(d1,
                      _mm_or_si128(inRange(next, 0x80, 0x0F), _mm_cmpeq_epi8(next, byte(0x91)))));
    const __m128i seconds = _mm_and_si128(inRange(x, 0x80, 0x3F), _mm_slli_si128(leads, 1));
    const __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
    if (_mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(leads, seconds), high)) != 0)
        return 0; // another character
    const __m128i afterD0 = _mm_slli_si128(d0, 1);
    const __m128i upperA = _mm_and_si128(afterD0, inRange(x, 0x90, 0x0F)); // А..П
    const __m128i upperR = _mm_and_si128(afterD0, inRange(x, 0xA0, 0x0F)); // Р..Я, lead to D1
    const __m128i yo =
        _mm_or_si128(_mm_and_si128(afterD0, _mm_cmpeq_epi8(x, byte(0x81))),
                     _mm_and_si128(_mm_slli_si128(d1, 1), _mm_cmpeq_epi8(x, byte(0x91))));
    const __m128i yoFromD1 = _mm_and_si128(_mm_srli_si128(yo, 1), d1); // its lead to D0
    const __m128i latin =
        _mm_and_si128(_mm_cmpgt_epi8(x, byte('A' - 1)), _mm_cmplt_epi8(x, byte('Z' + 1)));
    __m128i r = _mm_add_epi8(x, _mm_and_si128(_mm_or_si128(latin, upperA), byte(0x20)));
    r = _mm_sub_epi8(r, _mm_and_si128(upperR, byte(0x20)));
    r = _mm_add_epi8(r, _mm_and_si128(_mm_srli_si128(upperR, 1), byte(1)));
    r = _mm_sub_epi8(r, _mm_and_si128(yoFromD1, byte(1)));
    r = _mm_or_si128(_mm_andnot_si128(yo, r), _mm_and_si128(yo, byte(0xB5)));
    r = _mm_or_si128(_mm_andnot_si128(spaces, r), _mm_and_si128(spaces, byte(' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), r);
    // A last byte that starts a letter is folded with the letter, in the next step.
    return (_mm_movemask_epi8(_mm_or_si128(d0, d1)) & 0x8000) != 0 ? 15 : 16;
}
#endif

// The fold of appendFoldedQuickly on a trimmed text, 16 bytes a step where a step holds only
// ASCII, single spaces and whole Russian letters, else a byte at a time as it does:
// appendFoldedQuickly is its plain twin.
bool appendFoldedByVectors(QByteArrayView text, QByteArray &out)
{
#if defined(__SSE2__)
    const qsizetype at = out.size();
    out.resize(at + text.size()); // the fold is never longer
    char *o = out.data() + at;
    const auto *p = reinterpret_cast<const uchar *>(text.data());
    const qsizetype n = text.size();
    bool space = false; // the byte written last was a space
    for (qsizetype i = 0; i < n;) {
        if (i + 17 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
            if (const int done = foldStep(x, next, space, o)) {
                o += done;
                i += done;
                space = o[-1] == ' ';
                continue;
            }
        }
        // Up to the next step a letter or a space at a time.
        if (!foldBytes(p, i, std::min(n, i + 16), n, o, space)) {
            out.truncate(at);
            return false;
        }
    }
    out.truncate(o - out.constData());
    return true;
#else
    return appendFoldedQuickly(text, out);
#endif
}

} // namespace

void appendNormalisedText(QByteArrayView text, QByteArray &out, FoldWay way)
{
    // ASCII and Russian letters are folded on their bytes: the most of every bank.
    text = trimmedBytes(text);
    const bool folded = way == FoldWay::Vectors ? appendFoldedByVectors(text, out)
                        : way == FoldWay::Bytes ? appendFoldedQuickly(text, out)
                                                : false;
    if (!folded)
        out += foldedSlowly(text);
}

QByteArray normalisedText(QByteArrayView text, FoldWay way)
{
    QByteArray out;
    appendNormalisedText(text, out, way);
    return out;
}

void appendNormalisedQuestion(QByteArrayView question, QByteArray &out)
{
    QByteArrayView q = trimmedBytes(question);
    // "12.", "12)", "№ 12" and the like number the question, not ask it.
    if (q.startsWith("\xE2\x84\x96")) // №
        q = trimmedBytes(q.sliced(3));
    qsizetype digits = 0;
    while (digits < q.size() && q[digits] >= '0' && q[digits] <= '9')
        ++digits;
    // Not "1.5 метра": a digit after the dot goes on the number.
    const bool numbered =
        digits > 0 && (digits == q.size() || q[digits] == ' ' ||
                       ((q[digits] == '.' || q[digits] == ')') &&
                        (digits + 1 == q.size() || q[digits + 1] < '0' || q[digits + 1] > '9')));
    if (numbered)
        q = q.sliced(std::min(q.size(), digits + 1));
    appendNormalisedText(q, out);
}

QByteArray normalisedQuestion(QByteArrayView question)
{
    QByteArray out;
    appendNormalisedQuestion(question, out);
    return out;
}

QByteArray recordIdentity(const RecordList &list, const TestRecord &record)
{
    QByteArray identity = normalisedQuestion(record.question);
    for (const TestOption &option : list.optionsOf(record)) {
        if (option.right)
            identity += '\x1f' + normalisedText(option.text);
    }
    return identity;
}

RecordList readTestRecords(const TestText &text, const ConversionSettings &settings,
                           qsizetype twoPartMinimumBytes)
{
    // Smaller texts are read in one part: a thread costs more than it saves there.
    const QByteArrayView whole = text.internal();
    const qsizetype cut =
        whole.size() >= twoPartMinimumBytes ? testBoundaryAfter(whole, whole.size() / 2) : -1;
    qint64 firstLines = 0, secondLines = 0;
    if (cut <= 0) {
        RecordList list = readPart(text, settings, whole, firstLines);
        list.text = text;
        return list;
    }
    RecordList first, second;
    inParallel([&] { second = readPart(text, settings, whole.sliced(cut), secondLines); },
               [&] { first = readPart(text, settings, whole.first(cut), firstLines); });
    // The second part's tests and lines go on from the first's.
    const size_t optionBase = first.options.size();
    for (TestRecord &r : second.records) {
        r.test += first.testCount;
        r.line += firstLines;
        r.questionLine += firstLines;
        r.firstOption += optionBase;
    }
    for (RecordProblem &p : second.problems) {
        p.test += first.testCount;
        p.line += firstLines;
    }
    first.records.insert(first.records.end(), second.records.begin(), second.records.end());
    first.options.insert(first.options.end(), second.options.begin(), second.options.end());
    first.problems.insert(first.problems.end(), second.problems.begin(), second.problems.end());
    first.arenas.insert(first.arenas.end(), second.arenas.begin(), second.arenas.end());
    first.testCount += second.testCount;
    first.text = text;
    return first;
}

} // namespace brevaro

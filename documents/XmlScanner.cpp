/*
 * Scans UTF-8 XML into tokens from a buffer that is filled piece by piece. space() and addData()
 * append bytes, and next() runs the scanner for the state in m_where until there is a token or the
 * data runs out. A tag that is not whole leaves m_pos at its '<' and is scanned again from there
 * once more data has come, while long text, comments and instructions are used up in parts. Names,
 * values and text are views into the buffer or into the decoding strings, so they must be used
 * before scanning goes on or data is added. The first error is final.
 */
#include "documents/XmlScanner.h"

#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro {

namespace {

// The longest reference: "&#x10FFFF;" and the like, with leading zeros allowed up to this.
constexpr qsizetype MaxReferenceLength = 32;

constexpr bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Lookup tables for bytes below 0x80. They have 128 entries, so callers test for a byte beyond
// ASCII before they index.
struct AsciiClasses
{
    std::array<bool, 128> nameStart{};
    std::array<bool, 128> name{};
    // Character data that goes through as it is: neither markup, a reference nor a control
    // character, nor ']' (which may begin "]]>"); in text tabs and line feeds too, while in a
    // value they read as spaces.
    std::array<bool, 128> plainInText{};
    std::array<bool, 128> plainInValue{};
};

constexpr AsciiClasses makeAsciiClasses()
{
    AsciiClasses c;
    for (int i = 0; i < 128; ++i) {
        const bool letter = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z');
        c.nameStart[i] = letter || i == '_' || i == ':';
        c.name[i] = c.nameStart[i] || (i >= '0' && i <= '9') || i == '-' || i == '.';
        // ']' is legal in a value; where a byte loop meets it, the value merely goes through
        // decode(), which copies it unchanged.
        c.plainInValue[i] = i >= 0x20 && i != '&' && i != '<' && i != ']';
        c.plainInText[i] = c.plainInValue[i] || i == '\t' || i == '\n';
    }
    return c;
}

constexpr AsciiClasses Ascii = makeAsciiClasses();

bool isNameStart(char32_t c)
{
    if (c < 0x80)
        return Ascii.nameStart[c];
    // The NameStartChar ranges of XML 1.0. The gaps at 0xD7 and 0xF7 leave out the multiplication
    // and division signs.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    if (c < 0x80)
        return Ascii.name[c];
    // The middle dot, combining marks and the two tie characters may continue a name but not begin
    // one.
    return isNameStart(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

bool isXmlChar(char32_t c)
{
    // Left out are the control characters other than tab, line feed and carriage return, the
    // surrogates, and U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of a valid sequence of n bytes.
char32_t codePoint(const unsigned char *p, int n)
{
    // The bytes are not checked here, so n must come from a validated sequence. For D0 96 the lead
    // gives 0x10 << 6 = 0x400 and the second byte 0x16, together U+0416.
    switch (n) {
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    case 4:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
               char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    default:
        return p[0];
    }
}

// How many bytes a sequence with this lead byte takes (1 for a byte that leads none).
int expectedLength(unsigned char lead)
{
    // This looks at the lead byte's range alone, so 0xC0 or 0xFF also get a length; whether the
    // sequence is valid is decided elsewhere.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

void appendUtf8(std::string &out, char32_t c)
{
    // The value must be a character that XML allows, as referenced() guarantees. U+20AC takes the
    // three-byte branch and gives E2 82 AC.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The character a reference's body (between '&' and ';') stands for, or 0.
char32_t referenced(QByteArrayView body)
{
    // The five names that XML predefines are the only ones known. Since scanDoctype() refuses
    // declarations inside the document, any other name gives 0, which decode() reports as an
    // error.
    if (body == "lt")
        return '<';
    if (body == "gt")
        return '>';
    if (body == "amp")
        return '&';
    if (body == "apos")
        return '\'';
    if (body == "quot")
        return '"';
    if (body.size() < 2 || body[0] != '#')
        return 0;
    // XML allows a lower-case x alone as the hexadecimal mark; with "&#X41;" the X is then read as
    // a digit and refused.
    const bool hex = body[1] == 'x';
    const QByteArrayView digits = body.sliced(hex ? 2 : 1);
    if (digits.isEmpty())
        return 0;
    char32_t c = 0;
    for (const char d : digits) {
        int v;
        if (d >= '0' && d <= '9')
            v = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            v = d - 'A' + 10;
        else
            return 0;
        c = c * (hex ? 16 : 10) + char32_t(v);
        // Checking after every digit keeps c from overflowing: it is at most 0x10FFFF before the
        // next multiplication by 16, which fits easily in 32 bits.
        if (c > 0x10FFFF)
            return 0;
    }
    // Zero can serve as the failure value because U+0000 is not an XML character, so "&#0;" is
    // refused as well.
    return isXmlChar(c) ? c : 0;
}

// How many characters the valid UTF-8 in [from, to) holds: its bytes less the continuation
// bytes, counted eight at a time.
qint64 characters(const char *from, const char *to)
{
    const qint64 bytes = to - from;
    qint64 continuations = 0;
#ifdef __SSE2__
    // Counted as each piece is let go: a document is often one line of a hundred megabytes. The
    // bytes of the sum count blocks for a while, then they are added up.
    const auto addUp = [&](__m128i counts) {
        // The sum of absolute differences against zero adds the sixteen byte counters into two
        // 64-bit halves, which are then added together.
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        continuations +=
            _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    };
    const auto continuation = [](const char *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))),
                              _mm_set1_epi8(char(0x80)));
    };
    __m128i counts = _mm_setzero_si128();
    // Four blocks a step add at most 4 to each byte: 63 steps stay below 256.
    for (int steps = 0; to - from >= 64; from += 64) {
        const __m128i both = _mm_add_epi8(continuation(from), continuation(from + 16));
        const __m128i more = _mm_add_epi8(continuation(from + 32), continuation(from + 48));
        // A matching byte compares as 0xFF, which is -1, so subtracting the sum of four
        // comparisons raises that byte's counter by up to 4.
        counts = _mm_sub_epi8(counts, _mm_add_epi8(both, more));
        if (++steps == 63) {
            addUp(counts);
            counts = _mm_setzero_si128();
            steps = 0;
        }
    }
    // Up to 62 steps may still be pending, at most 248 in a byte. Fewer than 64 bytes are left, so
    // at most three more blocks bring it to 251, which still fits.
    for (; to - from >= 16; from += 16)
        counts = _mm_sub_epi8(counts, continuation(from));
    addUp(counts);
#endif
    for (; to - from >= 8; from += 8) {
        quint64 w;
        std::memcpy(&w, from, 8);
        // A byte 10xxxxxx leaves a 1 in its low bit; the product sums those bits in the top byte.
        const quint64 ones = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
        continuations += qint64((ones * 0x0101010101010101ULL) >> 56);
    }
    for (; from < to; ++from)
        continuations += (uchar(*from) & 0xC0) == 0x80;
    return bytes - continuations;
}

QString shown(QByteArrayView name)
{
    // Names in messages are cut at 64 bytes, so a huge name in a damaged part does not make a huge
    // message.
    return QString::fromUtf8(name.first(std::min<qsizetype>(name.size(), 64)));
}

} // namespace

char *XmlScanner::space(qsizetype size)
{
    if (m_pos > 0) {
        // The data already scanned goes; only where its last line stands is kept.
        const Position p = position(m_pos);
        m_linesBefore = p.line;
        m_columnBefore = p.column;
        m_dropped += m_pos;
        // The unscanned rest moves to the front, possibly over itself, hence memmove. Views given
        // out for earlier tokens no longer show their text after this.
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(m_end - m_pos));
        m_end -= m_pos;
        m_pos = 0;
    }
    // The buffer grows when needed and is not shrunk, so pieces of a steady size soon stop causing
    // allocations. The returned room counts as data once added() says how much of it was filled.
    if (m_buffer.size() < m_end + size)
        m_buffer.resize(m_end + size);
    return m_buffer.data() + m_end;
}

XmlScanner::Position XmlScanner::position(qsizetype at) const
{
    const char *const data = m_buffer.constData();
    // Lines and columns are counted from 0 here; fail() adds the 1.
    qint64 lines = m_linesBefore;
    const char *lineStart = nullptr;
    for (const char *p = data; p < data + at;) {
        const auto *const newline =
            static_cast<const char *>(std::memchr(p, '\n', size_t(data + at - p)));
        if (!newline)
            break;
        ++lines;
        lineStart = newline + 1;
        p = lineStart;
    }
    const char *const from = lineStart ? lineStart : data;
    // The column carried over from dropped data counts only while no line feed comes before at.
    // With 10 characters carried and 5 ASCII bytes scanned the column is 15; if a line feed stands
    // two bytes before at, it is 2.
    return {lines, (lineStart ? 0 : m_columnBefore) + characters(from, data + at)};
}

void XmlScanner::addData(QByteArrayView data)
{
    // An empty piece does not mean the end of the document; finish() is what says that.
    if (data.isEmpty())
        return;
    std::memcpy(space(data.size()), data.data(), size_t(data.size()));
    added(data.size());
}

void XmlScanner::continueInside(const std::vector<QByteArray> &open)
{
    // Fills the stack of open names as if their start tags had been scanned, so that later end
    // tags are matched against them. For "a" and "bc" m_stack becomes "abc" and m_starts holds 0
    // and 1. Leaving the Start state also means that no byte order mark or XML declaration is
    // looked for.
    m_stack.clear();
    m_starts.clear();
    for (const QByteArray &name : open) {
        m_starts.push_back(qsizetype(m_stack.size()));
        m_stack.append(name.constData(), size_t(name.size()));
    }
    m_where = open.empty() ? Where::Prolog : Where::Content;
}

bool XmlScanner::restsInside(const std::vector<QByteArray> &open) const
{
    // The scanner rests when next() has just asked for data with nothing left over: no unscanned
    // byte, no end still owed for an empty-element tag, and no comment or CDATA section under way.
    if (m_where != Where::Content || m_pos != m_end || m_pendingEnd || m_finished ||
        m_token != Token::NeedData || m_starts.size() != open.size())
        return false;
    for (size_t i = 0; i < open.size(); ++i) {
        // The names lie in m_stack with no separators, so a name ends where the next one starts,
        // or at the end of the stack for the innermost.
        const size_t end = i + 1 < m_starts.size() ? size_t(m_starts[i + 1]) : m_stack.size();
        const std::string_view name(m_stack.data() + m_starts[i], end - size_t(m_starts[i]));
        if (name != std::string_view(open[i].constData(), size_t(open[i].size())))
            return false;
    }
    return true;
}

XmlBytes XmlScanner::attribute(QByteArrayView localName) const
{
    // Prefixes are ignored here. When two attributes differ in the prefix alone, the one written
    // first wins.
    for (const Attribute &a : m_attributes) {
        if (a.name.size() == localName.size() &&
            sameBytes(a.name.data(), localName.data(), localName.size()))
            return a.value;
    }
    return {};
}

bool XmlScanner::hasAttribute(QByteArrayView localName) const
{
    return std::any_of(m_attributes.cbegin(), m_attributes.cend(), [&](const Attribute &a) {
        return a.name.size() == localName.size() &&
               sameBytes(a.name.data(), localName.data(), localName.size());
    });
}

XmlScanner::Token XmlScanner::fail(const QString &reason, qsizetype at)
{
    m_error = reason;
    // Clamping keeps position() within the bytes that hold data, whatever place the caller names.
    const Position p = position(std::clamp<qsizetype>(at, 0, m_end));
    m_errorLine = p.line + 1;
    m_errorColumn = p.column + 1;
    m_qualifiedName = {};
    m_name = {};
    m_text = {};
    // Names, text and attributes are emptied so that a caller cannot go on using a half-read tag
    // after the error.
    m_attributes.clear();
    m_token = Token::Invalid;
    return m_token;
}

XmlScanner::Token XmlScanner::next()
{
    // Both end states are final: calling again gives the same token and leaves the error and its
    // position as they were.
    if (m_token == Token::Invalid || m_token == Token::EndDocument)
        return m_token;
    m_attributes.clear();
    m_text = {};
    if (m_pendingEnd) {
        // The end of an empty-element tag: the name stays.
        m_pendingEnd = false;
        // A tag such as <a/> gives two tokens, StartElement and then this EndElement, so callers
        // can count depth the same way for both forms. The name comes off the stack here, as a
        // written end tag would take it off.
        m_stack.resize(size_t(m_starts.back()));
        m_starts.pop_back();
        if (m_starts.empty())
            m_where = Where::Epilog;
        return m_token = Token::EndElement;
    }
    for (;;) {
        // Skipped stands for something that gives no token, such as a finished comment or the XML
        // declaration; the loop then goes on in whatever state was left in m_where.
        Step step = Skipped;
        switch (m_where) {
        case Where::Content:
            if (m_pos == m_end)
                step = endOfData();
            else
                step = bytes()[m_pos] == '<' ? scanMarkup() : scanText();
            break;
        case Where::Comment:
            step = skipComment();
            break;
        case Where::Instruction:
            step = skipInstruction();
            break;
        case Where::CData:
            step = scanCData();
            break;
        case Where::Start:
        case Where::Prolog:
        case Where::Epilog:
            step = scanOutside();
            break;
        }
        if (step != Skipped)
            return m_token = step;
    }
}

XmlScanner::Step XmlScanner::endOfData()
{
    // Until finish() has been called, running out of bytes is normal and asks for more. Afterwards
    // the epilog is the one state in which the document may end; in the others something is still
    // open or absent.
    if (!m_finished)
        return Token::NeedData;
    switch (m_where) {
    case Where::Start:
    case Where::Prolog:
        return fail(QStringLiteral("нет корневого элемента"));
    case Where::Epilog:
        return Token::EndDocument;
    case Where::Content:
        return fail(
            QStringLiteral("часть оборвана: не закрыт элемент <%1>").arg(shown(openName())));
    case Where::Comment:
        return fail(QStringLiteral("часть оборвана внутри комментария"));
    case Where::Instruction:
        return fail(QStringLiteral("часть оборвана внутри инструкции обработки"));
    case Where::CData:
        return fail(QStringLiteral("часть оборвана внутри раздела CDATA"));
    }
    return Token::Invalid;
}

XmlScanner::Step XmlScanner::incomplete()
{
    // An unfinished tag stays in the buffer whole and is scanned again with each new piece. The
    // limit keeps a tag that does not close from growing the buffer without end.
    if (m_end - m_pos > MaxMarkupSize)
        return fail(QStringLiteral("тег длиннее %1 байт").arg(MaxMarkupSize));
    if (m_finished)
        return fail(QStringLiteral("часть оборвана посреди тега"));
    return Token::NeedData;
}

#ifdef __SSE2__
namespace {

// Where each byte of v lies in [low, high], as a mask of bytes.
__m128i inRange(__m128i v, char low, char high)
{
    // Bytes below low wrap round to large unsigned values, so one comparison covers both ends. For
    // 'a' to 'z' the width is 25: 'c' gives 2 and passes, '_' gives 0xFE and does not.
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(char(high - low))), offset);
}

// Bits set for the bytes at p that are not ASCII name characters, and in colons for colons.
unsigned notNameBytes(const unsigned char *p, unsigned &colons)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Setting bit 0x20 turns upper-case letters into lower-case ones, and no byte other than a
    // letter lands between 'a' and 'z' by it.
    const __m128i letters = inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    // '-' to ':' holds the digits, '.' and ':', and also '/', which is none.
    const __m128i marks =
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), inRange(v, '-', ':'));
    const __m128i name =
        _mm_or_si128(_mm_or_si128(letters, marks), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    colons = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
    return ~unsigned(_mm_movemask_epi8(name)) & 0xFFFF;
}

// Bits set for the bytes at p that end a plain value: the quote, a reference, markup, a control
// character, a byte beyond ASCII.
unsigned valueStops(const unsigned char *p, char quote)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(quote)),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), inRange(v, 0, 0x1F)));
    // The mask is taken from the top bit of each byte, so adding v itself marks the bytes from
    // 0x80 on without another comparison.
    return unsigned(_mm_movemask_epi8(_mm_or_si128(stops, v)));
}

// For sixteen bytes of text at p: bits set for the bytes that plain text cannot hold as they are
// (markup, a reference, ']', a control character but tab and line feed, a byte of a sequence
// longer than two bytes, a byte that starts none), and in leads and continuations for the two
// bytes of each two-byte sequence.
unsigned textStops(const unsigned char *p, unsigned &leads, unsigned &continuations)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Carriage return stays among the stops, because it has to be turned into a line feed and so
    // cannot be passed on in place.
    const __m128i controls =
        _mm_andnot_si128(_mm_or_si128(is('\t'), is('\n')), inRange(v, 0, 0x1F));
    const __m128i marks = _mm_or_si128(_mm_or_si128(is('&'), is('<')), is(']'));
    // Bytes 0xC0, 0xC1 and from 0xE0 on: lead bytes of nothing that text holds as often.
    const __m128i others =
        _mm_or_si128(inRange(v, char(0xC0), char(0xC1)), inRange(v, char(0xE0), char(0xFF)));
    leads = unsigned(_mm_movemask_epi8(inRange(v, char(0xC2), char(0xDF))));
    continuations = unsigned(_mm_movemask_epi8(inRange(v, char(0x80), char(0xBF))));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(controls, marks), others)));
}

} // namespace
#endif

// Gives a place up to which the text from here on is known to be plain, perhaps short of where
// plain text really ends. A tail of fewer than sixteen bytes is not examined, and without SSE2
// nothing is, which sends the caller to decode().
qsizetype XmlScanner::plainTextEnd(qsizetype from) const
{
    qsizetype p = from;
#ifdef __SSE2__
    const unsigned char *const b = bytes();
    // Each continuation must follow a lead, one carried over from the block before included.
    unsigned carried = 0;
    for (; p + 16 <= m_end; p += 16) {
        unsigned leads = 0;
        unsigned continuations = 0;
        // The exclusive or finds both a lead with no continuation and a continuation with no lead.
        // For D0 B0 D0 B1 the leads are bits 0 and 2, which shifted become bits 1 and 3, the same
        // as the continuations, so nothing is left over.
        const unsigned stops = textStops(b + p, leads, continuations) |
                               (continuations ^ (((leads << 1) | carried) & 0xFFFF));
        if (stops) {
            const int n = std::countr_zero(stops);
            // A lead just before the stop begins a sequence not checked yet.
            const bool cut = n > 0 ? (leads >> (n - 1)) & 1 : carried;
            return p + n - (cut ? 1 : 0);
        }
        carried = leads >> 15;
    }
    // If the last block ended in a lead byte, step back over it, since its second byte has not
    // been checked.
    return p - qsizetype(carried);
#else
    return p;
#endif
}

// Gives the place of the closing quote, or -1 both when the value needs decoding and when its
// quote has not come yet. scanStartTag() tells the two apart by searching for the quote alone.
qsizetype XmlScanner::plainValueEnd(qsizetype from, char quote) const
{
    const unsigned char *const b = bytes();
    qsizetype p = from;
#ifdef __SSE2__
    for (; p + 16 <= m_end; p += 16) {
        if (const unsigned stops = valueStops(b + p, quote)) {
            const qsizetype at = p + std::countr_zero(stops);
            // The first stop decides: when it is the quote, everything before it is plain; when it
            // is anything else, the value must go through decode().
            return b[at] == uchar(quote) ? at : -1;
        }
    }
#endif
    for (; p < m_end; ++p) {
        const unsigned char c = b[p];
        if (c == uchar(quote))
            return p;
        if (c >= 0x80 || !Ascii.plainInValue[c])
            return -1;
    }
    return -1;
}

qsizetype XmlScanner::nameEnd(qsizetype from)
{
#ifdef __SSE2__
    // Most names are ASCII and shorter than sixteen bytes: one look finds their end.
    if (from + 16 <= m_end) {
        const unsigned char *const b = bytes();
        unsigned colons = 0;
        // The extra bit at 16 gives the count a limit when all sixteen bytes belong to the name;
        // that case then goes to nameEndSlowly().
        const int n = std::countr_zero(notNameBytes(b + from, colons) | 0x10000u);
        // The fast answer holds when the name ends inside the block at an ASCII byte and starts
        // with a legal character. An empty name, or a byte beyond ASCII that may continue it, is
        // left to nameEndSlowly().
        if (n > 0 && n < 16 && b[from + n] < 0x80 && Ascii.nameStart[b[from]]) {
            // Colons after the name, in an attribute further along for instance, must not count.
            // For "w:p>" n is 3 and the colon at bit 1 sets m_colon to from + 1.
            colons &= (1u << n) - 1;
            m_colon = colons ? from + std::countr_zero(colons) : -1;
            return from + n;
        }
    }
#endif
    return nameEndSlowly(from);
}

// Returns from when no name starts there, m_end when the name may go on in data still to come, and
// -1 once it has reported broken UTF-8. Callers have to tell these three apart. m_colon is set
// anew on each call, so localName() must be used before the next name is scanned.
qsizetype XmlScanner::nameEndSlowly(qsizetype from)
{
    const unsigned char *const b = bytes();
    qsizetype p = from;
    m_colon = -1;
    // ASCII names, by far the most: sixteen bytes at a time, then a byte at a time by the table.
    if (p < m_end && b[p] < 0x80) {
        if (!Ascii.nameStart[b[p]])
            return p;
        ++p;
#ifdef __SSE2__
        for (; p + 16 <= m_end; p += 16) {
            unsigned colons = 0;
            const unsigned stops = notNameBytes(b + p, colons);
            const int n = stops ? std::countr_zero(stops) : 16;
            // With n at 16 the mask covers the whole block; below that it drops the colons that
            // come after the end of the name.
            colons &= (1u << n) - 1;
            if (colons && m_colon < 0)
                m_colon = p + std::countr_zero(colons);
            if (n < 16) {
                p += n;
                break;
            }
        }
#endif
        for (; p < m_end && b[p] < 0x80; ++p) {
            if (!Ascii.name[b[p]])
                return p;
            if (b[p] == ':' && m_colon < 0)
                m_colon = p;
        }
    }
    // Takes over at the first byte beyond ASCII and from there handles both kinds, since a name
    // may mix them.
    while (p < m_end) {
        const unsigned char c = b[p];
        if (c < 0x80) {
            if (!(p == from ? Ascii.nameStart[c] : Ascii.name[c]))
                return p;
            if (c == ':' && m_colon < 0 && p > from)
                m_colon = p;
            ++p;
            continue;
        }
        const int n = utf8::sequenceLength(b + p, b + m_end);
        // If the buffer ends in a lone D0, two bytes are expected and one is there, so this is a
        // character cut by the piece and not an error. Answering m_end makes the caller wait for
        // more.
        if (n == 0 && p + expectedLength(c) > m_end &&
            std::all_of(b + p + 1, b + m_end, [](unsigned char x) { return (x & 0xC0) == 0x80; }))
            return m_end; // the rest of the character has not come yet
        if (n == 0) {
            fail(QStringLiteral("неверная последовательность UTF-8"), p);
            return -1;
        }
        const char32_t cp = codePoint(b + p, n);
        if (!(p == from ? isNameStart(cp) : isNameChar(cp)))
            return p;
        p += n;
    }
    return m_end;
}

XmlBytes XmlScanner::localName(qsizetype from, qsizetype to) const
{
    return m_colon < 0 ? view(from, to) : view(m_colon + 1, to);
}

XmlScanner::Step XmlScanner::scanOutside()
{
    const unsigned char *const b = bytes();
    if (m_where == Where::Start) {
        static constexpr char Bom[] = "\xEF\xBB\xBF";
        static constexpr char Declaration[] = "<?xml";
        const qsizetype left = m_end - m_pos;
        const QByteArrayView here = view(m_pos, m_end);
        if (!m_markChecked) {
            // One or two bytes that match the start of the mark may still turn out to be it, and
            // so may no bytes at all, so nothing is decided before the third byte or the end.
            if (left < 3 && !m_finished && QByteArrayView(Bom).startsWith(here))
                return Token::NeedData;
            // Only one: a second mark, after the data was cut behind the first, is text.
            m_markChecked = true;
            if (here.startsWith(Bom))
                m_pos += 3;
        }
        const QByteArrayView rest = view(m_pos, m_end);
        // Six bytes are needed because the one after "<?xml" tells a declaration from an
        // instruction such as <?xml-stylesheet.
        if (rest.size() < 6 && !m_finished &&
            QByteArrayView(Declaration).startsWith(rest.first(std::min<qsizetype>(rest.size(), 5))))
            return Token::NeedData;
        if (rest.startsWith(Declaration) && rest.size() >= 6 &&
            (isSpace(uchar(rest[5])) || rest[5] == '?'))
            return scanDeclaration();
        m_where = Where::Prolog;
    }
    // White space out here gives no token, so it is used up at once, even when the markup after it
    // has not arrived.
    m_pos = skipSpace(m_pos);
    if (m_pos == m_end)
        return endOfData();
    if (b[m_pos] != '<')
        return fail(m_where == Where::Epilog ? QStringLiteral("текст после корневого элемента")
                                             : QStringLiteral("текст до корневого элемента"));
    return scanMarkup();
}

XmlScanner::Step XmlScanner::scanDeclaration()
{
    const char *const data = m_buffer.constData();
    // Nothing is examined until the closing "?>" is in the buffer, so below this point something
    // out of place is an error and not a reason to wait.
    const void *const close = memmem(data + m_pos, size_t(m_end - m_pos), "?>", 2);
    if (!close)
        return incomplete();
    const qsizetype end = static_cast<const char *>(close) - data;
    // version first, then encoding and standalone, each as name="value" or name='value'.
    static constexpr const char *Names[] = {"version", "encoding", "standalone"};
    qsizetype p = m_pos + 5;
    int expected = 0;
    bool first = true;
    for (;;) {
        const qsizetype q = skipSpace(p);
        if (q == end)
            break;
        // No white space was passed, so two items run together, as in version="1.0"encoding="x".
        if (q == p)
            return fail(QStringLiteral("неверное объявление XML"), q);
        const qsizetype e = nameEnd(q);
        if (e < 0)
            return Token::Invalid;
        const QByteArrayView name = view(q, e);
        // Names that may be absent are passed over, but there is no way back. After version,
        // standalone moves expected from 1 to 2 and then to 3, so an encoding written after it is
        // refused.
        while (expected < 3 && name != Names[expected])
            ++expected;
        if (expected == 3 || (first && expected != 0))
            return fail(QStringLiteral("неверное объявление XML"), q);
        ++expected;
        first = false;
        qsizetype v = skipSpace(e);
        if (v >= end || data[v] != '=')
            return fail(QStringLiteral("неверное объявление XML"), v);
        v = skipSpace(v + 1);
        if (v >= end || (data[v] != '"' && data[v] != '\''))
            return fail(QStringLiteral("неверное объявление XML"), v);
        // The search for the closing quote stops at the "?>", so a quote left open cannot find its
        // partner further on in the document.
        const void *const quote = std::memchr(data + v + 1, data[v], size_t(end - v - 1));
        if (!quote)
            return fail(QStringLiteral("неверное объявление XML"), v);
        p = static_cast<const char *>(quote) - data + 1;
    }
    if (first)
        return fail(QStringLiteral("в объявлении XML нет версии"), m_pos);
    m_pos = end + 2;
    m_where = Where::Prolog;
    return Skipped;
}

XmlScanner::Step XmlScanner::scanMarkup()
{
    const unsigned char *const b = bytes();
    // The byte after '<' decides what kind of markup this is, so a lone '<' at the end of the data
    // waits.
    if (m_end - m_pos < 2)
        return incomplete();
    switch (b[m_pos + 1]) {
    case '/':
        if (m_where != Where::Content)
            return fail(QStringLiteral("закрывающий тег вне корневого элемента"));
        return scanEndTag();
    case '?': {
        const qsizetype e = nameEnd(m_pos + 2);
        if (e < 0)
            return Token::Invalid;
        if (e == m_end)
            return incomplete();
        if (e == m_pos + 2)
            return fail(QStringLiteral("инструкция обработки без имени"));
        if (view(m_pos + 2, e).compare("xml", Qt::CaseInsensitive) == 0)
            return fail(QStringLiteral("объявление XML не в начале части"));
        if (!isSpace(b[e]) && b[e] != '?')
            return fail(QStringLiteral("неверная инструкция обработки"), e);
        // m_resume remembers whether the instruction stood in the prolog, the content or the
        // epilog, so that skipInstruction() can go back there.
        m_resume = m_where;
        m_where = Where::Instruction;
        // Scanning goes on right behind the name and not a byte later, so that the "?>" of <?a?>
        // is still found.
        m_pos = e;
        return Skipped;
    }
    case '!': {
        // Nine bytes are the length of the two longest keywords, <![CDATA[ and <!DOCTYPE.
        const QByteArrayView rest = view(m_pos, std::min(m_end, m_pos + 9));
        for (const char *keyword : {"<!--", "<![CDATA[", "<!DOCTYPE"}) {
            const QByteArrayView k(keyword);
            // A shorter rest that agrees with the keyword so far, such as "<!-", may still become
            // it. One that has already gone another way is tried against the next keyword.
            if (rest.size() < k.size() && k.startsWith(rest))
                return incomplete();
            if (!rest.startsWith(k))
                continue;
            if (k == "<!--") {
                m_resume = m_where;
                m_where = Where::Comment;
                m_pos += 4;
                return Skipped;
            }
            if (k == "<![CDATA[") {
                if (m_where != Where::Content)
                    return fail(QStringLiteral("раздел CDATA вне корневого элемента"));
                m_where = Where::CData;
                m_pos += 9;
                return Skipped;
            }
            if (m_where != Where::Prolog)
                return fail(QStringLiteral("объявление типа документа не на своём месте"));
            return scanDoctype();
        }
        return fail(QStringLiteral("неизвестная разметка «<!»"));
    }
    default:
        if (m_where == Where::Epilog)
            return fail(QStringLiteral("второй корневой элемент"));
        return scanStartTag();
    }
}

// m_pos moves once the whole tag has been read and checked. Each return for lack of data therefore
// leaves the tag to be scanned again from its '<', and nothing is put on the stack before the last
// check has passed.
XmlScanner::Step XmlScanner::scanStartTag()
{
    const unsigned char *const b = bytes();
    const qsizetype nameFrom = m_pos + 1;
    const qsizetype nameTo = nameEnd(nameFrom);
    if (nameTo < 0)
        return Token::Invalid;
    // A name that touches the end of the data may go on in the next piece, so it is not taken yet.
    if (nameTo == m_end)
        return incomplete();
    if (nameTo == nameFrom)
        return fail(QStringLiteral("неверное имя элемента"), nameFrom);
    // This has to come before the attributes: their calls of nameEnd() overwrite m_colon, from
    // which the local name is cut.
    const XmlBytes local = localName(nameFrom, nameTo);
    // Most tags are a name alone.
    if (b[nameTo] == '>' && nameTo + 1 - m_pos <= MaxMarkupSize &&
        m_starts.size() < size_t(MaxDepth)) {
        m_starts.push_back(qsizetype(m_stack.size()));
        m_stack.append(m_buffer.constData() + nameFrom, size_t(nameTo - nameFrom));
        m_qualifiedName = view(nameFrom, nameTo);
        m_name = local;
        m_pos = nameTo + 1;
        m_where = Where::Content;
        m_pendingEnd = false;
        return Token::StartElement;
    }
    m_attributes.clear();
    m_values.clear();
    bool empty = false;
    qsizetype p = nameTo;
    for (;;) {
        const qsizetype afterSpace = skipSpace(p);
        if (afterSpace == m_end)
            return incomplete();
        // White space is required before an attribute, while '>' and '/' may follow directly, so
        // it is checked after those two.
        const bool spaced = afterSpace > p;
        p = afterSpace;
        if (b[p] == '>') {
            ++p;
            break;
        }
        if (b[p] == '/') {
            if (p + 1 == m_end)
                return incomplete();
            if (b[p + 1] != '>')
                return fail(QStringLiteral("после «/» в теге нет «>»"), p);
            p += 2;
            empty = true;
            break;
        }
        if (!spaced)
            return fail(QStringLiteral("нет пробела перед атрибутом"), p);
        const qsizetype attributeName = p;
        const qsizetype e = nameEnd(p);
        if (e < 0)
            return Token::Invalid;
        if (e == m_end)
            return incomplete();
        if (e == p)
            return fail(QStringLiteral("неверное имя атрибута"), p);
        qsizetype q = skipSpace(e);
        if (q == m_end)
            return incomplete();
        if (b[q] != '=')
            return fail(QStringLiteral("у атрибута %1 нет значения").arg(shown(view(p, e))), q);
        q = skipSpace(q + 1);
        if (q == m_end)
            return incomplete();
        if (b[q] != '"' && b[q] != '\'')
            return fail(QStringLiteral("значение атрибута %1 не в кавычках").arg(shown(view(p, e))),
                        q);
        // Most values are plain ASCII, found and checked in one pass; the others are decoded.
        qsizetype close = plainValueEnd(q + 1, b[q]);
        const bool plain = close >= 0;
        // The value is not plain or not complete. Searching for the quote alone settles which:
        // found, the value is decoded; not found, the tag waits for more data.
        if (!plain)
            close = find(q + 1, b[q]);
        if (close < 0)
            return incomplete();
        if (m_attributes.size() >= size_t(MaxAttributes))
            return fail(QStringLiteral("в теге больше %1 атрибутов").arg(MaxAttributes), p);
        Attribute &a = m_attributes.emplace_back();
        a.qualifiedName = view(attributeName, e);
        a.name = localName(attributeName, e);
        if (plain) {
            a.value = view(q + 1, close);
        } else {
            // Decoded values of one tag share m_values, and each attribute keeps a view into it.
            // If the string grew while appending, the earlier views would point at freed memory,
            // so room for the whole tag is reserved before the first one is decoded.
            if (m_values.capacity() < size_t(m_end - m_pos))
                m_values.reserve(
                    size_t(m_end - m_pos)); // decoded values never outgrow their source
            if (!decode(q + 1, close, Decode::Attribute, m_values, a.value))
                return Token::Invalid;
        }
        p = close + 1;
    }
    // incomplete() checks the limit just for tags still waiting for data, so a tag that arrived
    // whole is measured here.
    if (p - m_pos > MaxMarkupSize)
        return fail(QStringLiteral("тег длиннее %1 байт").arg(MaxMarkupSize));
    // Each attribute once: a few are compared pairwise, many sorted.
    const size_t count = m_attributes.size();
    const Attribute *twice = nullptr;
    // Sixteen attributes need at most 120 comparisons, which takes no copying or sorting.
    if (count <= 16) {
        for (size_t i = 1; i < count && !twice; ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (m_attributes[i].qualifiedName == m_attributes[j].qualifiedName) {
                    twice = &m_attributes[i];
                    break;
                }
            }
        }
    } else {
        // A copy is sorted so that m_attributes keeps the order of the document. Qualified names
        // are compared, so a:x and b:x may stand together in one tag.
        m_sorted.assign(m_attributes.cbegin(), m_attributes.cend());
        std::sort(m_sorted.begin(), m_sorted.end(), [](const Attribute &x, const Attribute &y) {
            return x.qualifiedName < y.qualifiedName;
        });
        const auto same = std::adjacent_find(m_sorted.cbegin(), m_sorted.cend(),
                                             [](const Attribute &x, const Attribute &y) {
                                                 return x.qualifiedName == y.qualifiedName;
                                             });
        if (same != m_sorted.cend())
            twice = &*same;
    }
    if (twice)
        return fail(QStringLiteral("атрибут %1 повторяется").arg(shown(twice->qualifiedName)));
    if (m_starts.size() >= size_t(MaxDepth))
        return fail(QStringLiteral("вложенность элементов глубже %1").arg(MaxDepth));
    m_starts.push_back(qsizetype(m_stack.size()));
    m_stack.append(m_buffer.constData() + nameFrom, size_t(nameTo - nameFrom));
    m_qualifiedName = view(nameFrom, nameTo);
    m_name = local;
    m_pos = p;
    m_where = Where::Content;
    // For an empty-element tag the next call of next() gives the end without reading any bytes.
    m_pendingEnd = empty;
    return Token::StartElement;
}

XmlScanner::Step XmlScanner::scanEndTag()
{
    const unsigned char *const b = bytes();
    const qsizetype nameFrom = m_pos + 2;
    // Most end tags are the open element's name and '>': a name checked when it was opened.
    if (const QByteArrayView open = openName(); nameFrom + open.size() < m_end) {
        const qsizetype nameTo = nameFrom + open.size();
        if (b[nameTo] == '>' &&
            sameBytes(m_buffer.constData() + nameFrom, open.data(), open.size()))
            return closeElement(nameFrom, nameTo, nameTo + 1);
    }
    const qsizetype nameTo = nameEnd(nameFrom);
    if (nameTo < 0)
        return Token::Invalid;
    if (nameTo == m_end)
        return incomplete();
    if (nameTo == nameFrom)
        return fail(QStringLiteral("неверное имя элемента"), nameFrom);
    const qsizetype close = skipSpace(nameTo);
    if (close == m_end)
        return incomplete();
    if (b[close] != '>')
        return fail(QStringLiteral("в закрывающем теге нет «>»"), close);
    const QByteArrayView name = view(nameFrom, nameTo);
    const QByteArrayView open = openName();
    // The whole qualified name has to agree, prefix included: </b:p> does not close <a:p> even if
    // both prefixes mean the same namespace.
    if (name.size() != open.size() || std::memcmp(name.data(), open.data(), size_t(name.size())))
        return fail(QStringLiteral("закрывающий тег </%1> не соответствует открытому <%2>")
                        .arg(shown(name), shown(open)));
    return closeElement(nameFrom, nameTo, close + 1);
}

XmlScanner::Step XmlScanner::scanDoctype()
{
    const unsigned char *const b = bytes();
    // The search starts past the nine bytes of <!DOCTYPE. m_pos moves only at the closing '>', so
    // an incomplete declaration is searched again from its start.
    for (qsizetype p = m_pos + 9; p < m_end; ++p) {
        const unsigned char c = b[p];
        if (c == '[')
            return fail(QStringLiteral("объявления DTD внутри документа не поддерживаются"), p);
        // Quoted identifiers are jumped over, so that a '>' or '[' inside one neither ends the
        // declaration nor causes an error.
        if (c == '"' || c == '\'') {
            const void *const quote = std::memchr(b + p + 1, c, size_t(m_end - p - 1));
            if (!quote)
                break;
            p = static_cast<const unsigned char *>(quote) - b;
        } else if (c == '>') {
            m_pos = p + 1;
            return Skipped;
        }
    }
    return incomplete();
}

XmlScanner::Step XmlScanner::skipComment()
{
    const char *const data = m_buffer.constData();
    for (;;) {
        // XML forbids "--" inside a comment, so the first one found must be the end or an error. A
        // comment closed with "--->" is refused too, because its first two dashes are followed by
        // a third.
        const void *const dashes = memmem(data + m_pos, size_t(m_end - m_pos), "--", 2);
        if (!dashes) {
            // Keep a last '-' that may begin the end.
            m_pos = std::max(m_pos, m_end - 1);
            return endOfData();
        }
        const qsizetype at = static_cast<const char *>(dashes) - data;
        // The two dashes are the last bytes there are. They are kept, and the byte that decides
        // comes with the next piece.
        if (at + 2 == m_end) {
            m_pos = at;
            return endOfData();
        }
        if (data[at + 2] != '>')
            return fail(QStringLiteral("«--» внутри комментария"), at);
        m_pos = at + 3;
        m_where = m_resume;
        return Skipped;
    }
}

XmlScanner::Step XmlScanner::skipInstruction()
{
    const char *const data = m_buffer.constData();
    const void *const close = memmem(data + m_pos, size_t(m_end - m_pos), "?>", 2);
    if (!close) {
        // What was searched is given up, so a long instruction does not pile up in the buffer; a
        // last '?' stays, as it may begin the "?>". The maximum keeps m_pos from going back when
        // there were no bytes to search.
        m_pos = std::max(m_pos, m_end - 1);
        return endOfData();
    }
    m_pos = static_cast<const char *>(close) - data + 2;
    m_where = m_resume;
    return Skipped;
}

// A section may come out as several Characters tokens, one for each stretch of data that is there.
// The state stays CData until "]]>" is found.
XmlScanner::Step XmlScanner::scanCData()
{
    const char *const data = m_buffer.constData();
    const void *const close = memmem(data + m_pos, size_t(m_end - m_pos), "]]>", 3);
    qsizetype to;
    if (close) {
        to = static_cast<const char *>(close) - data;
    } else {
        // "]]" may end the piece, as may a sequence cut short or a CR before its LF.
        to = std::max(m_pos, m_end - 2);
        to = safeTextEnd(to);
        // So little is left that all of it may belong to the next piece. After finish() this
        // becomes the error for a section that was cut off.
        if (to == m_pos)
            return endOfData();
    }
    m_decodedText.clear();
    if (!decode(m_pos, to, Decode::CData, m_decodedText, m_text))
        return Token::Invalid;
    m_qualifiedName = {};
    m_name = {};
    m_pos = to;
    if (close) {
        m_pos += 3;
        m_where = Where::Content;
    }
    // An empty section gives no token, so a caller does not get Characters without any text from
    // here.
    if (m_text.isEmpty())
        return Skipped;
    return Token::Characters;
}

qsizetype XmlScanner::safeTextEnd(qsizetype to) const
{
    const unsigned char *const b = bytes();
    // A sequence cut short.
    for (qsizetype back = 1; back <= 3 && to - back >= m_pos; ++back) {
        const unsigned char c = b[to - back];
        if ((c & 0xC0) == 0x80)
            continue;
        if (c >= 0xC0 && expectedLength(c) > back)
            to -= back;
        break;
    }
    // decode() would turn this CR into a line feed at once, and an LF opening the next piece would
    // then make a second one out of a single line end.
    if (to > m_pos && b[to - 1] == '\r')
        --to;
    return to;
}

XmlScanner::Step XmlScanner::scanText()
{
    const unsigned char *const b = bytes();
    // Most text runs plain up to the next tag, and is found and checked in one pass.
    const qsizetype plain = plainTextEnd(m_pos);
    // Text that runs to the end of the data is not taken here even if it is plain, since it may
    // have been cut inside something longer.
    if (plain > m_pos && plain < m_end && b[plain] == '<') {
        m_text = view(m_pos, plain);
        m_qualifiedName = {};
        m_name = {};
        m_pos = plain;
        return Token::Characters;
    }
    const qsizetype lt = find(m_pos, '<');
    qsizetype to = lt < 0 ? m_end : lt;
    if (lt < 0 && !m_finished) {
        // Cut before what the rest of the text may complete: a reference, "]]>", a sequence.
        const qsizetype near = std::max(m_pos, to - MaxReferenceLength);
        for (qsizetype i = to - 1; i >= near; --i) {
            if (b[i] == ';')
                break;
            if (b[i] == '&') {
                to = i;
                break;
            }
        }
        // Up to two brackets are held back; otherwise a "]]>" divided between two pieces would get
        // past the check in decode().
        for (int i = 0; i < 2 && to > m_pos && b[to - 1] == ']'; ++i)
            --to;
        to = safeTextEnd(to);
        if (to == m_pos)
            return Token::NeedData;
    }
    m_decodedText.clear();
    if (!decode(m_pos, to, Decode::Text, m_decodedText, m_text))
        return Token::Invalid;
    m_qualifiedName = {};
    m_name = {};
    m_pos = to;
    return Token::Characters;
}

// Works in two passes. The first checks the bytes and, if none needs changing, gives a view of the
// buffer itself. Otherwise the second copies what was checked and goes on from the first byte that
// stopped it, replacing references and line ends or reporting the error with its exact place.
bool XmlScanner::decode(qsizetype from, qsizetype to, Decode mode, std::string &storage,
                        QByteArrayView &out)
{
    const unsigned char *const b = bytes();
    qsizetype p = from;
    // Most text goes through as it is: checked, not copied.
    const std::array<bool, 128> &plain =
        mode == Decode::Attribute ? Ascii.plainInValue : Ascii.plainInText;
    while (p < to) {
        const unsigned char c = b[p];
        if (c < 0x80) {
            if (!plain[c])
                break;
            ++p;
            continue;
        }
        // Cyrillic takes two bytes: the common case first.
        if (c >= 0xC2 && c <= 0xDF && p + 1 < to && (b[p + 1] & 0xC0) == 0x80) {
            p += 2;
            continue;
        }
        const int n = utf8::sequenceLength(b + p, b + to);
        // EF BF BE and EF BF BF are well-formed UTF-8 for U+FFFE and U+FFFF, which XML does not
        // allow. Stopping here leaves it to the second pass to report them.
        if (n == 0 || (n == 3 && c == 0xEF && b[p + 1] == 0xBF && b[p + 2] >= 0xBE))
            break;
        p += n;
    }
    if (p == to) {
        out = view(from, to);
        return true;
    }
    if (storage.capacity() < storage.size() + size_t(to - from))
        storage.reserve(storage.size() + size_t(to - from));
    // Attributes append to the same string one after another, so this value begins at its present
    // end and not at 0.
    const size_t start = storage.size();
    storage.append(reinterpret_cast<const char *>(b + from), size_t(p - from));
    while (p < to) {
        const unsigned char c = b[p];
        if (c >= 0x80) {
            const int n = utf8::sequenceLength(b + p, b + to);
            if (n == 0) {
                fail(QStringLiteral("неверная последовательность UTF-8"), p);
                return false;
            }
            if (!isXmlChar(codePoint(b + p, n))) {
                fail(QStringLiteral("недопустимый символ"), p);
                return false;
            }
            storage.append(reinterpret_cast<const char *>(b + p), size_t(n));
            p += n;
            continue;
        }
        switch (c) {
        case '&': {
            // In a CDATA section '&' is an ordinary character and is copied below.
            if (mode == Decode::CData)
                break;
            // The ';' must come within the longest reference, so a stray '&' is refused without
            // searching the rest of a long text.
            const qsizetype limit = std::min(to, p + MaxReferenceLength);
            const void *const semicolon = std::memchr(b + p + 1, ';', size_t(limit - p - 1));
            const char32_t r =
                semicolon
                    ? referenced(view(p + 1, static_cast<const unsigned char *>(semicolon) - b))
                    : 0;
            if (r == 0) {
                fail(QStringLiteral("неверная ссылка на символ или сущность"), p);
                return false;
            }
            // The character goes straight to the result and is not looked at again: "&lt;" does
            // not open a tag, and "&#10;" in a value stays a line feed although a written one
            // becomes a space.
            appendUtf8(storage, r);
            p = static_cast<const unsigned char *>(semicolon) - b + 1;
            continue;
        }
        case '<':
            if (mode == Decode::Attribute) {
                fail(QStringLiteral("знак «<» в значении атрибута"), p);
                return false;
            }
            break;
        case ']':
            if (mode == Decode::Text && p + 2 < to && b[p + 1] == ']' && b[p + 2] == '>') {
                fail(QStringLiteral("«]]>» в тексте"), p);
                return false;
            }
            break;
        case '\r':
            // Line ends read as LF; in a value, as any white space, as a space.
            if (p + 1 < to && b[p + 1] == '\n')
                ++p;
            storage += mode == Decode::Attribute ? ' ' : '\n';
            ++p;
            continue;
        case '\t':
        case '\n':
            storage += mode == Decode::Attribute ? ' ' : char(c);
            ++p;
            continue;
        default:
            if (c < 0x20) {
                fail(QStringLiteral("недопустимый управляющий символ"), p);
                return false;
            }
            break;
        }
        storage += char(c);
        ++p;
    }
    // The view is made after the last append, when the string no longer moves during this call.
    out = QByteArrayView(storage.data() + start, qsizetype(storage.size() - start));
    return true;
}

} // namespace brevaro

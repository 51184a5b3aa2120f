#include "documents/DocumentLines.h"

#include "common/LargePages.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro {

void TextFormat::apply(const TextFormat &over)
{
    for (auto field : {&TextFormat::bold, &TextFormat::underline, &TextFormat::highlight,
                       &TextFormat::color, &TextFormat::hidden}) {
        if (over.*field)
            this->*field = over.*field;
    }
}

bool TextFormat::has(MarkedBy marking) const
{
    switch (marking) {
    case MarkedBy::None:
        return false;
    case MarkedBy::Bold:
        return bold.value_or(false);
    case MarkedBy::Underline:
        return underline.value_or(false);
    case MarkedBy::Highlight:
        return highlight.value_or(false);
    case MarkedBy::Color:
        return color.value_or(false);
    }
    return false;
}

namespace {

// The character that valid UTF-8 text holds at i, and where the next one starts.
char32_t characterAt(QByteArrayView text, qsizetype &i)
{
    char32_t c = uchar(text[i]);
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= 0x7F >> more;
    for (int k = 0; k < more && i + 1 < text.size(); ++k)
        c = c << 6 | (uchar(text[++i]) & 0x3F);
    ++i;
    return c;
}

char32_t lastCharacter(QByteArrayView text)
{
    qsizetype start = text.size() - 1;
    while (start > 0 && (uchar(text[start]) & 0xC0) == 0x80)
        --start;
    return characterAt(text, start);
}

// Control characters (which text rarely holds) become spaces; sixteen bytes are looked at a time.
void spaceControls(char *text, qsizetype size)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i controls = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(31)), v),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
        if (_mm_movemask_epi8(controls) == 0)
            continue;
        for (qsizetype k = i; k < i + 16; ++k) {
            if (uchar(text[k]) < 32 || text[k] == 0x7F)
                text[k] = ' ';
        }
    }
#endif
    for (; i < size; ++i) {
        if (uchar(text[i]) < 32 || text[i] == 0x7F)
            text[i] = ' ';
    }
}

// Whether valid UTF-8 text without control characters holds nothing but spaces. Mostly the
// first byte says no.
bool blank(QByteArrayView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const uchar c = uchar(text[i]);
        if (c == ' ') {
            ++i;
            continue;
        }
        // Spaces beyond ASCII begin with one of these bytes (U+00A0, U+1680, U+2000 and on,
        // U+3000); any other character is visible.
        if (c < 0x80 || (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3))
            return false;
        if (!QChar::isSpace(characterAt(text, i)))
            return false;
    }
    return true;
}

} // namespace

DocumentLines::DocumentLines(MarkedBy marking, QString sign)
    : m_marking(sign.isEmpty() ? MarkedBy::None : marking), m_sign(sign.toUtf8())
{
    // No control character reaches the lines, the sign's no more than the document's.
    for (char &c : m_sign) {
        if (uchar(c) < 32)
            c = ' ';
    }
}

void DocumentLines::reserve(qsizetype bytes)
{
    bytes = std::min(bytes, MaxSize);
    if (bytes <= m_out.size())
        return;
    m_out.resize(m_size);
    m_out.reserve(bytes);
    m_out.resize(m_out.capacity());
    preferLargePages(m_out.data() + m_size, std::size_t(m_out.size() - m_size));
}

char *DocumentLines::room(qsizetype size)
{
    // Room grows by doubling in place: a reallocation moves no text, where an append that
    // outgrows the room would copy all of it.
    if (m_size + size > m_out.size()) {
        std::unique_lock<std::mutex> lock;
        if (m_growthLock)
            lock = std::unique_lock(*m_growthLock);
        m_out.resize(m_size);
        m_out.reserve(std::max(m_size + size, 2 * m_out.capacity()));
        m_out.resize(m_out.capacity());
        preferLargePages(m_out.data() + m_size, std::size_t(m_out.size() - m_size));
    }
    char *const at = m_out.data() + m_size;
    m_size += size;
    return at;
}

void DocumentLines::append(QByteArrayView text, const TextFormat &format)
{
    if (text.isEmpty() || format.hidden.value_or(false))
        return;
    const QByteArrayView copied = put(text);
    if (m_marking != MarkedBy::None && !blank(copied)) {
        m_anyVisible = true;
        m_allMarked = m_allMarked && format.has(m_marking);
    }
}

QByteArrayView DocumentLines::put(QByteArrayView text)
{
    // A list level may show no number at all: no bytes, and maybe no pointer to them.
    if (text.isEmpty())
        return {};
    char *const out = room(text.size());
    std::memcpy(out, text.data(), size_t(text.size()));
    spaceControls(out, text.size());
    return QByteArrayView(out, text.size());
}

void DocumentLines::appendLabel(QByteArrayView text)
{
    put(text);
}

void DocumentLines::appendLabelMark()
{
    *room(1) = LabelMark;
}

void DocumentLines::endLine()
{
    const QByteArrayView line(m_out.constData() + m_lineStart, m_size - m_lineStart);
    if (m_anyVisible && m_allMarked && !line.contains(m_sign)) {
        const bool spaced = line.isEmpty() || QChar::isSpace(lastCharacter(line));
        if (!spaced)
            *room(1) = ' ';
        std::copy(m_sign.cbegin(), m_sign.cend(), room(m_sign.size()));
    }
    m_lastEmpty = m_size == m_lineStart;
    m_started = true;
    // The next line starts here; take() drops this LF when no line follows.
    *room(1) = '\n';
    m_lineStart = m_size;
    m_anyVisible = false;
    m_allMarked = true;
}

void DocumentLines::separate()
{
    if (!lineEmpty())
        endLine();
    if (m_started && !m_lastEmpty)
        endLine();
}

QByteArray DocumentLines::take()
{
    if (!lineEmpty())
        endLine();
    if (m_started)
        --m_size;
    m_out.resize(m_size);
    return std::move(m_out);
}

} // namespace brevaro

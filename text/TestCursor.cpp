#include "text/TestCursor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro {

namespace {

// The line's extent without its line end: a CR right before the LF belongs to
// the line end, and a CR at the very end of the text is a lone CR that is
// dropped anyway.
TextLine trimmedLine(const char *data, qsizetype begin, qsizetype end)
{
    if (end > begin && data[end - 1] == '\r')
        --end;
    const bool loneCr =
        end > begin && std::memchr(data + begin, '\r', size_t(end - begin)) != nullptr;
    return {begin, end, loneCr};
}

// The first CR or LF at or after pos, or end: one look for both, sixteen bytes at a time.
qsizetype lineBreakFrom(const char *data, qsizetype pos, qsizetype end)
{
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; pos + 16 <= end; pos += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
        const unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (hits != 0)
            return pos + std::countr_zero(hits);
    }
#endif
    for (; pos < end; ++pos) {
        if (data[pos] == '\n' || data[pos] == '\r')
            return pos;
    }
    return end;
}

} // namespace

qsizetype LineCursor::nextBreak(qsizetype pos)
{
    const qsizetype size = m_text.size();
    const char *data = m_text.data();
#ifdef __SSE2__
    // Lines are short: the breaks of 64 bytes are found at once and kept for the next lines.
    while (size - pos >= 64) {
        if (pos < m_blockStart || pos - m_blockStart >= 64) {
            const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
            quint64 breaks = 0;
            for (int k = 0; k < 4; ++k) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos + 16 * k));
                breaks |= quint64(unsigned(_mm_movemask_epi8(
                              _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))))
                          << (16 * k);
            }
            m_blockStart = pos;
            m_breaks = breaks;
        }
        if (const quint64 ahead = m_breaks >> (pos - m_blockStart); ahead != 0)
            return pos + std::countr_zero(ahead);
        pos = m_blockStart + 64;
    }
#endif
    return lineBreakFrom(data, pos, size);
}

bool LineCursor::next(TextLine &line)
{
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return false;
    const char *data = m_text.data();
    const qsizetype begin = m_pos;
    bool loneCr = false;
    qsizetype at = nextBreak(begin);
    for (;;) {
        if (at == size || data[at] == '\n') {
            m_pos = at == size ? size : at + 1;
            break;
        }
        // A CR before an LF belongs to the line end, and one at the very end of the text is
        // dropped anyway; any other stays in the line, which goes on.
        if (at + 1 == size || data[at + 1] == '\n') {
            m_pos = std::min(at + 2, size);
            break;
        }
        loneCr = true;
        at = nextBreak(at + 1);
    }
    // A byte-order mark at a line's start (files joined one after the other) is read as
    // nothing: kept, it would become the first letter of a key.
    const qsizetype from = at - begin >= 3 && data[begin] == '\xEF' && data[begin + 1] == '\xBB' &&
                                   data[begin + 2] == '\xBF'
                               ? begin + 3
                               : begin;
    line = TextLine{from, at, loneCr};
    ++m_lineNumber;
    return true;
}

bool LineCursor::isEmpty(const TextLine &line) const
{
    if (line.begin == line.end)
        return true;
    if (!line.loneCr)
        return false;
    for (qsizetype i = line.begin; i < line.end; ++i) {
        if (m_text[i] != '\r')
            return false;
    }
    return true;
}

TextLine LineCursor::lineAt(QByteArrayView text, qsizetype begin, qsizetype next)
{
    qsizetype end = next;
    if (end > begin && text[end - 1] == '\n')
        --end;
    return trimmedLine(text.data(), begin, end);
}

char *LineCursor::copyCleaned(QByteArrayView raw, char *out)
{
    for (char c : raw) {
        if (c != '\r')
            *out++ = c;
    }
    return out;
}

QByteArray LineCursor::cleaned(QByteArrayView raw)
{
    QByteArray out(raw.size(), Qt::Uninitialized);
    out.truncate(copyCleaned(raw, out.data()) - out.constData());
    return out;
}

bool TestCursor::startTest(TextLine &line)
{
    while (m_lines.next(line)) {
        if (!m_lines.isEmpty(line)) {
            m_firstLine = m_lines.lineNumber();
            return true;
        }
    }
    return false;
}

bool TestCursor::skip()
{
    TextLine line;
    if (!startTest(line))
        return false;
    m_closed = false;
    while (m_lines.next(line)) {
        if (m_lines.isEmpty(line)) {
            m_closed = true;
            break;
        }
    }
    return true;
}

bool TestCursor::next(std::vector<QByteArrayView> &lines)
{
    lines.clear();
    TextLine line;
    if (!startTest(line))
        return false;
    m_closed = false;
    bool loneCr = line.loneCr;
    lines.push_back(m_lines.raw(line));
    while (m_lines.next(line)) {
        if (m_lines.isEmpty(line)) {
            m_closed = true;
            break;
        }
        loneCr = loneCr || line.loneCr;
        lines.push_back(m_lines.raw(line));
    }
    if (!loneCr)
        return true;

    // Lines holding lone CRs get cleaned copies; size the scratch first so the
    // views into it stay valid.
    qsizetype scratch = 0;
    for (const QByteArrayView raw : lines)
        scratch += raw.contains('\r') ? raw.size() : 0;
    m_scratch.resize(scratch);
    char *out = m_scratch.data();
    for (QByteArrayView &raw : lines) {
        if (!raw.contains('\r'))
            continue;
        char *start = out;
        out = LineCursor::copyCleaned(raw, out);
        raw = QByteArrayView(start, out - start);
    }
    return true;
}

qsizetype testBoundaryAfter(QByteArrayView text, qsizetype from)
{
    // From the start of the line that holds from.
    qsizetype start = from;
    while (start > 0 && text[start - 1] != '\n')
        --start;
    const QByteArrayView rest = text.sliced(start);
    LineCursor lines(rest);
    TextLine line;
    while (lines.next(line)) {
        if (lines.isEmpty(line))
            return start + line.begin;
    }
    return -1;
}

} // namespace brevaro

#include "conversion/TestCursor.h"

#include <cstring>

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

} // namespace

bool LineCursor::next(TextLine &line)
{
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return false;
    const char *data = m_text.data();
    const qsizetype begin = m_pos;
    const void *lf = std::memchr(data + m_pos, '\n', size_t(size - m_pos));
    qsizetype end = size;
    if (lf) {
        end = static_cast<const char *>(lf) - data;
        m_pos = end + 1;
    } else {
        m_pos = size;
    }
    // Where the next CR is, looked up again only once the lines have passed it: a text without
    // CRs is searched for them once.
    if (m_nextCr < begin) {
        const void *cr = std::memchr(data + begin, '\r', size_t(size - begin));
        m_nextCr = cr ? static_cast<const char *>(cr) - data : size;
    }
    line = m_nextCr < end ? trimmedLine(data, begin, end) : TextLine{begin, end, false};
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
    m_extents.clear();
    TextLine line;
    if (!startTest(line))
        return false;
    m_closed = false;
    m_extents.push_back(line);
    while (m_lines.next(line)) {
        if (m_lines.isEmpty(line)) {
            m_closed = true;
            break;
        }
        m_extents.push_back(line);
    }

    // Lines holding lone CRs get cleaned copies; size the scratch first so the
    // views into it stay valid.
    qsizetype scratch = 0;
    for (const TextLine &e : m_extents)
        scratch += e.loneCr ? e.end - e.begin : 0;
    m_scratch.resize(scratch);
    char *out = m_scratch.data();
    for (const TextLine &e : m_extents) {
        const QByteArrayView raw = m_lines.raw(e);
        if (!e.loneCr) {
            lines.push_back(raw);
            continue;
        }
        char *start = out;
        out = LineCursor::copyCleaned(raw, out);
        lines.emplace_back(start, out - start);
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

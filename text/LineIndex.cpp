/*
 * Scans a text once for LFs, noting where every sixteenth line starts, and later finds any line
 * from the nearest mark before it. A large text is cut in two at a line start, so each half is
 * counted by itself and the results are joined afterwards. The index keeps offsets only, so
 * lookups need the same text again.
 */
#include "text/LineIndex.h"

#include "common/Parallel.h"

#include <cstring>

namespace brevaro {

namespace {

// Where the line after the one starting at pos starts: past its LF, or the end.
qsizetype nextLine(QByteArrayView text, qsizetype pos, qsizetype end)
{
    const void *lf = std::memchr(text.data() + pos, '\n', size_t(end - pos));
    return lf ? static_cast<const char *>(lf) - text.data() + 1 : end;
}

} // namespace

// A line ends at LF; a last line without one is a line too.
LineIndex::Part LineIndex::indexPart(QByteArrayView text, qsizetype begin, qsizetype end,
                                     qsizetype &lines, qsizetype &longest, qsizetype &longestBytes)
{
    Part part;
    // A guess of 32 bytes a line; shorter lines only make the vector grow.
    part.marks.reserve(size_t((end - begin) / (32 * Every) + 1));
    lines = 0;
    longest = -1;
    longestBytes = -1;
    for (qsizetype pos = begin; pos < end; ++lines) {
        if (lines % Every == 0)
            part.marks.push_back(pos);
        const qsizetype next = nextLine(text, pos, end);
        // Strictly greater, so the first of equally long lines stays.
        if (next - pos > longestBytes) {
            longestBytes = next - pos;
            longest = lines;
        }
        pos = next;
    }
    return part;
}

LineIndex LineIndex::of(QByteArrayView text, qsizetype twoPartMinimum)
{
    LineIndex index;
    index.m_end = text.size();
    // The second half starts after the first line end past the middle.
    const qsizetype lf = text.size() >= twoPartMinimum ? text.indexOf('\n', text.size() / 2) : -1;
    // An LF that is the text's last byte leaves nothing for a second part.
    const qsizetype cut = lf < 0 || lf + 1 >= text.size() ? text.size() : lf + 1;
    qsizetype lines[2] = {0, 0}, longest[2] = {-1, -1}, bytes[2] = {-1, -1};
    Part first, second;
    if (cut < text.size()) {
        inParallel(
            [&] { second = indexPart(text, cut, text.size(), lines[1], longest[1], bytes[1]); },
            [&] { first = indexPart(text, 0, cut, lines[0], longest[0], bytes[0]); });
    } else {
        first = indexPart(text, 0, text.size(), lines[0], longest[0], bytes[0]);
    }
    index.m_count = lines[0] + lines[1];
    // The second part counts its lines from 0, so the first part's count is added; a tie stays
    // with the earlier line.
    index.m_longest = bytes[1] > bytes[0] ? lines[0] + longest[1] : longest[0];
    second.firstLine = lines[0];
    index.m_parts.push_back(std::move(first));
    if (lines[1] > 0)
        index.m_parts.push_back(std::move(second));
    return index;
}

qsizetype LineIndex::start(QByteArrayView text, qsizetype i) const
{
    if (i >= m_count)
        return m_end;
    const Part &part = m_parts.size() > 1 && i >= m_parts[1].firstLine ? m_parts[1] : m_parts[0];
    const qsizetype local = i - part.firstLine;
    qsizetype pos = part.marks[size_t(local / Every)];
    for (qsizetype k = local % Every; k > 0; --k)
        pos = nextLine(text, pos, m_end);
    return pos;
}

qsizetype LineIndex::nextStart(QByteArrayView text, qsizetype begin) const
{
    return nextLine(text, begin, m_end);
}

} // namespace brevaro

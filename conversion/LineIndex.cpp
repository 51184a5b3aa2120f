#include "conversion/LineIndex.h"

#include "common/LargePages.h"
#include "common/Parallel.h"
#include "conversion/TestCursor.h"

#include <algorithm>
#include <limits>

namespace brevaro {

namespace {

// Below this, a second thread costs more than it saves.
constexpr qsizetype ParallelMinimum = 8 * 1024 * 1024;

// Lines the cursor finds in part: one per LF, and one more for an unended last line.
qsizetype linesIn(QByteArrayView part)
{
    if (part.isEmpty())
        return 0;
    return std::count(part.begin(), part.end(), '\n') + (part.back() != '\n');
}

// Writes where each line of part starts, shifted by offset, from out on.
template <class Offset> void writeStarts(QByteArrayView part, qsizetype offset, Offset *out)
{
    LineCursor cursor(part);
    TextLine line;
    while (cursor.next(line))
        *out++ = Offset(offset + line.begin);
}

// A list of n offsets, on large pages where they help.
template <class Offset> void sizeFor(std::vector<Offset> &starts, qsizetype n)
{
    starts.clear();
    starts.reserve(size_t(n));
    preferLargePages(starts);
    starts.resize(size_t(n));
}

} // namespace

template <class Offset> void LineIndex::fill(QByteArrayView text, std::vector<Offset> &starts)
{
    // The second half starts after the first line end past the middle; both halves are counted,
    // then written into one list at once.
    const qsizetype lf = text.size() >= ParallelMinimum ? text.indexOf('\n', text.size() / 2) : -1;
    if (lf < 0 || lf + 1 >= text.size()) {
        sizeFor(starts, linesIn(text) + 1);
        writeStarts(text, 0, starts.data());
    } else {
        const QByteArrayView first = text.first(lf + 1), second = text.sliced(lf + 1);
        qsizetype firstLines = 0, secondLines = 0;
        inParallel([&] { firstLines = linesIn(first); }, [&] { secondLines = linesIn(second); });
        sizeFor(starts, firstLines + secondLines + 1);
        inParallel([&] { writeStarts(first, 0, starts.data()); },
                   [&] { writeStarts(second, lf + 1, starts.data() + firstLines); });
    }
    starts.back() = Offset(text.size());
}

LineIndex LineIndex::of(QByteArrayView text)
{
    LineIndex index;
    if (text.size() < qsizetype(std::numeric_limits<quint32>::max())) {
        fill(text, index.m_small);
        index.m_count = qsizetype(index.m_small.size()) - 1;
    } else {
        fill(text, index.m_large);
        index.m_count = qsizetype(index.m_large.size()) - 1;
    }
    return index;
}

} // namespace brevaro

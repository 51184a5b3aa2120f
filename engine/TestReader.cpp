#include "engine/TestReader.h"

#include "common/Parallel.h"
#include "text/TestCursor.h"

#include <vector>

namespace brevaro {

namespace {

qint64 countIn(QByteArrayView text)
{
    TestCursor tests(text);
    qint64 count = 0;
    while (tests.skip())
        ++count;
    return count;
}

} // namespace

qint64 CountTests(const TestText &text)
{
    // A large text is counted in two halves at once, cut at an empty line, which no test
    // crosses.
    constexpr qsizetype ParallelMinimum = 16 * 1024 * 1024;
    const QByteArrayView whole = text.internal();
    const qsizetype split =
        whole.size() >= ParallelMinimum ? testBoundaryAfter(whole, whole.size() / 2) : -1;
    if (split < 0)
        return countIn(whole);
    qint64 first = 0, second = 0;
    inParallel([&] { second = countIn(whole.sliced(split)); },
               [&] { first = countIn(whole.first(split)); });
    return first + second;
}

QString ReadTestBlock(const TestText &text, qint64 n)
{
    // A number that is never reached (0 or below, or past the last test) gives
    // the test still open at the end of the text, if there is one.
    TestCursor tests(text.internal());
    std::vector<QByteArrayView> lines;
    qint64 t = 0;
    while (tests.next(lines)) {
        if (++t != n && tests.closedByEmptyLine())
            continue;
        QByteArray joined = lines.front().toByteArray();
        for (size_t i = 1; i < lines.size(); ++i) {
            joined.append("\r\n");
            joined.append(lines[i]);
        }
        return text.encoding().decodeToString(joined);
    }
    return {};
}

qint64 CountTests(const QString &fileName)
{
    const auto loaded = TestText::load(fileName);
    return loaded ? CountTests(*loaded) : 0;
}

QString ReadTestBlock(const QString &fileName, qint64 n)
{
    const auto loaded = TestText::load(fileName);
    return loaded ? ReadTestBlock(*loaded, n) : QString();
}

TestBlock splitTestBlock(const QString &blockText)
{
    if (blockText.isEmpty())
        return {};
    return blockText.split(QStringLiteral("\r\n"));
}

} // namespace brevaro

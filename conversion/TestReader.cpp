#include "conversion/TestReader.h"

#include "conversion/TestCursor.h"

#include <vector>

namespace brevaro {

qint64 CountTests(const TestText &text)
{
    TestCursor tests(text.internal());
    qint64 count = 0;
    while (tests.skip())
        ++count;
    return count;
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

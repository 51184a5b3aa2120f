/*
 * Checks the reading of test files by reaching the same answer along separate routes. Bytes become
 * a TestText, whose tests are read once by number and once with a TestCursor, and both lists are
 * held against an expected one or against each other. One level lower, the lines of LineCursor are
 * compared with a plain walk over the bytes, and LineIndex is compared with LineCursor.
 * Handwritten rows pin single rules, while seeded random texts mix them. The remaining tests cover
 * the edges: numbers outside the file, NUL bytes, paths that cannot be loaded and a mapped file
 * that shrinks.
 */
#include "common/MappingGuard.h"
#include "engine/TestReader.h"
#include "text/LineIndex.h"
#include "text/TestCursor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

#include <limits>
#include <unistd.h>

using namespace brevaro;

using Tests = QList<QStringList>;

namespace {

const QString Windows1251 = QStringLiteral("windows-1251");

// Asserts in the caller through the returned optional.
std::optional<TestText> loaded(const QByteArray &bytes, const QString &encoding = Windows1251)
{
    auto r = TestText::fromBytes(bytes, encoding);
    // QVERIFY leaves only the function it stands in, so the test itself has to check the optional
    // before it dereferences the text. A refused text arrives there as nullopt, without its error.
    return r ? std::optional<TestText>(std::move(*r)) : std::nullopt;
}

// Every test through ReadTestBlock, for the numbers 1 to CountTests.
Tests testsByNumber(const TestText &text)
{
    Tests out;
    const qint64 count = CountTests(text);
    // The numbers must stay within 1 to count: outside that range ReadTestBlock may return the
    // last test again instead of nothing, as readBeyondTheTests() shows. A file without tests has
    // a count of 0 and leaves the list empty.
    for (qint64 t = 1; t <= count; ++t)
        out.append(splitTestBlock(ReadTestBlock(text, t)));
    return out;
}

// Every test as the run walks them.
Tests testsByCursor(const TestText &text)
{
    Tests out;
    TestCursor cursor(text.internal());
    // The views do not own their bytes, and the same vector goes into each call of next(). Each
    // line is therefore decoded into a QString of its own before the cursor moves on.
    std::vector<QByteArrayView> lines;
    while (cursor.next(lines)) {
        QStringList test;
        for (QByteArrayView line : lines)
            test.append(text.encoding().decodeToString(line));
        out.append(test);
    }
    return out;
}

// A file of tests with the awkward things a real one holds: runs of empty
// lines, lines of spaces or tabs, lone CRs, lines of CRs only, CR LF and LF.
QString awkwardText(quint32 seed, int tests)
{
    // The same seed gives the same text, so the seed in a row's name is enough to repeat a
    // failure. Adding or moving a draw changes everything generated after it.
    QRandomGenerator rng(seed);
    const QStringList words = {QStringLiteral("столица"), QStringLiteral("Ёж"),
                               QStringLiteral("ёлка"),    QStringLiteral("Paris"),
                               QStringLiteral("a)"),      QStringLiteral("+"),
                               QStringLiteral("42"),      QStringLiteral("«цитата»")};
    // The generator is captured by reference, so these draws belong to the one sequence. About a
    // third of the line ends are CR LF, which mixes both kinds within a file.
    const auto lineEnd = [&rng] {
        return rng.bounded(3) == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    };
    QString text;
    for (int i = rng.bounded(3); i > 0; --i)
        text += lineEnd();
    for (int t = 0; t < tests; ++t) {
        const int lines = 1 + rng.bounded(5);
        for (int l = 0; l < lines; ++l) {
            // Two cases of eight give a line of spaces or a tab. Such a line is not empty and must
            // not split the test it stands in.
            switch (rng.bounded(8)) {
            case 0:
                text += QStringLiteral("   ");
                break;
            case 1:
                text += QStringLiteral("\t");
                break;
            default: {
                // At least one word is written, so dropping the CRs can never turn this line into
                // an empty one and split the test by accident.
                const int n = 1 + rng.bounded(4);
                for (int w = 0; w < n; ++w) {
                    if (w > 0)
                        text += rng.bounded(5) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
                    text += words.at(rng.bounded(words.size()));
                    // After an inner word this is a lone CR. After the last word it lands before
                    // the line end and gives CR LF or CR CR LF.
                    if (rng.bounded(10) == 0)
                        text += QLatin1Char('\r');
                }
            }
            }
            text += lineEnd();
        }
        // One to three separators; some of them hold only CRs.
        for (int i = 1 + rng.bounded(3); i > 0; --i)
            text += (rng.bounded(6) == 0 ? QStringLiteral("\r\r") : QString()) + lineEnd();
    }
    // Sometimes the last test has no empty line after it, or no line end at all.
    switch (rng.bounded(3)) {
    case 0:
        // With at least one test the text ends in a line end here, and the whole of it has to go:
        // two characters for CR LF, one for LF. So "q\n\n" becomes "q\n", where the LF ends the
        // line but no empty line follows.
        text.chop(text.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
        break;
    case 1:
        // A separator has just been written, so this word starts one more test, of a single line
        // that runs to the end of the text without a line end.
        text += QStringLiteral("last");
        break;
    default:
        break;
    }
    return text;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without that ending, which then runs once per row. The column names have to
// match those in QFETCH.
class TestReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mappedFileThatShrinks_data();
    void mappedFileThatShrinks();
    void tests_data();
    void tests();
    void utf8Tests();
    void readBeyondTheTests_data();
    void readBeyondTheTests();
    void splitBlock_data();
    void splitBlock();
    void fileNames();
    void refusesNul_data();
    void refusesNul();
    void cursorMatchesReadTestBlock_data();
    void cursorMatchesReadTestBlock();
    void lineIndexMatchesCursor_data();
    void lineIndexMatchesCursor();
    void cursorMatchesByteWalk_data();
    void cursorMatchesByteWalk();
};

void TestReader::tests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Tests>("expected");

    // Shared by the rows that differ only in line ends, stray CRs, extra empty lines or what
    // follows code 26: none of that may show in the tests that come out.
    const Tests two = {{"q1", "a1"}, {"q2"}};
    QTest::newRow("LF line ends") << QByteArray("q1\na1\n\nq2\n") << two;
    QTest::newRow("CR LF line ends") << QByteArray("q1\r\na1\r\n\r\nq2\r\n") << two;
    QTest::newRow("mixed line ends") << QByteArray("q1\r\na1\n\r\nq2") << two;
    // The CRs vanish from within a line, so "q\r1" reads as q1 and "a\r\r1" as a1. The CR at the
    // very end of the file goes too.
    QTest::newRow("lone CR dropped, does not end the line")
        << QByteArray("q\r1\na\r\r1\n\nq2\r") << two;
    QTest::newRow("CR CR LF ends the line once") << QByteArray("q1\r\r\na1\r\r\n\r\r\nq2") << two;
    QTest::newRow("line of only CRs is empty") << QByteArray("q1\na1\n\r\r\r\nq2\n") << two;
    QTest::newRow("line of one CR before LF is empty") << QByteArray("q1\na1\n\r\nq2") << two;
    // Code 26 hides everything after it, even a complete further test: q3 must not be counted.
    QTest::newRow("code 26 ends the file") << QByteArray("q1\na1\n\nq2\n\x1a"
                                                         "\n\nq3\n")
                                           << two;
    // Here the line is cut in the middle. The part before code 26 still counts as a line, so the
    // second test is q2, without "rest" and "more".
    QTest::newRow("code 26 inside a line") << QByteArray("q1\na1\n\nq2\x1a"
                                                         "rest\nmore\n")
                                           << two;
    QTest::newRow("code 26 first") << QByteArray("\x1aq1\n") << Tests{};
    // Only a line with nothing in it but CRs is empty. Spaces and tabs are content: they are kept
    // as a line of the test and do not separate.
    QTest::newRow("line of three spaces keeps a test together")
        << QByteArray("q1\n   \na1\n\nq2") << Tests{{"q1", "   ", "a1"}, {"q2"}};
    QTest::newRow("line of a tab keeps a test together")
        << QByteArray("q1\n\t\na1\n\nq2") << Tests{{"q1", "\t", "a1"}, {"q2"}};
    QTest::newRow("no empty lines: one test") << QByteArray("a\nb\nc") << Tests{{"a", "b", "c"}};
    QTest::newRow("empty lines only: no test") << QByteArray("\n\r\n\n") << Tests{};
    // No bytes at all is a valid text with no tests, not a load error, because tests() requires
    // the load to succeed for each row.
    QTest::newRow("empty file") << QByteArray() << Tests{};
    QTest::newRow("three empty lines between two tests") << QByteArray("q1\na1\n\n\n\nq2\n") << two;
    QTest::newRow("leading and trailing empty lines")
        << QByteArray("\n\r\n\nq1\na1\n\nq2\n\n\n\n") << two;
    // The bytes are spelled out, so the row checks the decoding itself and does not lean on an
    // encoder: \xb8\xe6, for instance, has to come out as "ёж".
    QTest::newRow("Windows-1251 Cyrillic bytes")
        << QByteArray("\xc2\xee\xef\xf0\xee\xf1 \xb8\xe6\n\xe0) \xc4\xe0\n")
        << Tests{{QStringLiteral("Вопрос ёж"), QStringLiteral("а) Да")}};
}

void TestReader::tests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Tests, expected);

    const auto text = loaded(bytes);
    QVERIFY(text);
    // The count comes first because testsByNumber() relies on it. A wrong count then fails here
    // with two plain numbers instead of two lists of different length.
    QCOMPARE(CountTests(*text), qint64(expected.size()));
    QCOMPARE(testsByNumber(*text), expected);
    QCOMPARE(testsByCursor(*text), expected);
}

void TestReader::utf8Tests()
{
    // Holds characters of two, three and four bytes, an emoji outside the 16-bit range among them,
    // so a decoder that stops at Cyrillic would be noticed.
    const QString source = QStringLiteral("Вопрос 😀 ёж\r\nа) Да\r\rда\n\n\n中文 Ω\n");
    // The lone CRs between the two Cyrillic words are dropped like any other.
    const Tests expected = {{QStringLiteral("Вопрос 😀 ёж"), QStringLiteral("а) Дада")},
                            {QStringLiteral("中文 Ω")}};

    // The second pass gives a null name, and the text still has to be taken as UTF-8. Checking the
    // kind first keeps a wrong choice of encoding apart from a wrong split.
    for (const QString &name : {QStringLiteral("UTF-8"), QString()}) {
        const auto text = loaded(source.toUtf8(), name);
        QVERIFY(text);
        QCOMPARE(text->encoding().kind(), TextEncoding::Kind::Utf8);
        QCOMPARE(CountTests(*text), qint64(2));
        QCOMPARE(testsByNumber(*text), expected);
        QCOMPARE(testsByCursor(*text), expected);
    }
}

// A number outside the tests gives whatever follows the last empty line. If the file ends without
// an empty line, that is the last test, so number 3 of two tests gives the second one. If an empty
// line closes the file, nothing follows it and the block is empty. Zero and negative numbers act
// the same way.
void TestReader::readBeyondTheTests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("expected");

    // The four texts differ only in their ending. One LF after a2 merely ends that line, a second
    // one makes the empty line that closes the test, and two spaces instead of it are one more
    // line of content.
    const QByteArray open("q1\na1\n\nq2\na2");
    const QByteArray openWithLf("q1\na1\n\nq2\na2\n");
    const QByteArray closed("q1\na1\n\nq2\na2\n\n");
    const QByteArray closedBySpaces("q1\na1\n\nq2\na2\n  ");
    // The one value for which both n - 1 and -n overflow, so it shows whether the number is used
    // in arithmetic before its range is known.
    const qint64 smallest = std::numeric_limits<qint64>::min();

    // The lines of a block are joined by CR LF whatever the file uses, here LF, and nothing
    // follows the last line.
    QTest::newRow("first") << closed << qint64(1) << "q1\r\na1";
    QTest::newRow("second") << closed << qint64(2) << "q2\r\na2";
    QTest::newRow("one past, no final empty line") << open << qint64(3) << "q2\r\na2";
    QTest::newRow("far past, no final empty line") << open << qint64(1000) << "q2\r\na2";
    QTest::newRow("one past, final LF is no empty line") << openWithLf << qint64(3) << "q2\r\na2";
    QTest::newRow("one past, final empty line") << closed << qint64(3) << "";
    QTest::newRow("far past, final empty line") << closed << qint64(1000) << "";
    QTest::newRow("one past, final line of spaces")
        << closedBySpaces << qint64(3) << "q2\r\na2\r\n  ";
    QTest::newRow("zero, no final empty line") << open << qint64(0) << "q2\r\na2";
    QTest::newRow("negative, no final empty line") << open << qint64(-1) << "q2\r\na2";
    QTest::newRow("most negative, no final empty line") << open << smallest << "q2\r\na2";
    QTest::newRow("zero, final empty line") << closed << qint64(0) << "";
    QTest::newRow("negative, final empty line") << closed << qint64(-5) << "";
    QTest::newRow("most negative, final empty line") << closed << smallest << "";
    QTest::newRow("empty file") << QByteArray() << qint64(1) << "";
    QTest::newRow("empty file, zero") << QByteArray() << qint64(0) << "";
    // The empty lines at the start form no test of their own, so the first line with content
    // belongs to number 1.
    QTest::newRow("one test, its number") << QByteArray("\n\nonly\n\n") << qint64(1) << "only";
}

void TestReader::readBeyondTheTests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, n);
    QFETCH(QString, expected);

    const auto text = loaded(bytes);
    QVERIFY(text);
    QCOMPARE(ReadTestBlock(*text, n), expected);
}

// splitTestBlock undoes the joining that ReadTestBlock does, so only the pair CR LF may split.
void TestReader::splitBlock_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("expected");

    // A plain QString::split would give a list with one empty string here. An empty block has to
    // give no lines, or it would look like a test with an empty line.
    QTest::newRow("empty text: no lines") << QString() << QStringList{};
    QTest::newRow("one line") << "q" << QStringList{"q"};
    QTest::newRow("CR LF pairs split") << "q\r\na\r\nb" << QStringList{"q", "a", "b"};
    QTest::newRow("lone LF and CR stay") << "q\na\rb" << QStringList{"q\na\rb"};
    QTest::newRow("spaces kept") << " q \r\n  " << QStringList{" q ", "  "};
}

void TestReader::splitBlock()
{
    QFETCH(QString, block);
    QFETCH(QStringList, expected);
    QCOMPARE(splitTestBlock(block), expected);
}

// The calls that take a file name report no error: they give 0 tests and an empty block. The
// reason is to be had only from TestText::load, so both ways are checked on the same path.
void TestReader::fileNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The directory is new and nothing has been written to it, so this path is certain not to
    // exist.
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    QCOMPARE(CountTests(missing), qint64(0));
    QCOMPARE(ReadTestBlock(missing, 1), QString());
    const auto notFound = TestText::load(missing);
    QVERIFY(!notFound.hasValue());
    QCOMPARE(notFound.error().error, TestText::LoadError::CannotOpen);
    // The message has to show the path with the separators of the platform, hence the conversion
    // before the comparison.
    QVERIFY2(notFound.error().message.contains(QDir::toNativeSeparators(missing)),
             qPrintable(notFound.error().message));

    // A directory exists but holds no text, and it has to be told apart from a missing file by its
    // own error code.
    QCOMPARE(CountTests(dir.path()), qint64(0));
    QCOMPARE(ReadTestBlock(dir.path(), 1), QString());
    const auto folder = TestText::load(dir.path());
    QVERIFY(!folder.hasValue());
    QCOMPARE(folder.error().error, TestText::LoadError::IsDirectory);
    QVERIFY2(folder.error().message.contains(QDir::toNativeSeparators(dir.path())),
             qPrintable(folder.error().message));

    // A real file: the same answers as on its bytes.
    const QString path = dir.filePath(QStringLiteral("tests.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Windows-1251 bytes, and the calls below name no encoding, so the reader has to settle on it
    // alone. The file ends without an empty line, which is why number 3 gives the second test
    // further down.
    file.write(
        "\xc2\xee\xef\xf0\xee\xf1 1\r\n\xe0) \xc4\xe0\r\n\r\n\xc2\xee\xef\xf0\xee\xf1 2\r\n");
    // QFile buffers what it writes. Without closing first, the reads by name could find the file
    // still empty.
    file.close();
    QCOMPARE(CountTests(path), qint64(2));
    QCOMPARE(ReadTestBlock(path, 1), QStringLiteral("Вопрос 1\r\nа) Да"));
    QCOMPARE(ReadTestBlock(path, 3), QStringLiteral("Вопрос 2"));
}

// QByteArrayLiteral takes its length from the literal, so the zero byte stays in the data. A
// QByteArray made from a plain char pointer would end at it, and there would be nothing to refuse.
void TestReader::refusesNul_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("line");

    QTest::newRow("first line") << QByteArrayLiteral("q\0") << Windows1251 << 1;
    QTest::newRow("fourth line, LF") << QByteArrayLiteral("q1\na1\n\nq\0 2\n") << Windows1251 << 4;
    QTest::newRow("third line, CR LF")
        << QByteArrayLiteral("q1\r\na1\r\n\0\r\n") << Windows1251 << 3;
    QTest::newRow("lone CR does not count a line")
        << QByteArrayLiteral("q\r1\ra\0") << Windows1251 << 1;
    QTest::newRow("UTF-8") << QByteArrayLiteral("\xd0\x92\n\xd0\x92\0") << QStringLiteral("UTF-8")
                           << 2;
}

void TestReader::refusesNul()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(int, line);

    // The last argument is only the name to show in the message. No file is opened, since the text
    // comes from the bytes.
    const auto r = TestText::fromBytes(bytes, encoding, QStringLiteral("tests.txt"));
    QVERIFY(!r.hasValue());
    QCOMPARE(r.error().error, TestText::LoadError::NotText);
    QVERIFY2(r.error().message.contains(QStringLiteral("tests.txt")),
             qPrintable(r.error().message));
    // The number counts from 1, and the message is Russian: the row for the fourth line looks for
    // "строке 4". A change to that wording has to be made here as well.
    QVERIFY2(r.error().message.contains(QStringLiteral("строке %1").arg(line)),
             qPrintable(r.error().message));
}

// No expected result is given, as the two ways of reading are compared with each other. The source
// is characters rather than bytes because the test encodes it twice, so new rows should keep to
// characters that Windows-1251 has too. lineIndexMatchesCursor_data() takes over these rows with
// their column.
void TestReader::cursorMatchesReadTestBlock_data()
{
    QTest::addColumn<QString>("source");

    QTest::newRow("two tests about capitals and planets")
        << QStringLiteral("1. What is the capital of France\n"
                          "a) Paris\nb) Rome\n\n"
                          "2. Largest planet of the solar system\n"
                          "a) Jupiter\nb) Mars +\nc) Venus\n");
    QTest::newRow("CRs everywhere") << QStringLiteral("\r\r\n\rq\r1\r\r\n\r\n\r\r\r\n  \r\n"
                                                      "q2\ra\r\n\r\nq3\r");
    QTest::newRow("after code 26") << QStringLiteral("q1\n\nq2\n\x1a\n\nq3\n");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("awkward file %1").arg(seed)))
            << awkwardText(seed, 60);
}

void TestReader::cursorMatchesReadTestBlock()
{
    QFETCH(QString, source);

    for (const char *encoding : {"windows-1251", "UTF-8"}) {
        const auto text = loaded(encoded(source, encoding), QString::fromLatin1(encoding));
        QVERIFY(text);
        const Tests byCursor = testsByCursor(*text);
        QCOMPARE(qint64(byCursor.size()), CountTests(*text));
        QCOMPARE(byCursor, testsByNumber(*text));
        // The file rules by themselves: no line of a test is empty or holds a line end.
        for (const QStringList &test : byCursor) {
            // Two readers with the same mistake would still agree, so these checks do not depend
            // on the comparison above.
            for (const QString &line : test) {
                QVERIFY(!line.isEmpty());
                QVERIFY(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
            }
        }
    }
}

void TestReader::lineIndexMatchesCursor_data()
{
    // Adds the column as well as its rows, so it has to come before the rows below.
    cursorMatchesReadTestBlock_data();
    QTest::newRow("no line end at the end") << QStringLiteral("a\nbb\nccc");
    QTest::newRow("the longest line last") << QStringLiteral("a\nbb\n\ncccc\n");
    QTest::newRow("empty") << QString();
    QString many;
    for (int i = 0; i < 300; ++i)
        many += QString(i % 37, QChar(0x44F)) + QLatin1String(i % 5 == 0 ? "\r\n" : "\n");
    QTest::newRow("hundreds of lines, between and on every sixteenth") << many;
}

void TestReader::lineIndexMatchesCursor()
{
    QFETCH(QString, source);
    const QByteArray text = source.toUtf8();
    std::vector<qsizetype> starts;
    // Both stay at -1 for an empty text, so longestLine() has to give -1 when there are no lines.
    qsizetype longest = -1, most = -1;
    LineCursor cursor(text);
    for (TextLine line; cursor.next(line);)
        starts.push_back(line.begin);
    for (size_t i = 0; i < starts.size(); ++i) {
        // The length includes the line end, since it runs to the start of the next line, or to the
        // end of the text for the last one.
        const qsizetype bytes = (i + 1 < starts.size() ? starts[i + 1] : text.size()) - starts[i];
        if (bytes > most) {
            most = bytes;
            longest = qsizetype(i);
        }
    }
    // In one part, and in two as a large text is.
    for (qsizetype twoParts : {LineIndex::TwoPartMinimum, qsizetype(1)}) {
        const LineIndex index = LineIndex::of(text, twoParts);
        QCOMPARE(index.lineCount(), qsizetype(starts.size()));
        for (size_t i = 0; i < starts.size(); ++i) {
            QCOMPARE(index.start(text, qsizetype(i)), starts[i]);
            // For the last line the right side asks for the start of line lineCount(), one past
            // the end. That has to be the size of the text, which is checked by itself below, also
            // for a text without lines.
            QCOMPARE(index.nextStart(text, starts[i]), index.start(text, qsizetype(i) + 1));
        }
        QCOMPARE(index.start(text, index.lineCount()), text.size());
        QCOMPARE(index.longestLine(), longest);
    }
}

void TestReader::cursorMatchesByteWalk_data()
{
    QTest::addColumn<QByteArray>("text");
    for (quint32 seed = 1; seed <= 4; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("awkward file %1").arg(seed)))
            << awkwardText(seed, 200).toUtf8();
    // Lines of every length up to three blocks of 64 bytes, CRs anywhere in them and at their
    // ends, so that breaks fall on every place of a block.
    QRandomGenerator rng(64);
    for (int round = 0; round < 4; ++round) {
        QByteArray text;
        for (int line = 0; line < 400; ++line) {
            // Lengths run from 0 to 199, so empty lines occur as well as lines longer than three
            // blocks.
            QByteArray l(int(rng.bounded(200)), 'x');
            for (char &c : l) {
                if (rng.bounded(40) == 0)
                    c = '\r';
            }
            const char *ends[] = {"\n", "\r\n", "\r\r\n", ""};
            // Only the last of the 400 lines may draw the fourth ending, which is none at all.
            // Anywhere else it would merge two lines.
            text += l + ends[rng.bounded(line + 1 == 400 ? 4 : 3)];
        }
        QTest::newRow(qPrintable(QStringLiteral("long lines %1").arg(round))) << text;
    }
}

// The cursor's lines against a walk over the text a byte at a time.
void TestReader::cursorMatchesByteWalk()
{
    QFETCH(QByteArray, text);
    std::vector<TextLine> expected;
    for (qsizetype pos = 0; pos < text.size();) {
        // Starts as a line that runs to the end of the text, which stands if the walk below meets
        // no line end.
        TextLine line{pos, text.size(), false};
        qsizetype next = text.size();
        for (qsizetype i = pos; i < text.size(); ++i) {
            if (text[i] == '\n') {
                line.end = i;
                next = i + 1;
                break;
            }
            if (text[i] != '\r')
                continue;
            // A CR ends the line only right before LF or as the last byte. In "a\r\r\n" the CR at
            // 1 is a lone one, the CR at 2 ends the line, and the next line starts at 4.
            if (i + 1 == text.size() || text[i + 1] == '\n') {
                line.end = i;
                // For a CR as the last byte, i + 2 would lie one past the end of the text, so it
                // is held to the size.
                next = std::min(i + 2, text.size());
                break;
            }
            line.loneCr = true;
        }
        expected.push_back(line);
        pos = next;
    }
    LineCursor cursor(text);
    size_t n = 0;
    for (TextLine line; cursor.next(line); ++n) {
        // Has to come before the lines below index the list, in case the cursor gives more lines
        // than the walk. The comparison after the loop catches one that gives fewer.
        QVERIFY(n < expected.size());
        QCOMPARE(line.begin, expected[n].begin);
        QCOMPARE(line.end, expected[n].end);
        QCOMPARE(line.loneCr, expected[n].loneCr);
    }
    QCOMPARE(n, expected.size());
}

void TestReader::mappedFileThatShrinks_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("read as it stands (UTF-8)") << QStringLiteral("UTF-8");
    QTest::newRow("read through the mapping once (Windows-1251)") << Windows1251;
}

// A mapped file cut short while its text is in use: the pages that went read as zeros instead
// of ending the process, and the change is noted.
void TestReader::mappedFileThatShrinks()
{
    QFETCH(QString, encoding);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tests.txt"));
    QByteArray bytes;
    // The shift binds tighter than the comparison, so this fills up to 1 MiB. At 20 bytes a copy
    // that takes 52429 copies, or 1048580 bytes, which spans many pages. All of it is ASCII and
    // thus the same in both encodings.
    while (bytes.size() < 1 << 20)
        bytes += "Question\na) answer\n\n";
    QVERIFY(writeAll(path, bytes));
    TestText::LoadOptions options;
    options.encoding = encoding;
    options.map = true;
    TestText::LoadResult loaded = TestText::load(path, options);
    QVERIFY(loaded.hasValue());
    // The text must be loaded before the cut, so that the mapping covers pages the file no longer
    // has. Touching such a page normally raises SIGBUS.
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), 100), 0);
    qint64 newlines = 0;
    // Reads every byte, so every page that lost its part of the file is touched. The 100 bytes
    // left hold five copies with 15 newlines, which keeps the count above zero.
    for (const char c : loaded->internal())
        newlines += c == '\n';
    QVERIFY(newlines > 0);
    // Only a text that is the file's own bytes is read through the mapping after the cut. A
    // converted text was finished before it, so no change needs to be noted.
    if (loaded->encoding().internalIsFile())
        QVERIFY(MappingGuard::anyChanged());
}

// Makes a main without an application object, so a test added here cannot count on an event loop.
QTEST_APPLESS_MAIN(TestReader)
#include "tst_reader.moc"

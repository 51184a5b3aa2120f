/*
 * Checks that converting a test file window by window gives what loading it whole gives. The
 * helpers make up a large file in a chosen encoding, and loadAndConvert supplies the result to
 * compare with. sameAsLoaded runs both ways over one file and compares encoding, replaced bytes,
 * line numbers, rows and skipped tests. The other two tests expect convertInWindows to return no
 * value, which leaves the file to the loaded run. The tests write to one path in m_dir, so a file
 * has to be converted before the next is written.
 */
#include "engine/Conversion.h"
#include "engine/TestText.h"
#include "engine/WindowedRun.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brevaro;

namespace {

// Small windows, so that a few megabytes of tests take many of them and a test a few kilobytes
// long outgrows one. The start still holds the lines a code page is told by.
WindowSizes smallWindows()
{
    WindowSizes sizes;
    sizes.minimumFile = 1;
    sizes.start = 1024 * 1024;
    sizes.window = 4 * 1024;
    sizes.largestWindow = 64 * 1024;
    return sizes;
}

// Tests of Russian words, one string each: a question, then three answers, the second marked.
QStringList tests(int count, int seed = 1)
{
    static const QStringList words = {
        QStringLiteral("какой"),   QStringLiteral("город"),   QStringLiteral("является"),
        QStringLiteral("столица"), QStringLiteral("России"),  QStringLiteral("сколько"),
        QStringLiteral("лет"),     QStringLiteral("длилась"), QStringLiteral("война"),
        QStringLiteral("кто"),     QStringLiteral("написал"), QStringLiteral("роман"),
        QStringLiteral("ёлка"),    QStringLiteral("щука"),    QStringLiteral("жёлудь"),
        QStringLiteral("Москва"),  QStringLiteral("Пётр"),    QStringLiteral("объём")};
    quint32 state = quint32(seed);
    const auto word = [&] {
        state = state * 1664525u + 1013904223u;
        // The low eight bits of such a generator repeat with short periods, so they are shifted
        // out before the remainder is taken. From seed 1 the first state is 1015568748, shifted
        // 3967065, and the remainder by 18 is 9, the word кто.
        return words[int((state >> 8) % quint32(words.size()))];
    };
    QStringList out;
    for (int t = 1; t <= count; ++t) {
        // The number goes in by a call of its own, then one arg fills %2 to %5 together. C++
        // leaves the order of the four word calls open, so compilers may place the words
        // differently; both runs read the same file, so nothing depends on it.
        QString test =
            QStringLiteral("%1. %2 %3 %4 %5?\n").arg(t).arg(word(), word(), word(), word());
        for (int a = 0; a < 3; ++a)
            test += QStringLiteral("%1 %2 %3%4\n").arg(word(), word(), word(), a == 1 ? "+" : "");
        out << test;
    }
    return out;
}

QByteArray joined(const QStringList &tests, const char *encoding)
{
    // A test already ends in a line end, so the one that join adds makes the empty line between
    // two tests. After the last test there is none.
    return encoded(tests.join(u'\n'), encoding);
}

struct Loaded
{
    QString encoding;
    qint64 replaced = 0;
    qint64 firstReplacedLine = 0;
    qint64 endMarkLine = 0;
    ConversionResult result;
};

Loaded loadAndConvert(const QString &path, const QString &encoding,
                      const ConversionSettings &settings, bool skipFaulty)
{
    TestText::LoadOptions load;
    load.encoding = encoding;
    TestText::LoadResult text = TestText::load(path, load);
    // QVERIFY leaves by a plain return, which a function with a result cannot use, so a file that
    // cannot be loaded ends the program.
    if (!text)
        qFatal("%s", qPrintable(text.error().message));
    RunOptions run = inTwoParts(1);
    run.skipFaulty = skipFaulty;
    // The values must follow the order of the fields: three of them are plain numbers, and a swap
    // would compile and be compared wrongly.
    return {text->encoding().name(), text->replacedCount(), text->firstReplacedLine(),
            text->endMarkLine(), ConvertTests(*text, settings, run)};
}

} // namespace

class TestWindowedRun : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("tests.txt"));
        if (!writeAll(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void sameAsLoaded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("skipFaulty");

        const QStringList many = tests(12000);
        QTest::newRow("utf-8") << joined(many, "UTF-8") << QString() << 0 << false;
        QTest::newRow("windows-1251") << joined(many, "windows-1251") << QString() << 0 << false;
        QTest::newRow("koi8-r") << joined(many, "KOI8-R") << QString() << 0 << false;
        QTest::newRow("ibm866") << joined(many, "IBM866") << QString() << 0 << false;
        QTest::newRow("windows-1251 named")
            << joined(many, "windows-1251") << QStringLiteral("windows-1251") << 0 << false;
        QTest::newRow("marked template") << joined(many, "UTF-8") << QString() << 1 << false;

        QByteArray crlf = joined(many, "UTF-8");
        // All line ends become CR LF first. The next replacement then finds the question lines,
        // the ones that end in ?, and gives just those a second CR.
        crlf.replace("\n", "\r\n");
        crlf.replace("?\r\n", "?\r\r\n"); // a lone CR before the line end is dropped
        QTest::newRow("CR LF and lone CRs") << crlf << QString() << 0 << false;

        // A few bad bytes in both halves: counted, the first line named, the rows the same.
        QByteArray bad = joined(many, "UTF-8");
        // The three offsets are worked out from the unchanged size, before the first insertion.
        // indexOf then moves on to a space, so \xFF, which no UTF-8 sequence contains, lands
        // between characters and spoils no letter.
        for (const qsizetype at : {bad.size() / 5, bad.size() / 2 + 999, bad.size() - 5000})
            bad.insert(bad.indexOf(' ', at), "\xFF");
        QTest::newRow("utf-8 with bad bytes") << bad << QString() << 0 << false;
        QTest::newRow("utf-8 named, bad bytes") << bad << QStringLiteral("UTF-8") << 0 << false;
        QByteArray badInSecond = joined(many, "UTF-8");
        badInSecond.insert(badInSecond.indexOf(' ', badInSecond.size() * 3 / 4), "\xC0");
        QTest::newRow("utf-8, a bad byte in the second half")
            << badInSecond << QString() << 0 << false;

        // Nothing after the end-of-file mark is read, in either half. The mark stands between
        // tests: a test it cuts short would stop the run.
        const auto markAt = [](QByteArray bytes, qsizetype near) {
            // Finds the end of a test at or after near and puts the mark at the start of the empty
            // line: c\n\nd becomes c\n\x1A\nd. bytes is a copy, so the caller's array stays
            // unchanged for the next row.
            return bytes.insert(bytes.indexOf("\n\n", near) + 1, "\x1A");
        };
        const QByteArray cp1251 = joined(many, "windows-1251");
        QTest::newRow("end mark in the first half")
            << markAt(cp1251, cp1251.size() / 3) << QString() << 0 << false;
        const QByteArray utf8 = joined(many, "UTF-8");
        QTest::newRow("end mark in the second half")
            << markAt(utf8, utf8.size() * 2 / 3) << QString() << 0 << false;
        // Bad bytes only past the mark are not counted, as in a loaded text.
        QByteArray badPastMark = markAt(utf8, utf8.size() / 3);
        badPastMark.insert(badPastMark.size() - 100, "\xFF");
        QTest::newRow("bad byte past the end mark") << badPastMark << QString() << 0 << false;
        // A mark with only line ends after it leaves nothing unread: no line to report.
        QTest::newRow("end mark at the very end") << cp1251 + "\x1A\r\n" << QString() << 0 << false;
        // The added line ends are twice as long as the text, so text and mark lie in the first
        // third and the second half is line ends alone.
        QTest::newRow("end mark in the first half, only empty lines after it")
            << cp1251 + "\x1A" + QByteArray(cp1251.size() * 2, '\n') << QString() << 0 << false;

        QStringList longTest = many;
        // A copy ends in a line end and adds no empty line, so the 400 copies are one test, and a
        // window of 4 KB has to grow to take it.
        longTest[7000] = longTest[7000].repeated(400); // about 30 KB without an empty line
        QTest::newRow("a test longer than a window")
            << joined(longTest, "UTF-8") << QString() << 0 << false;

        // Tests of one line have no answer line: left out, numbered and placed in both halves.
        QStringList faulty = many;
        // Keeps the question and its line end. Indexes count from 0, so these are tests 11, 4001,
        // 9001 and 12000; the last closes the file with no empty line after it.
        for (const int t : {10, 4000, 9000, 11999})
            faulty[t] = faulty[t].first(faulty[t].indexOf(u'\n') + 1);
        QTest::newRow("faulty tests skipped") << joined(faulty, "UTF-8") << QString() << 0 << true;
        QTest::newRow("faulty tests skipped, windows-1251")
            << joined(faulty, "windows-1251") << QString() << 0 << true;
    }

    void sameAsLoaded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(int, format);
        QFETCH(bool, skipFaulty);
        const QString path = write(bytes);
        ConversionSettings settings;
        settings.Format = format;

        const std::optional<WindowedRun> run =
            convertInWindows(path, encoding, settings, skipFaulty, smallWindows());
        QVERIFY(run);
        const Loaded loaded = loadAndConvert(path, encoding, settings, skipFaulty);
        QCOMPARE(run->encoding.name(), loaded.encoding);
        QCOMPARE(run->replaced, loaded.replaced);
        QCOMPARE(run->firstReplacedLine, loaded.firstReplacedLine);
        QCOMPARE(run->endMarkLine, loaded.endMarkLine);
        QCOMPARE(run->result.status, loaded.result.status);
        QCOMPARE(run->result.testCount, loaded.result.testCount);
        QCOMPARE(run->result.rows.size(), loaded.result.rows.size());
        QVERIFY(run->result.rows.toFileBytes() == loaded.result.rows.toFileBytes());
        // The loop indexes both lists by i, so their sizes must agree first; QCOMPARE leaves the
        // function when they differ.
        QCOMPARE(run->result.skipped.size(), loaded.result.skipped.size());
        for (size_t i = 0; i < run->result.skipped.size(); ++i) {
            QCOMPARE(run->result.skipped[i].test, loaded.result.skipped[i].test);
            QCOMPARE(run->result.skipped[i].line, loaded.result.skipped[i].line);
            QCOMPARE(run->result.skipped[i].reason, loaded.result.skipped[i].reason);
        }
    }

    // Files that the loaded run must read: it says what is wrong with them and where, or reads
    // the encoding from the whole file.
    void leavesToTheLoadedRun_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");

        const QStringList many = tests(12000);
        QByteArray nul = joined(many, "UTF-8");
        nul.insert(nul.size() * 3 / 4, '\0');
        QTest::newRow("zero byte in the second half") << nul << QString();
        QByteArray nulPastMark = joined(many, "windows-1251");
        nulPastMark.insert(nulPastMark.size() / 4, "\x1A");
        // For 1200000 bytes the mark is at 300000 and the zero byte at 400000. Unlike a bad byte
        // past the mark, a zero byte there still turns the file away.
        nulPastMark.insert(nulPastMark.size() / 3, '\0');
        QTest::newRow("zero byte past the end mark") << nulPastMark << QString();

        QStringList tooLong = many;
        tooLong[3000] = tooLong[3000].repeated(1000); // about 80 KB without an empty line
        QTest::newRow("a test longer than the largest window")
            << joined(tooLong, "UTF-8") << QString();

        QStringList faulty = many;
        // sameAsLoaded accepts such tests with skipFaulty set. Here it is false, so the first one
        // has to end the run.
        faulty[9000] = faulty[9000].first(faulty[9000].indexOf(u'\n') + 1);
        QTest::newRow("a faulty test stops the run") << joined(faulty, "UTF-8") << QString();

        // The start reads as UTF-8, the whole file does not.
        const QStringList head = many.first(8000); // more than the start
        const QStringList rest = many.sliced(8000);
        // head ends in a line end, so the '\n' added here gives the empty line that join would
        // have put there, and no test mixes the two encodings.
        QTest::newRow("utf-8 start, windows-1251 after")
            << joined(head, "UTF-8") + '\n' + joined(rest, "windows-1251") << QString();
        // 80000 times 18 bytes are 1440000, more than the 1048576 of the start, so the start is
        // ASCII alone and does not tell the code page that follows.
        QTest::newRow("ascii start")
            << QByteArray("question?\nanswer\n\n").repeated(80000) + joined(many, "KOI8-R")
            << QString();
        QTest::newRow("byte-order mark") << encoded(many.join(u'\n'), "UTF-8", true) << QString();
        QTest::newRow("utf-16") << encoded(many.join(u'\n'), "UTF-16LE")
                                << QStringLiteral("UTF-16");
        QTest::newRow("unknown encoding") << joined(many, "UTF-8") << QStringLiteral("no-such");
    }

    void leavesToTheLoadedRun()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        const QString path = write(bytes);
        QVERIFY(!convertInWindows(path, encoding, ConversionSettings(), false, smallWindows()));
    }

    void leavesSmallAndOtherFilesToTheLoadedRun()
    {
        const QString path = write(joined(tests(100), "UTF-8"));
        WindowSizes sizes = smallWindows();
        sizes.minimumFile = QFileInfo(path).size() + 1;
        QVERIFY(!convertInWindows(path, {}, ConversionSettings(), false, sizes));
        // A directory, and after it a missing file, must give an empty result as well.
        QVERIFY(!convertInWindows(m_dir.path(), {}, ConversionSettings(), false, smallWindows()));
        QVERIFY(!convertInWindows(m_dir.filePath(QStringLiteral("none.txt")), {},
                                  ConversionSettings(), false, smallWindows()));
    }
};

// No window is opened, so a core application is enough and no display is needed. The class is
// declared in a .cpp file, which is why its .moc has to be included after it.
QTEST_GUILESS_MAIN(TestWindowedRun)
#include "tst_windowedrun.moc"

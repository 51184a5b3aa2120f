// Inputs a person may hand to Brevaro by mistake or from a damaged disk: each
// is refused with a message or converted sensibly, nothing hangs or crashes,
// and no file the person had is damaged.

#include "engine/Conversion.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "TestSupport.h"

#include <climits>

using namespace brevaro;

// Lets the enum serve as a column type in settingsAtTheLimits_data(). The macro specialises a Qt
// template, so it must stand outside any other namespace.
Q_DECLARE_METATYPE(brevaro::ConversionResult::Status)
Q_DECLARE_METATYPE(brevaro::StopReason)

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The array starts
// uninitialised because the loop overwrites every byte.
QByteArray randomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

QByteArray longLine()
{
    // 100 MB of words on one line, the sign near its end.
    QByteArray line;
    // Reserving the full size first avoids regrowing a buffer of this size again and again; the
    // extra 16 bytes leave room for the sign and the line end.
    line.reserve(100 * 1024 * 1024 + 16);
    while (line.size() < 100 * 1024 * 1024)
        line.append("word ");
    line.append("+\r\n");
    return line;
}

// A large bank (over 8 MB, so looked at in two halves and many steps) with one NUL at offset
// (counted from the end when negative), and the message that names its line.
std::pair<QByteArray, QString> bankWithNul(const char *encoding, qsizetype offset)
{
    QByteArray bank = encoded(QStringLiteral("1. Как называется столица России\r\n"
                                             "а) Москва\r\nб) Казань\r\n\r\n")
                                  .repeated(110000),
                              encoding);
    // A negative offset counts back from the end, so -1 is the last byte, the newline of the final
    // empty line.
    const qsizetype at = offset < 0 ? bank.size() + offset : offset;
    bank[at] = '\0';
    // Counts the newlines before the NUL and adds one, as lines are numbered from 1. The bank has
    // 110000 times 4 lines, so for offset -1 there are 439999 newlines before it and the line is
    // 440000. Counting bytes works because neither encoding used here has the newline byte inside
    // another character.
    const qint64 line = std::count(bank.cbegin(), bank.cbegin() + at, '\n') + 1;
    return {bank, QStringLiteral("строке %1").arg(line)};
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. Some tests call the engine in this process; those that need a memory or file-size
// limit, a stream or a file changing underneath start the command-line tool, so that a limit or a
// crash touches only the child.
class TestBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The column names must match the QFETCH() names in testFiles(). The message is a part of the
    // refusal text and matters only where loads is false; tests and rows matter only where it is
    // true.
    void testFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("tests");
        QTest::addColumn<QStringList>("rows");
        // Each row is converted with the first-answer template unless it says otherwise.
        QTest::addColumn<int>("format");
        QTest::newRow("empty file") << QByteArray() << QString() << true << QString() << qint64(0)
                                    << QStringList() << int(ConversionSettings::AnswerFirst);
        QTest::newRow("only empty lines")
            << QByteArray("\r\n\n\r\n\r\r\n") << QString() << true << QString() << qint64(0)
            << QStringList() << int(ConversionSettings::AnswerFirst);
        // Two million newlines are replaced pair by pair with CR LF, which leaves one million line
        // ends.
        QTest::newRow("a million empty lines")
            << QByteArray(2'000'000, '\n').replace("\n\n", "\r\n") << QString() << true << QString()
            << qint64(0) << QStringList() << int(ConversionSettings::AnswerFirst);
        QTest::newRow("binary file")
            << randomBytes(64 * 1024) << QString() << false << QStringLiteral("не текстовый")
            << qint64(0) << QStringList() << int(ConversionSettings::AnswerFirst);
        QTest::newRow("NUL bytes in a text")
            << QByteArray("1. q\r\na) x\r\n\r\n2. q\0\0\r\n", 22) << QString() << false
            << QStringLiteral("строке 4") << qint64(0) << QStringList()
            << int(ConversionSettings::AnswerFirst);
        // The offsets put the NUL near the start, past the middle, in the very last byte and close
        // to the end, so a check that skipped a part of the file would let one of them through.
        // The encoding column stays empty, which leaves the loader to find it out.
        for (const auto &[name, encoding, offset] :
             {std::tuple{"NUL early in a large UTF-8 bank", "UTF-8", qsizetype(300001)},
              std::tuple{"NUL in the second half of a large UTF-8 bank", "UTF-8",
                         qsizetype(7'000'003)},
              std::tuple{"NUL in the last byte of a large UTF-8 bank", "UTF-8", qsizetype(-1)},
              std::tuple{"NUL near the end of a large Windows-1251 bank", "windows-1251",
                         qsizetype(-100)}}) {
            const auto [bank, message] = bankWithNul(encoding, offset);
            QTest::newRow(name) << bank << QString() << false << message << qint64(0)
                                << QStringList() << int(ConversionSettings::AnswerFirst);
        }
        // The byte C3 announces a two-byte character, but 28 cannot continue one. C3 alone becomes
        // U+FFFD and the bracket after it survives, as the expected row shows; the file is still
        // converted.
        QTest::newRow("invalid UTF-8 in the middle")
            << QByteArray("1. \xD0\x92\xD0\xBE\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\n"
                          "a) \xC3\x28\xD0\x94\xD0\xB0\n")
            << QString() << true << QString() << qint64(1)
            << QStringList{QStringLiteral("1В=a) \uFFFD(Да ")}
            << int(ConversionSettings::AnswerFirst);
        // The mark and ten characters take 22 bytes, and the lone "y" is half a unit that must not
        // reach the row. The literal is split after the mark because the digit 1 would otherwise
        // be read as part of the hex escape.
        QTest::newRow("UTF-16 with an odd number of bytes")
            << QByteArray("\xFF\xFE"
                          "1\0.\0 \0q\0\n\0a\0)\0 \0x\0\n\0y",
                          23)
            << QString() << true << QString() << qint64(1)
            << QStringList{QStringLiteral("1Q=a) x ")} << int(ConversionSettings::AnswerFirst);
        // The line holds about 21 million words, yet the key must stop at seven letters and the
        // answer at six words. The sign stands at the very end, so the whole line has to be
        // searched for it.
        QTest::newRow("one line of 100 MB")
            << longLine() << QStringLiteral("windows-1251") << true << QString() << qint64(1)
            << QStringList{QStringLiteral("WWWWWWW=word word word word word word; ")}
            << int(ConversionSettings::AnswerMarked);
    }
    void testFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(bool, loads);
        QFETCH(QString, message);
        QFETCH(qint64, tests);
        QFETCH(QStringList, rows);
        QFETCH(int, format);
        const TestText::LoadResult r =
            TestText::fromBytes(std::move(bytes), encoding, QStringLiteral("bad.txt"));
        // A refused file has no text to go on with, so the row ends here once the message is seen
        // to name both the file and the expected detail.
        if (!loads) {
            QVERIFY(!r.hasValue());
            QCOMPARE(r.error().error, TestText::LoadError::NotText);
            QVERIFY2(r.error().message.contains(QStringLiteral("«bad.txt»")),
                     qPrintable(r.error().message));
            QVERIFY2(r.error().message.contains(message), qPrintable(r.error().message));
            return;
        }
        QVERIFY(r.hasValue());
        QCOMPARE(CountTests(*r), tests);
        ConversionSettings s;
        // With SY at 1 the answer is taken from its first character, so the expected rows keep the
        // label, as in "a) x".
        s.SY = 1;
        s.Format = format;
        const ConversionResult c = ConvertTests(*r, s);
        QCOMPARE(c.status, ConversionResult::Status::Done);
        QCOMPARE(c.rows.texts(), rows);
    }

    void missingFileAndFolder()
    {
        QTemporaryDir dir;
        TestText::LoadResult r = TestText::load(dir.filePath(QStringLiteral("gone.txt")));
        QCOMPARE(r.error().error, TestText::LoadError::CannotOpen);
        QVERIFY(r.error().message.contains(QStringLiteral("gone.txt")));
        // A folder must be told apart from a missing file by its own error code, and the message
        // shows its path with the platform's separators.
        r = TestText::load(dir.path());
        QCOMPARE(r.error().error, TestText::LoadError::IsDirectory);
        QVERIFY(r.error().message.contains(QDir::toNativeSeparators(dir.path())));
    }

    // Settings at the limits never wrap: each either converts or stops at the
    // first test with its reason.
    void settingsAtTheLimits_data()
    {
        QTest::addColumn<QString>("KB");
        QTest::addColumn<QString>("KS");
        QTest::addColumn<int>("KV");
        QTest::addColumn<int>("SY");
        QTest::addColumn<int>("Number");
        QTest::addColumn<ConversionResult::Status>("status");
        QTest::addColumn<StopReason>("reason");
        QTest::addColumn<QString>("firstRow");
        using S = ConversionResult::Status;
        const QString bigKB = QStringLiteral("2147483647");
        QTest::newRow("KB largest") << bigKB << QStringLiteral("5") << 1 << 4 << 1 << S::Done
                                    << StopReason::None << QStringLiteral("1WII=Paris ");
        // A letter limit below zero leaves the key empty but does not stop the run, so the row
        // begins with the equals sign.
        QTest::newRow("KB smallest")
            << QStringLiteral("-2147483648") << QStringLiteral("5") << 1 << 4 << 1 << S::Done
            << StopReason::None << QStringLiteral("=Paris ");
        QTest::newRow("KB too large")
            << QStringLiteral("99999999999") << QStringLiteral("5") << 1 << 4 << 1 << S::Stopped
            << StopReason::LetterLimitNotInteger << QString();
        QTest::newRow("KS largest") << QStringLiteral("7") << bigKB << 1 << 1 << 1 << S::Done
                                    << StopReason::None << QStringLiteral("1WII=a) Paris ");
        // A word limit below one still lets the first word through. With SY at 1 that word is the
        // label, hence "a) " alone.
        QTest::newRow("KS smallest")
            << QStringLiteral("7") << QStringLiteral("-2147483648") << 1 << 1 << 1 << S::Done
            << StopReason::None << QStringLiteral("1WII=a) ");
        QTest::newRow("KS too large")
            << QStringLiteral("7") << QStringLiteral("99999999999") << 1 << 4 << 1 << S::Stopped
            << StopReason::WordLimitNotInteger << QString();
        // With KV this large the leading number drops out of the key. The rows of a finished run
        // are sorted, so the second test's "N" comes first.
        QTest::newRow("KV largest")
            << QStringLiteral("7") << QStringLiteral("5") << INT_MAX << 4 << 1 << S::Done
            << StopReason::None << QStringLiteral("N=Rome ");
        QTest::newRow("KV smallest")
            << QStringLiteral("7") << QStringLiteral("5") << INT_MIN << 4 << 1 << S::Done
            << StopReason::None << QStringLiteral("1WII=Paris ");
        // A start beyond the end of the answer gives an empty answer, while the smallest value
        // below acts like 1 and keeps the label.
        QTest::newRow("SY largest") << QStringLiteral("7") << QStringLiteral("5") << 1 << INT_MAX
                                    << 1 << S::Done << StopReason::None << QStringLiteral("1WII=");
        QTest::newRow("SY smallest")
            << QStringLiteral("7") << QStringLiteral("5") << 1 << INT_MIN << 1 << S::Done
            << StopReason::None << QStringLiteral("1WII=a) Paris ");
        // Neither extreme of Number matches a line of the test, so both rows stop with
        // NoQuestionLine.
        QTest::newRow("Number largest")
            << QStringLiteral("7") << QStringLiteral("5") << 1 << 4 << INT_MAX << S::Stopped
            << StopReason::NoQuestionLine << QString();
        QTest::newRow("Number smallest")
            << QStringLiteral("7") << QStringLiteral("5") << 1 << 4 << INT_MIN << S::Stopped
            << StopReason::NoQuestionLine << QString();
    }
    void settingsAtTheLimits()
    {
        QFETCH(QString, KB);
        QFETCH(QString, KS);
        QFETCH(int, KV);
        QFETCH(int, SY);
        QFETCH(int, Number);
        QFETCH(ConversionResult::Status, status);
        QFETCH(StopReason, reason);
        QFETCH(QString, firstRow);
        const auto r = TestText::fromBytes("1 What is it\r\na) Paris\r\n\r\n2 Next\r\nb) Rome\r\n");
        QVERIFY(r.hasValue());
        ConversionSettings s;
        s.KB = KB;
        s.KS = KS;
        s.KV = KV;
        s.SY = SY;
        s.Number = Number;
        const ConversionResult c = ConvertTests(*r, s);
        QCOMPARE(c.status, status);
        QCOMPARE(c.reason, reason);
        // Both tests share the settings, so a bad one must show at test 1, before a row is made.
        // Otherwise both tests convert, and row 0 is the first in sorted order, not always that of
        // test 1.
        if (status == ConversionResult::Status::Stopped) {
            QCOMPARE(c.stoppedAtTest, 1);
            QCOMPARE(c.rows.size(), 0);
        } else {
            QCOMPARE(c.rows.size(), 2);
            QCOMPARE(c.rows.text(0), firstRow);
        }
    }

    void settingsFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A key read from the file, and a line of it that the save must keep.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("keptLine");
        // An empty key skips the value check, and an empty kept line is contained in anything, so
        // random bytes are tested only for reading back the same after a save.
        QTest::newRow("binary") << randomBytes(4096) << QString() << QString() << QByteArray();
        // The key comes after 3 MB of lines that are not settings, so loading has to reach the end
        // of the file to find it.
        QByteArray huge("[Options]\r\n");
        while (huge.size() < 3 * 1024 * 1024)
            huge.append("Comment line without an equals sign, kept as it is\r\n");
        huge.append("KB=3\r\n");
        QTest::newRow("huge") << huge << "KB"
                              << "3" << QByteArray("Comment line without an equals sign");
        // The value starts after the first equals sign, so "KS==4" gives "=4". The kept line is
        // checked with its newlines, to see that a name without a sign is neither completed nor
        // joined to its neighbours.
        QTest::newRow("lines without =")
            << QByteArray("[Options]\nFormat\nKB\n=\n==\nKS==4\n") << "KS"
            << "=4" << QByteArray("\nFormat\n");
    }
    // Loading takes what can be read and leaves the rest; saving keeps every
    // foreign line and the file reads back the same.
    void settingsFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, keptLine);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Settings.ini"));
        QVERIFY(writeAll(path, bytes));
        ConversionSettings s;
        LoadSettings(s, path);
        // Saves over the file just loaded, as the foreign lines can only be kept if the save
        // starts from what is there.
        const SaveResult saved = SaveSettings(s, path);
        QVERIFY2(saved.hasValue(), qPrintable(saved.error()));
        ConversionSettings again;
        LoadSettings(again, path);
        QCOMPARE(again, s);
        // The table names no keys but KB and KS, so any other name would be compared with KS; a
        // row for a new key needs a change here.
        if (!key.isEmpty())
            QCOMPARE(key == QLatin1String("KB") ? s.KB : s.KS, value);
        QVERIFY(readAll(path).contains(keptLine));
    }

    // Converting the same file again and again gives the same rows; the
    // sanitizer build checks that nothing leaks on the way.
    void repeatedConversions()
    {
        QByteArray text;
        for (int t = 0; t < 500; ++t)
            text += QByteArray::number(t) + ". Вопрос номер " + QByteArray::number(t) +
                    "\r\nа) ответ +\r\nб) другой\r\n\r\n";
        const auto r = TestText::fromBytes(text);
        QVERIFY(r.hasValue());
        const QStringList first = ConvertTests(*r, ConversionSettings()).rows.texts();
        QCOMPARE(first.size(), 500);
        // The loop compares only the number of rows; the full comparison after it would show a
        // change built up over the hundred runs.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(ConvertTests(*r, ConversionSettings()).rows.size(), 500);
        QCOMPARE(ConvertTests(*r, ConversionSettings()).rows.texts(), first);
    }

    // A write that fails part-way (the file-size limit is hit) leaves the
    // earlier output file whole and no temporary file behind.
    void outputWriteFailsPartWay()
    {
#ifndef BREVARO_HAS_FILE_SIZE_LIMIT
        QSKIP("needs a limit on the size of written files");
#else
        QTemporaryDir dir;
        QByteArray text;
        for (int t = 0; t < 2000; ++t)
            text += "Question number " + QByteArray::number(t) + "\r\na) answer\r\n\r\n";
        const QString input = dir.filePath(QStringLiteral("in.txt"));
        const QString output = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(writeAll(input, text));
        QVERIFY(writeAll(output, "earlier rows\r\n"));

        QProcess p;
        // The modifier runs in the child before the tool starts, so the 4096-byte limit binds the
        // tool and not this test, which has already written a larger input file.
        p.setChildProcessModifier([] { FileSizeLimit::applyHere(4096); });
        p.start(QStringLiteral(BREVARO_CONVERT), {QStringLiteral("-o"), output, input});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 4);
        // The message names the file and the system's reason.
        const QString message = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(message.contains(QStringLiteral("out.txt")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
        // The old rows must still be there byte for byte, which rules out a tool that truncates
        // the output before writing it.
        QCOMPARE(readAll(output), QByteArray("earlier rows\r\n"));
        // Hidden files are listed too, so that a leftover temporary file with a leading dot would
        // also fail the comparison.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("in.txt"), QStringLiteral("out.txt")}));
#endif
    }

#ifdef Q_OS_LINUX
    // Inputs that never end or are not text at all are refused as soon as the first block
    // shows it, within bounded memory; a stream that is text is read when its writer comes.
    void streamsAndDevices_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("stdinBytes"); // written without closing the pipe
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("/dev/zero")
            << "/dev/zero" << QByteArray() << 3 << QStringLiteral("не текстовый: в строке 1");
        QTest::newRow("/dev/urandom")
            << "/dev/urandom" << QByteArray() << 3 << QStringLiteral("не текстовый");
        // The length is explicit because the text starts with NULs: 3 of them and 35 characters
        // make 38.
        QTest::newRow("a stream that starts with NUL, still open")
            << "-" << QByteArray("\0\0\0 and the writer keeps the pipe open", 38) << 3
            << QStringLiteral("не текстовый");
    }
    void streamsAndDevices()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, stdinBytes);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QProcess p;
#if defined(BREVARO_HAS_FILE_SIZE_LIMIT) && !defined(BREVARO_SANITIZED)
        // Bounded memory: a run that read all of an endless device would hit this.
        p.setChildProcessModifier([] {
            // Address space is capped at 1 GB. Sanitizer builds are left out because they reserve
            // far more than that for their own bookkeeping.
            const rlimit limit{1024L * 1024 * 1024, 1024L * 1024 * 1024};
            setrlimit(RLIMIT_AS, &limit);
        });
#endif
        p.start(QStringLiteral(BREVARO_CONVERT), {input});
        QVERIFY(p.waitForStarted());
        // The write channel is not closed, so the child never sees an end of input and must decide
        // from these bytes alone.
        if (!stdinBytes.isEmpty())
            p.write(stdinBytes);
        // The time limit is part of the test: a tool that kept reading an endless input would
        // still be running after 20 seconds.
        QVERIFY2(p.waitForFinished(20000), "still reading");
        QCOMPARE(p.exitCode(), exitCode);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    void fifoInputIsReadWhenItsWriterComes()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("tests.fifo"));
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
        QProcess convert;
        convert.start(QStringLiteral(BREVARO_CONVERT), {fifo});
        QVERIFY(convert.waitForStarted());
        // Opening a FIFO for reading blocks until some process opens it for writing, so the tool
        // must still be running here.
        QVERIFY(!convert.waitForFinished(300)); // waits for a writer
        QFile writer(fifo);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write("1. q\na) yes\n");
        // Closing the only writer is what gives the tool its end of file; without it the wait
        // below would run out.
        writer.close();
        QVERIFY(convert.waitForFinished(20000));
        QCOMPARE(convert.exitCode(), 0);
        QCOMPARE(convert.readAllStandardOutput(), QByteArray("1Q=yes \r\n"));
    }

    // Running out of memory while loading or converting is a message and exit 3, never an
    // abort.
    void outOfMemoryIsAMessage()
    {
#if !defined(BREVARO_HAS_FILE_SIZE_LIMIT) || defined(BREVARO_SANITIZED)
        QSKIP("needs a limit on the memory of a process, which a sanitizer build cannot take");
#else
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("big.txt"));
        QByteArray text;
        // Makes a file of about 31 MB, so the limits below are roughly two, three and eight times
        // its size.
        for (int t = 0; t < 400000; ++t)
            text += "Question number " + QByteArray::number(t) +
                    " about something\r\na) the answer to it\r\nb) another one\r\n\r\n";
        QVERIFY(writeAll(input, text));
        // Too little to read the file, too little to convert it, enough. (Close to the edge, the
        // C library's allocator slows down badly when the limit stops its heap growing.)
        for (const rlim_t megabytes : {rlim_t(60), rlim_t(90), rlim_t(250)}) {
            QProcess p;
            p.setChildProcessModifier([megabytes] {
                // The shift turns megabytes into bytes: 60 becomes 62914560.
                const rlimit limit{megabytes << 20, megabytes << 20};
                setrlimit(RLIMIT_AS, &limit);
            });
            p.start(QStringLiteral(BREVARO_CONVERT),
                    {QStringLiteral("-o"), dir.filePath(QStringLiteral("out.txt")), input});
            QVERIFY(p.waitForFinished(60000));
            // An allocation failure that nobody caught would abort the process and show as a crash
            // here, whatever the exit code.
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QCOMPARE(p.exitCode(), megabytes < 250 ? 3 : 0);
            // The first letter is left out of the text so that the match does not depend on its
            // case.
            if (p.exitCode() == 3)
                QVERIFY2(err.contains(QStringLiteral("едостаточно памяти")), qPrintable(err));
        }
#endif
    }
#endif

#ifdef Q_OS_LINUX
    // A stream without end is read only while the memory lasts (here a limit of the process's
    // address space stands for a machine that is running short), then refused with a message.
    void endlessStreamStopsWhenMemoryRunsShort_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("feeder");
        // Naming the encoding matters: without it the zeros are refused in the first block, as in
        // streamsAndDevices(), and the reading would never get as far as the memory limit.
        QTest::newRow("/dev/zero as UTF-16LE")
            << QStringList{QStringLiteral("--encoding"), QStringLiteral("UTF-16LE"),
                           QStringLiteral("/dev/zero")}
            << QString();
        QTest::newRow("standard input fed by yes")
            << QStringList{QStringLiteral("-")} << QStringLiteral("yes");
    }
    void endlessStreamStopsWhenMemoryRunsShort()
    {
#if !defined(BREVARO_HAS_FILE_SIZE_LIMIT) || defined(BREVARO_SANITIZED)
        QSKIP("needs a limit on the memory of a process, which a sanitizer build cannot take");
#else
        QFETCH(QStringList, arguments);
        QFETCH(QString, feeder);
        QProcess feed, p;
        if (!feeder.isEmpty()) {
            // The pipe between the two has to be set up before either process starts. The limit
            // below is set on the converter only, not on the feeder.
            feed.setStandardOutputProcess(&p);
            feed.start(feeder, QStringList{});
        }
        p.setChildProcessModifier([] {
            const rlimit limit{rlim_t(600) << 20, rlim_t(600) << 20};
            setrlimit(RLIMIT_AS, &limit);
        });
        p.start(QStringLiteral(BREVARO_CONVERT), arguments);
        QVERIFY(p.waitForFinished(120000));
        // The feeder has no end of its own, so it is killed and waited for; otherwise its QProcess
        // would be destroyed while it may still be running.
        feed.kill();
        feed.waitForFinished();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(err.contains(QStringLiteral("на продолжение свободной памяти не хватит")),
                 qPrintable(err));
#endif
    }
#endif

#ifdef Q_OS_LINUX
    // A file cut short while it is read, in each way the tool reads a mapped file: a clear
    // message and exit 3 (or the run was over first), never a crash, the earlier rows kept.
    void inputThatShrinksWhileRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("byteOrderMark");
        QTest::newRow("rows") << QStringList{} << false;
        QTest::newRow("rows of a file with a byte-order mark") << QStringList{} << true;
        QTest::newRow("--check") << QStringList{QStringLiteral("--check")} << false;
        QTest::newRow("--count") << QStringList{QStringLiteral("--count")} << false;
    }
    void inputThatShrinksWhileRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, byteOrderMark);
        QTemporaryDir dir;
        QByteArray bank = byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        // Grows the bank to 12 MB, so that reading takes long enough for some of the cuts below to
        // fall in the middle of it.
        for (int t = 0; bank.size() < 12 << 20; ++t)
            bank += "Вопрос номер " + QByteArray::number(t) + " о чём-то важном\nа) ответ " +
                    QByteArray::number(t) + "\nб) другой ответ\n\n";
        const QString input = dir.filePath(QStringLiteral("bank.txt"));
        const QString output = dir.filePath(QStringLiteral("rows.txt"));
        // The delays aim the cut at different stages of the run. Both files are written anew each
        // time, because the round before has cut the input and may have replaced the output.
        for (const int delayMs : {5, 20, 60, 150}) {
            QVERIFY(writeAll(input, bank));
            QVERIFY(writeAll(output, "earlier rows\r\n"));
            QProcess p;
            p.start(QStringLiteral(BREVARO_CONVERT),
                    QStringList(arguments) << QStringLiteral("-o") << output << input);
            QVERIFY(p.waitForStarted());
            QThread::msleep(delayMs);
            // Touching a mapped page beyond the new end of a file raises SIGBUS on Linux, which
            // would end the tool as a crash unless it handles it.
            QVERIFY(QFile::resize(input, 1000));
            QVERIFY(p.waitForFinished(60000));
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(err));
            // Exit 0 is allowed because a quick run may be over before the cut; only a run that
            // reports 3 must show the message and leave the old rows.
            QVERIFY2(p.exitCode() == 0 || p.exitCode() == 3, qPrintable(err));
            if (p.exitCode() == 3) {
                QVERIFY2(err.contains(QStringLiteral("изменился во время чтения")),
                         qPrintable(err));
                QCOMPARE(readAll(output), QByteArray("earlier rows\r\n"));
            }
        }
    }
#endif
};

// The guiless main creates a QCoreApplication, which is enough for QProcess, so the tests run
// without a display.
QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"

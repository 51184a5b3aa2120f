// Every output option of brevaro-convert onto every kind of target: what stands at the path
// afterwards and which bytes arrived. Device nodes are made in a temporary folder, never taken
// from the system's /dev.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "common/OutputWriter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace brevaro;

namespace {

// Two questions with CR LF line ends. In both, the first option is the one that the expected
// outputs give as the answer.
const QByteArray Example = "1. What is the capital of France\r\na) Paris\r\nb) Rome\r\n\r\n"
                           "2. Largest planet\r\na) Jupiter\r\nb) Mars\r\n";
// The exact rows expected for Example: the question's number, the first letters of its words in
// capitals, =, the answer, a space and CR LF. "2. Largest planet" with Jupiter gives "2LP=Jupiter
// ".
const QByteArray Rows = "1WITCOF=Paris \r\n2LP=Jupiter \r\n";
// Put into a file before the run, to tell afterwards whether the file was replaced or kept.
const QByteArray Earlier = "earlier bytes\n";

// What is set up at the output path before the converter runs. targets() has a step for each kind,
// both when preparing the path and when fetching the bytes.
enum class Kind
{
    Regular,
    HardLink,
    SymLink,
    Fifo,
    NullNode,
    FullNode,
    // The standard output kinds must stay last: targets_data() picks them with >= StdoutPipe.
    StdoutPipe,
    StdoutClosed,
    StdoutFull,
};

// What stands at a path, links not followed.
char typeAt(const QString &path)
{
    struct stat st;
    // A dash means lstat found nothing, which is what targets() expects when no target was made.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return '-';
    if (S_ISLNK(st.st_mode))
        return 'l';
    if (S_ISFIFO(st.st_mode))
        return 'p';
    if (S_ISCHR(st.st_mode))
        return 'c';
    // A question mark covers the remaining types, such as a folder, so an unexpected one fails the
    // comparison instead of passing as a file.
    return S_ISREG(st.st_mode) ? 'f' : '?';
}

// Reads a FIFO until its writer closes it, without blocking on a writer that never comes.
QByteArray drainFifo(int fd, QProcess &writer)
{
    // The descriptor must be non-blocking. The loop ends when the writer has closed the FIFO and
    // it is empty, or when the writer has ended without sending anything.
    QByteArray got;
    bool seenData = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms, so the state of the process is looked at again even if nothing
        // arrives.
        const int ready = ::poll(&p, 1, 100);
        if (ready > 0 && (p.revents & POLLIN)) {
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, n);
                seenData = true;
                // Goes back to poll at once, so whatever is left in the FIFO is read before a
                // hang-up is considered.
                continue;
            }
        }
        // A hang-up can be reported together with unread data. Stopping while POLLIN is set would
        // lose the end of the output.
        if (ready > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
            break;
        if (writer.state() == QProcess::NotRunning && !seenData)
            break;
        // No event loop runs inside a test function, so this call lets QProcess notice that its
        // process has ended. Without it state() could stay at Running.
        writer.waitForFinished(0);
    }
    return got;
}

// Every option that writes a file.
const QStringList OutputOptions{
    QStringLiteral("-o"),      QStringLiteral("--pdf"),        QStringLiteral("--html"),
    QStringLiteral("--csv"),   QStringLiteral("--tsv"),        QStringLiteral("--gift"),
    QStringLiteral("--aiken"), QStringLiteral("--moodle-xml"), QStringLiteral("--anki-text"),
    QStringLiteral("--anki"),  QStringLiteral("--save-text"),
};

// Whether the bytes are a whole output of the option: its start and its end.
bool wholeOutput(const QString &option, const QByteArray &bytes)
{
    // The last 200 bytes, where the final question must appear. Output cut off halfway would keep
    // its start but lose this.
    const QByteArray last = bytes.right(200);
    if (option == QLatin1String("-o"))
        return bytes == Rows;
    // Trimmed first, so a line end after the closing marker is accepted. The HTML and XML checks
    // do the same.
    if (option == QLatin1String("--pdf"))
        return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
    if (option == QLatin1String("--html"))
        return bytes.startsWith("<!DOCTYPE html>") && bytes.trimmed().endsWith("</html>");
    // The three bytes are the UTF-8 byte order mark, which these two tables must begin with.
    if (option == QLatin1String("--csv") || option == QLatin1String("--tsv"))
        return bytes.startsWith("\xEF\xBB\xBF") && last.contains("Jupiter");
    if (option == QLatin1String("--gift"))
        return bytes.contains("Paris") && bytes.trimmed().endsWith("}");
    if (option == QLatin1String("--aiken"))
        return bytes.contains("\nA. Paris\n") && last.contains("ANSWER: A");
    if (option == QLatin1String("--moodle-xml"))
        return bytes.startsWith("<?xml") && bytes.trimmed().endsWith("</quiz>");
    if (option == QLatin1String("--anki-text"))
        return bytes.startsWith("#separator:tab") && last.contains("Jupiter");
    // The end record of a zip without a comment is 22 bytes long, so its signature must stand
    // exactly 22 bytes before the end.
    if (option == QLatin1String("--anki"))
        // A zip whose end record closes it.
        return bytes.startsWith("PK\x03\x04") && bytes.right(22).startsWith("PK\x05\x06");
    // Reached by --save-text, whose output must begin with the first question and end near the
    // last option.
    return bytes.startsWith("1. What is the capital") && last.contains("b) Mars");
}

} // namespace

// Lets the test table store a Kind. It stands outside the unnamed namespace because the macro
// specializes a Qt template.
Q_DECLARE_METATYPE(Kind)

class TestOutputTargets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesAgainInARegularFileOnly()
    {
        // A header filled in once what follows is written: in a regular file, within what was
        // written; past it the output fails and the earlier file stays.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        Expected<OutputWriter> out = OutputWriter::open(path);
        QVERIFY(out && out->seekable());
        // Two bytes at offset 2 replace "cd" in "abcdef", which gives "abXYef" without changing
        // the length.
        QVERIFY(out->write("abcdef") && out->writeAt(2, "XY"));
        QVERIFY(out->commit());
        QCOMPARE(readAll(path), QByteArray("abXYef"));
        Expected<OutputWriter> past = OutputWriter::open(path);
        QVERIFY(past && past->write("abc"));
        // Offset 2 plus two bytes ends at 4, past the three bytes written, so the call is refused.
        QVERIFY(!past->writeAt(2, "XY"));
        // The refused call also makes commit() fail, so the path still holds the result of the
        // first writer.
        QVERIFY(!past->commit());
        QCOMPARE(readAll(path), QByteArray("abXYef"));
        // A pipe is written as it comes.
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        // Opening this path gives the write end of the pipe again, so the writer gets a pipe
        // through an ordinary file name.
        Expected<OutputWriter> piped =
            OutputWriter::open(QStringLiteral("/proc/self/fd/%1").arg(ends[1]));
        QVERIFY(piped && !piped->seekable());
        // The read end is still open and two bytes fit into the pipe, so the write neither fails
        // nor waits for a reader.
        QVERIFY(piped->write("ab"));
        QVERIFY(!piped->writeAt(0, "X"));
        ::close(ends[0]);
        ::close(ends[1]);
    }

    void targets_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<char>("typeAfter");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dash");
        // typeAfter is compared with typeAt(), which does not follow links. The standard output
        // kinds therefore expect 'l': the link made at the target must survive the run.
        const struct
        {
            const char *name;
            Kind kind;
            int exitCode;
            char typeAfter;
            const char *message;
        } kinds[] = {
            {"regular file", Kind::Regular, 0, 'f', ""},
            {"hard link", Kind::HardLink, 0, 'f', ""},
            {"symlink", Kind::SymLink, 0, 'l', ""},
            {"FIFO with a reader", Kind::Fifo, 0, 'p', ""},
            {"null device node", Kind::NullNode, 0, 'c', ""},
            {"full device node", Kind::FullNode, 4, 'c', "не осталось места"},
            {"stdout pipe through /proc/self/fd/1", Kind::StdoutPipe, 0, 'l', ""},
            {"closed stdout", Kind::StdoutClosed, 4, 'l', "не удалось записать"},
            {"full stdout", Kind::StdoutFull, 4, 'l', "не осталось места"},
        };
        // Eleven options times nine kinds make 99 rows.
        for (const QString &option : OutputOptions) {
            for (const auto &k : kinds)
                QTest::addRow("%s %s", qPrintable(option), k.name)
                    << k.kind << option << k.exitCode << k.typeAfter << QString::fromUtf8(k.message)
                    << false;
        }
        // The rows' own name for standard output.
        for (const auto &k : kinds) {
            // Here "-" is passed instead of a path and no target is made, so the type expected at
            // its place is '-'.
            if (k.kind >= Kind::StdoutPipe)
                QTest::addRow("-o - %s", k.name + 7) << k.kind << QStringLiteral("-o") << k.exitCode
                                                     << '-' << QString::fromUtf8(k.message) << true;
        }
    }
    // Prepares the target, runs the converter on Example, then checks the exit code, the type left
    // at the path, the message, the folder's entries and, where they can be read back, the bytes.
    void targets()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, option);
        QFETCH(int, exitCode);
        QFETCH(char, typeAfter);
        QFETCH(QString, message);
        QFETCH(bool, dash);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tests.txt"));
        QVERIFY(writeAll(input, Example));
        const QString target = dir.filePath(QStringLiteral("target"));
        const QString other = dir.filePath(QStringLiteral("other"));
        const QByteArray targetName = QFile::encodeName(target);
        switch (kind) {
        case Kind::Regular:
            QVERIFY(writeAll(target, Earlier));
            break;
        case Kind::HardLink:
            QVERIFY(writeAll(other, Earlier));
            // Both names now lead to one file. Writing into it in place would change the other
            // name too, which is checked after the run.
            QCOMPARE(::link(QFile::encodeName(other).constData(), targetName.constData()), 0);
            break;
        case Kind::SymLink:
            QVERIFY(writeAll(other, Earlier));
            QVERIFY(QFile::link(other, target));
            break;
        case Kind::Fifo:
            QCOMPARE(::mkfifo(targetName.constData(), 0600), 0);
            break;
        case Kind::NullNode:
        case Kind::FullNode:
            // On Linux, major number 1 with minor 3 is the null device and with minor 7 the full
            // one. Without the right to make nodes the case is skipped, not failed.
            if (::mknod(targetName.constData(), S_IFCHR | 0600,
                        makedev(1, kind == Kind::NullNode ? 3 : 7)) != 0)
                QSKIP("device nodes cannot be made here (needs CAP_MKNOD)");
            break;
        case Kind::StdoutPipe:
        case Kind::StdoutClosed:
        case Kind::StdoutFull:
            // /proc/self is resolved by the process that opens the path, so for the converter this
            // link leads to its own standard output.
            if (!dash)
                QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/1"), target));
            break;
        }

        QProcess p;
        if (kind == Kind::StdoutFull)
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        // Runs in the child before the converter is started, so the program begins with descriptor
        // 1 closed while the test's own stays open.
        if (kind == Kind::StdoutClosed)
            p.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        p.start(QStringLiteral(BREVARO_CONVERT),
                {option, dash ? QStringLiteral("-") : target, input});
        QVERIFY(p.waitForStarted());
        QByteArray arrived;
        if (kind == Kind::Fifo) {
            // O_NONBLOCK lets the open return at once even if the converter has not opened its end
            // yet. A blocking open would hang if the converter ended before opening the FIFO.
            const int fd = ::open(targetName.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            arrived = drainFifo(fd, p);
            ::close(fd);
        }
        // Comes after the FIFO is drained: a converter with more to write than the FIFO holds
        // could not finish while nobody reads.
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // A crash also gives an exit code, so the exit status is checked too. On failure the
        // program's own messages are shown.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == exitCode,
                 qPrintable(err));
        QCOMPARE(typeAt(target), typeAfter);
        QVERIFY2(err.contains(message), qPrintable(err));
        // Nothing was put beside the target: no temporary file left, no replacement made.
        QStringList expectedEntries{QStringLiteral("tests.txt")};
        // Names are put in front in reverse order, so the list comes out sorted by name as
        // entryList gives it: other, target, tests.txt.
        if (!dash)
            expectedEntries.prepend(QStringLiteral("target"));
        if (kind == Kind::HardLink || kind == Kind::SymLink)
            expectedEntries.prepend(QStringLiteral("other"));
        // QDir::System is needed for FIFOs and device nodes to be listed, and QDir::Hidden shows a
        // leftover whose name starts with a dot.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System,
                           QDir::Name),
            expectedEntries);

        switch (kind) {
        case Kind::Regular:
            arrived = readAll(target);
            break;
        case Kind::HardLink:
            arrived = readAll(target);
            // The other name of the earlier file keeps it.
            QCOMPARE(readAll(other), Earlier);
            break;
        case Kind::SymLink:
            // Read from the file behind the link: the new bytes must go there, while the link
            // itself stays.
            arrived = readAll(other);
            break;
        case Kind::StdoutPipe:
            arrived = p.readAllStandardOutput();
            break;
        case Kind::Fifo:
            break;
        // The two device nodes keep nothing to read back, and for closed or full standard output
        // the failure has been checked above.
        default:
            return;
        }
        QVERIFY2(wholeOutput(option, arrived), arrived.left(200).constData());
    }

    // Standard input that is the output file, by its name or another, as the first input or a
    // later one: refused before anything is read, the tests kept.
    void standardInputThatIsTheOutput_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("throughHardLink");
        QTest::addColumn<bool>("secondInput");
        // Three cases for each of the eleven options, 33 rows.
        for (const QString &option : OutputOptions) {
            QTest::addRow("%s the same name", qPrintable(option)) << option << false << false;
            QTest::addRow("%s a hard link", qPrintable(option)) << option << true << false;
            QTest::addRow("%s, standard input second", qPrintable(option))
                << option << false << true;
        }
    }
    void standardInputThatIsTheOutput()
    {
        QFETCH(QString, option);
        QFETCH(bool, throughHardLink);
        QFETCH(bool, secondInput);
        QTemporaryDir dir;
        const QString bank = dir.filePath(QStringLiteral("bank.txt"));
        QVERIFY(writeAll(bank, Example));
        QString output = bank;
        if (throughHardLink) {
            output = dir.filePath(QStringLiteral("other-name.txt"));
            // A second name for the same file, so comparing paths as text would not find that
            // input and output are one.
            QCOMPARE(
                ::link(QFile::encodeName(bank).constData(), QFile::encodeName(output).constData()),
                0);
        }
        QStringList arguments{QStringLiteral("-"), option, output};
        if (secondInput) {
            const QString first = dir.filePath(QStringLiteral("first.txt"));
            QVERIFY(writeAll(first, "Another\nа) yes\n"));
            // The arguments become first.txt, "-", the option and the output, so the clash is with
            // the second input.
            arguments.prepend(first);
        }
        QProcess p;
        // The bank is the converter's standard input, which "-" among the arguments stands for.
        p.setStandardInputFile(bank);
        p.start(QStringLiteral(BREVARO_CONVERT), arguments);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The code for a refused request. Failed writes in the other tests give 4.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.contains(QStringLiteral("это сам файл с тестами")), qPrintable(err));
        // Opening the output for writing before the check would already have emptied the bank.
        QCOMPARE(readAll(bank), Example);
    }

    // Another output naming an input file, and standard output appended to one ("bank.txt >>
    // bank.txt"): refused, the tests kept.
    void outputOntoAnInputFile_data()
    {
        QTest::addColumn<QStringList>("arguments"); // BANK stands for the bank's path
        QTest::addColumn<bool>("appendStandardOutput");
        QTest::newRow("--save-text onto the bank")
            << QStringList{"--save-text", "BANK", "BANK"} << false;
        // The bank is the second input here, so looking at the first one alone would not find the
        // clash.
        QTest::newRow("--gift onto the second bank")
            << QStringList{"OTHER", "BANK", "--gift", "BANK"} << false;
        // No output option is given, so the rows go to standard output, which is the bank itself.
        QTest::newRow("rows appended to the bank") << QStringList{"BANK"} << true;
        QTest::newRow("--check appended to the bank") << QStringList{"--check", "BANK"} << true;
        QTest::newRow("--count appended to the second bank")
            << QStringList{"--count", "OTHER", "BANK"} << true;
    }
    void outputOntoAnInputFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, appendStandardOutput);
        QTemporaryDir dir;
        const QString bank = dir.filePath(QStringLiteral("bank.txt"));
        const QString other = dir.filePath(QStringLiteral("other.txt"));
        QVERIFY(writeAll(bank, Example));
        QVERIFY(writeAll(other, "Another\nа) yes\n"));
        arguments.replaceInStrings(QStringLiteral("BANK"), bank);
        arguments.replaceInStrings(QStringLiteral("OTHER"), other);
        QProcess p;
        // Append mode matters: by default QProcess truncates the file, and the bank would be empty
        // before the converter started.
        if (appendStandardOutput)
            p.setStandardOutputFile(bank, QIODevice::Append);
        p.start(QStringLiteral(BREVARO_CONVERT), arguments);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.contains(QStringLiteral("сам файл с тестами")), qPrintable(err));
        QCOMPARE(readAll(bank), Example);
    }

    // A file-size limit fails the write with a message; the earlier file stays and nothing is
    // left beside it.
    void fileSizeLimit()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tests.txt"));
        const QString target = dir.filePath(QStringLiteral("target"));
        // One copy of Example gives 30 bytes of rows, so 200 copies come to about 6000 if each
        // question yields its row, well past the limit of 1024.
        QVERIFY(writeAll(input, Example.repeated(200)));
        QVERIFY(writeAll(target, Earlier));
        QProcess p;
        p.setChildProcessModifier([] {
            // Both the soft and the hard limit, in bytes. Set in the child, so the test's own
            // files are not limited.
            const rlimit limit{1024, 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The test's own runner may ignore the signal: the program must not need that.
            ::signal(SIGXFSZ, SIG_DFL);
        });
        p.start(QStringLiteral(BREVARO_CONVERT),
                {QStringLiteral("--skip-faulty"), QStringLiteral("-o"), target, input});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // By default SIGXFSZ ends the process, which would not be a normal exit. The converter
        // must outlive the signal and report the failed write itself.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 4, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("слишком велик")), qPrintable(err));
        QCOMPARE(readAll(target), Earlier);
        // Just the input and the target. A temporary file left behind would make it three.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A regular file in a folder that takes no new files: the reason names the folder, not a
    // missing file.
    void folderThatTakesNoFiles()
    {
        if (!QFileInfo(QStringLiteral("/proc/version")).exists())
            QSKIP("no /proc here");
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tests.txt"));
        QVERIFY(writeAll(input, Example));
        // /proc/version presents itself as a regular file, but no new file can be made beside it,
        // so this request must fail with the code for output errors.
        const Run r = convert({QStringLiteral("-o"), QStringLiteral("/proc/version"), input});
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(QStringLiteral("«/proc»")), qPrintable(r.err));
        // Linux answers an attempt to create a file in /proc with ENOENT, whose usual wording
        // would wrongly say that something does not exist.
        QVERIFY2(!r.err.contains(QStringLiteral("не существует")), qPrintable(r.err));
    }
};

// Makes a QCoreApplication without a GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestOutputTargets)
#include "tst_outputtargets.moc"

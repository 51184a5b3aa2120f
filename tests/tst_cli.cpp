/*
 * Runs the converter as a child process, the way a user does, and judges it by its exit code,
 * standard output, standard error and the files it leaves. Most tests call convert() with an
 * argument list and read the returned Run; those that need standard input, a redirected output or
 * a size limit drive a QProcess themselves. The input and output files live in one temporary
 * folder shared by the whole class, filled by initTestCase() and added to by single tests. The
 * tests with a _data companion run once per row of its table.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "engine/Conversion.h"
#include "engine/TestText.h"

namespace {

// Two tests that tell the options apart. Only the second has a line with "+", and not on its first
// answer, so the two templates give different rows. Its first answer has eight words, more than
// the start limit lets through, and the lines end in CR LF.
const QByteArray Example = "1. What is the capital of France\r\n"
                           "a) Paris\r\n"
                           "b) Rome\r\n"
                           "\r\n"
                           "2. Largest planet of the solar system\r\n"
                           "a) Jupiter the giant planet of gas and storms\r\n"
                           "b) Mars +\r\n"
                           "c) Venus\r\n";

QString pdfText(const QString &pdf)
{
    // The "-raw" option keeps the text in the order of the PDF's content, and the last "-" sends
    // it to standard output. If the tool does not start or finish, the text is short or empty and
    // the caller's search for the rows fails.
    QProcess p;
    p.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                        QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// The _data slots call path() too, which works at any time because m_dir is made together with the
// object. The files themselves exist only after initTestCase().
class TestCli : public QObject
{
    Q_OBJECT

private:
    // The folder and all in it are deleted with this object. Test functions share it, so a name
    // used twice means the same file: a test either picks a name of its own or writes the file
    // anew before reading it.
    QTemporaryDir m_dir;
    // Only builds the name; nothing is created. That lets the failure rows name files and folders
    // that do not exist.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test calls this once before the other functions, and a failure here keeps them from
    // running, so they can rely on these files without checking.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeAll(path(QStringLiteral("example.txt")), Example));
        // The length is given because the literal holds a null byte: a QByteArray made from the
        // pointer alone would end after "abc". The 8 bytes are "abc", the null, "def" and the line
        // feed.
        QVERIFY(writeAll(path(QStringLiteral("binary.txt")), QByteArray("abc\0def\n", 8)));
        QVERIFY(writeAll(path(QStringLiteral("one-line.txt")), "only a question\n"));
        // The second test has only two lines: no third line for a question.
        QVERIFY(writeAll(path(QStringLiteral("short-second.txt")),
                         "q1\na1\nb1 +\n\nq2\na2\n\nq3\na3\nb3\n"));
        // A second name for the same file. An output path given through it has to be recognised as
        // the input although the two paths differ as text.
        QVERIFY(QFile::link(path(QStringLiteral("example.txt")),
                            path(QStringLiteral("link-to-example.txt"))));
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    }

    void converts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("rows");
        // A key is the question's first character and the initials of its words: with three
        // letters "1. What is the capital of France" gives "1WI". A word limit of 3 lets four
        // words through, "Jupiter the giant planet". A row with an answer ends in a space before
        // the CR LF.
        QTest::newRow("first template")
            << QStringList{QStringLiteral("--letters"), QStringLiteral("3"),
                           QStringLiteral("--words"), QStringLiteral("3")}
            << QByteArray("1WI=Paris \r\n2LP=Jupiter the giant planet \r\n");
        // The answer is the marked line from character 4 on, so the sign itself stays in it: "b)
        // Mars +" gives "Mars +". A test without a marked line still gets its row, with nothing
        // after "=" and no space.
        QTest::newRow("marked template by name")
            << QStringList{QStringLiteral("--template"), QStringLiteral("marked"),
                           QStringLiteral("--letters"),  QStringLiteral("3"),
                           QStringLiteral("--words"),    QStringLiteral("3")}
            << QByteArray("1WI=\r\n2LP=Mars + \r\n");
        // The sign may be any text, here a word that only the first test contains. "$1" is a
        // hexadecimal 1: the answer then starts at the first character and keeps its "a) ".
        QTest::newRow("marked template by number, other sign and start")
            << QStringList{QStringLiteral("--template"),     QStringLiteral("1"),
                           QStringLiteral("--sign"),         QStringLiteral("Paris"),
                           QStringLiteral("--answer-start"), QStringLiteral("$1")}
            << QByteArray("1WITCOF=a) Paris \r\n2LPOTSS=\r\n");
        // With no options the key may have 7 letters, which both questions just reach: "1WITCOF"
        // and "2LPOTSS". A word limit of 5 lets six words of the long answer through and drops
        // "and storms".
        QTest::newRow("start values")
            << QStringList{}
            << QByteArray("1WITCOF=Paris \r\n2LPOTSS=Jupiter the giant planet of gas \r\n");
        QTest::newRow("question line and start as hex")
            << QStringList{QStringLiteral("--question-line"),  QStringLiteral("0x2"),
                           QStringLiteral("--question-start"), QStringLiteral("3"),
                           QStringLiteral("--answer-start"),   QStringLiteral("1")}
            << QByteArray(" JTGPOGA=b) Mars + \r\n)P=b) Rome \r\n");
    }
    void converts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, rows);
        // The file name goes last, after the options of the row. The << changes only the local
        // copy that QFETCH made.
        const Run r = convert(arguments << path(QStringLiteral("example.txt")));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, rows);
        // A plain conversion has nothing to say, so even a harmless note on standard error would
        // fail the row.
        QCOMPARE(r.err, QString());
    }

    void writesOutputFileAndKeepsEncoding()
    {
        const QString text = QStringLiteral("Вопрос о столице\nа) Москва\n");
        // The input is in neither UTF-8 nor Windows-1251 and no --encoding is given, so the
        // converter has to recognise KOI8-R by itself before it can write its output in it.
        QStringEncoder koi("KOI8-R");
        QVERIFY(writeAll(path(QStringLiteral("koi.txt")), koi.encode(text)));
        const QString out = path(QStringLiteral("koi-out.txt"));
        const Run r = convert({QStringLiteral("-o"), out, path(QStringLiteral("koi.txt"))});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // With -o and a file name the rows go to the file alone; standard output stays empty.
        QCOMPARE(r.out, QByteArray());
        QStringEncoder koi2("KOI8-R");
        QCOMPARE(readAll(out), QByteArray(koi2.encode(QStringLiteral("ВОС=Москва \r\n"))));
    }

    void count()
    {
        const Run r = convert({QStringLiteral("--count"), path(QStringLiteral("example.txt"))});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("2\n"));
    }

    // The exit codes fall into groups. With 1 the run stopped at a test, with 2 the arguments were
    // refused, with 3 an input could not be read, and with 4 an output could not be written. The
    // message parts are pieces of standard error that must all be there, in any order.
    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("messageParts");
        const QString example = path(QStringLiteral("example.txt"));
        QTest::newRow("stopped: no answer line")
            << QStringList{path(QStringLiteral("one-line.txt"))} << 1
            << QStringList{QStringLiteral("one-line.txt"), QStringLiteral("тест 1 (строка 1)"),
                           QStringLiteral("нет строки ответа")};
        QTest::newRow("stopped: the test and the question line its answer should follow")
            << QStringList{QStringLiteral("--question-line"), QStringLiteral("3"), example} << 1
            << QStringList{QStringLiteral("тест 1 (строка 3)")};
        QTest::newRow("stopped at the second test, on line 5")
            << QStringList{QStringLiteral("--question-line"), QStringLiteral("3"),
                           QStringLiteral("--template"), QStringLiteral("marked"),
                           path(QStringLiteral("short-second.txt"))}
            << 1 << QStringList{QStringLiteral("тест 2 (строка 5)")};
        QTest::newRow("output is the input")
            << QStringList{QStringLiteral("-o"), example, example} << 2
            << QStringList{QStringLiteral("example.txt"), QStringLiteral("сам файл с тестами")};
        // Comparing the paths as text would miss this one, and writing the rows would then destroy
        // the tests they come from.
        QTest::newRow("output is the input through a link")
            << QStringList{QStringLiteral("-o"), path(QStringLiteral("link-to-example.txt")),
                           example}
            << 2 << QStringList{QStringLiteral("сам файл с тестами")};
        QTest::newRow("missing value, in Russian")
            << QStringList{example, QStringLiteral("-o")} << 2
            << QStringList{QStringLiteral("«-o»"), QStringLiteral("нет значения")};
        QTest::newRow("unknown output encoding lists the common ones")
            << QStringList{QStringLiteral("--output-encoding"), QStringLiteral("martian"), example}
            << 2 << QStringList{QStringLiteral("martian"), QStringLiteral("windows-1251, KOI8-R")};
        QTest::newRow("letters not an integer: refused before the run")
            << QStringList{QStringLiteral("--letters"), QStringLiteral("abc"), example} << 2
            << QStringList{QStringLiteral("«abc»"), QStringLiteral("букв")};
        // The limit holds for all tests alike, so skipping the faulty ones would leave no rows. It
        // is refused as a bad argument before any test is read, with or without --skip-faulty.
        QTest::newRow("letters not an integer, skipping faulty tests")
            << QStringList{QStringLiteral("--skip-faulty"), QStringLiteral("--letters"),
                           QStringLiteral("abc"), example}
            << 2 << QStringList{QStringLiteral("«abc»"), QStringLiteral("букв")};
        QTest::newRow("words not an integer, skipping faulty tests")
            << QStringList{QStringLiteral("--skip-faulty"), QStringLiteral("--words"),
                           QStringLiteral("5 words"), example}
            << 2 << QStringList{QStringLiteral("«5 words»"), QStringLiteral("слов")};
        // The number itself is a valid one, so this is no argument error: the run starts and stops
        // at the first test, which has only three lines. Hence exit code 1, not 2.
        QTest::newRow("stopped: no question line 5")
            << QStringList{QStringLiteral("--question-line"), QStringLiteral("5"), example} << 1
            << QStringList{QStringLiteral("тест 1"), QStringLiteral("вопроса")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour"), example} << 2
                                        << QStringList{QStringLiteral("colour")};
        QTest::newRow("number not an integer")
            << QStringList{QStringLiteral("--question-line"), QStringLiteral("one"), example} << 2
            << QStringList{QStringLiteral("--question-line"), QStringLiteral("one")};
        // One more than 2147483647, the largest value of a signed 32-bit integer. The message must
        // show the number as typed, not one that has wrapped round.
        QTest::newRow("number too large")
            << QStringList{QStringLiteral("--answer-start"), QStringLiteral("2147483648"), example}
            << 2 << QStringList{QStringLiteral("2147483648")};
        QTest::newRow("template") << QStringList{QStringLiteral("--template"), QStringLiteral("2"),
                                                 example}
                                  << 2 << QStringList{QStringLiteral("«2»")};
        QTest::newRow("unknown encoding")
            << QStringList{QStringLiteral("--encoding"), QStringLiteral("martian"), example} << 2
            << QStringList{QStringLiteral("martian")};
        QTest::newRow("no file") << QStringList{} << 2 << QStringList{QStringLiteral("файл")};
        // Several files make one bank; standard input can be only one of them.
        QTest::newRow("standard input twice")
            << QStringList{QStringLiteral("-"), example, QStringLiteral("-")} << 2
            << QStringList{QStringLiteral("один раз")};
        QTest::newRow("missing file")
            << QStringList{path(QStringLiteral("nope.txt"))} << 3
            << QStringList{QStringLiteral("nope.txt"), QStringLiteral("не найден")};
        QTest::newRow("folder") << QStringList{path(QStringLiteral("folder"))} << 3
                                << QStringList{QStringLiteral("folder"), QStringLiteral("папка")};
        QTest::newRow("binary") << QStringList{path(QStringLiteral("binary.txt"))} << 3
                                << QStringList{QStringLiteral("binary.txt"),
                                               QStringLiteral("не текстовый")};
        // Counting reads the file as well, so it ends with the same exit code as a conversion when
        // the file is not there.
        QTest::newRow("count of a missing file")
            << QStringList{QStringLiteral("--count"), path(QStringLiteral("nope.txt"))} << 3
            << QStringList{QStringLiteral("nope.txt")};
        QTest::newRow("columns out of range")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("c.pdf")),
                           QStringLiteral("--columns"), QStringLiteral("11"), example}
            << 2 << QStringList{QStringLiteral("--columns"), QStringLiteral("11")};
        // Sizes go in steps of half a point, so 5 and 5.5 fit the step and 5.3 does not. The value
        // is quoted as typed, with its point, while the step is written the Russian way, "0,5".
        QTest::newRow("type size not in half points")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("c.pdf")),
                           QStringLiteral("--font-size"), QStringLiteral("5.3"), example}
            << 2 << QStringList{QStringLiteral("5.3"), QStringLiteral("0,5")};
        QTest::newRow("unknown paper")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("c.pdf")),
                           QStringLiteral("--paper"), QStringLiteral("B5"), example}
            << 2 << QStringList{QStringLiteral("B5"), QStringLiteral("Letter")};
        QTest::newRow("fit into no pages")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("c.pdf")),
                           QStringLiteral("--fit-pages"), QStringLiteral("0"), example}
            << 2 << QStringList{QStringLiteral("--fit-pages")};
        QTest::newRow("landscape and portrait")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("c.pdf")),
                           QStringLiteral("--landscape"), QStringLiteral("--portrait"), example}
            << 2 << QStringList{QStringLiteral("--landscape")};
        // The arguments are in order and the tests can be read; only the writing fails, which is
        // exit code 4. The folder is not created on the way.
        QTest::newRow("PDF folder does not exist")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("no/such/crib.pdf")),
                           example}
            << 4 << QStringList{QStringLiteral("crib.pdf"), QStringLiteral("PDF")};
        QTest::newRow("HTML folder does not exist")
            << QStringList{QStringLiteral("--html"), path(QStringLiteral("no/such/crib.html")),
                           example}
            << 4 << QStringList{QStringLiteral("crib.html"), QStringLiteral("HTML")};
        QTest::newRow("output folder does not exist")
            << QStringList{QStringLiteral("-o"), path(QStringLiteral("no/such/out.txt")), example}
            << 4 << QStringList{QStringLiteral("out.txt"), QStringLiteral("не существует")};
        // A name of 300 characters is over the 255 that common file systems allow. The reason then
        // comes from the system in English, and failures() makes sure that wording does not reach
        // the user.
        QTest::newRow("a name too long for the system, in Russian")
            << QStringList{QStringLiteral("-o"), path(QString(300, u'a')), example} << 4
            << QStringList{QStringLiteral("Слишком длинное имя файла")};
        // One row per output option. An empty path is refused as an argument, before anything is
        // opened. newRow() copies the name it is given, so the temporary string behind
        // qPrintable() need not live longer.
        for (const QString &option :
             {QStringLiteral("-o"), QStringLiteral("--pdf"), QStringLiteral("--html")})
            QTest::newRow(qPrintable(option + QStringLiteral(" with an empty path")))
                << QStringList{option, QString(), example} << 2
                << QStringList{option + QStringLiteral(" пустой путь")};
        QTest::newRow("--pdf - is refused, not a file named \"-\"")
            << QStringList{QStringLiteral("--pdf"), QStringLiteral("-"), example} << 2
            << QStringList{QStringLiteral("--pdf не пишет в стандартный вывод")};
        QTest::newRow("one path for --pdf and --html")
            << QStringList{QStringLiteral("--pdf"), path(QStringLiteral("crib")),
                           QStringLiteral("--html"), path(QStringLiteral("crib")), example}
            << 2 << QStringList{QStringLiteral("--pdf и --html называют один файл")};
        // The two paths differ as text, "crib" and "./crib", but name one file. Neither has been
        // written yet, so they must be matched as cleaned-up paths and not by looking at an
        // existing file.
        QTest::newRow("one path for -o and --pdf, spelt two ways")
            << QStringList{QStringLiteral("-o"), path(QStringLiteral("crib")),
                           QStringLiteral("--pdf"), path(QStringLiteral("./crib")), example}
            << 2 << QStringList{QStringLiteral("-o и --pdf называют один файл")};
        QTest::newRow("an unknown short option, with its dash")
            << QStringList{QStringLiteral("-x"), example} << 2
            << QStringList{QStringLiteral("неизвестный параметр «-x»")};
        // The message names the option alone: the value after "=" is left out and both dashes are
        // kept.
        QTest::newRow("an unknown long option, with its dashes")
            << QStringList{QStringLiteral("--bogus=1"), example} << 2
            << QStringList{QStringLiteral("неизвестный параметр «--bogus»")};
        // The upper end is 2, so 5 is refused. Both ends are shown, with a decimal comma as
        // Russian text has it.
        QTest::newRow("line spacing out of range, with the decimal comma")
            << QStringList{QStringLiteral("--line-spacing"), QStringLiteral("5"),
                           QStringLiteral("--pdf"), path(QStringLiteral("x.pdf")), example}
            << 2 << QStringList{QStringLiteral("от 0,8 до 2")};
    }
    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, messageParts);
        const Run r = convert(arguments);
        QCOMPARE(r.exitCode, exitCode);
        // A failure leaves nothing on standard output, not even the rows of tests that come before
        // the one where the run stopped.
        QCOMPARE(r.out, QByteArray());
        QVERIFY(r.err.startsWith(QStringLiteral("brevaro-convert: ")));
        for (const QString &part : messageParts)
            QVERIFY2(r.err.contains(part), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("File name too long")), qPrintable(r.err));
        // A relative name, so this looks in the working directory of the tests, which a child
        // process inherits unless told otherwise. A "-" taken for a file name would have left a
        // file there.
        QVERIFY(!QFileInfo::exists(QStringLiteral("-")));
    }

    // Text after code 26 is not read: the run and the check say where it starts.
    void textAfterEndMarkIsReported()
    {
        const QString file = path(QStringLiteral("marked.txt"));
        QVERIFY(writeAll(file, "Question one\na) yes\n\n\x1AQuestion two\na) no\n"));
        Run r = convert({file});
        QCOMPARE(r.exitCode, 0);
        // Only the first test is converted: "Question one" gives the key "QO", and from the mark
        // on nothing is read. The exit code is still 0, because the mark earns a note and is no
        // failure.
        QCOMPARE(r.out, QByteArray("QO=yes \r\n"));
        QVERIFY2(r.err.contains(QStringLiteral("в строке 4 стоит знак конца файла (код 26)")),
                 qPrintable(r.err));
        r = convert({QStringLiteral("--check"), file});
        // The check prints its findings to standard output in the system's encoding, so the bytes
        // are read back with fromLocal8Bit() before the Russian text is searched for.
        QVERIFY2(QString::fromLocal8Bit(r.out).contains(
                     QStringLiteral(":4: предупреждение: знак конца файла (код 26)")),
                 r.out.constData());
    }

    // Outputs that an option makes pointless are named, and nothing is written to them.
    void ignoredOutputsAreNamed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<QString>("notWritten");
        // The arguments end with the output option itself; ignoredOutputsAreNamed() appends the
        // path from the last column as its value, then the input file.
        QTest::newRow("--count with -o")
            << QStringList{QStringLiteral("--count"), QStringLiteral("-o")}
            << QStringLiteral("с --count -o не действует") << QStringLiteral("ignored.txt");
        QTest::newRow("--check with -o")
            << QStringList{QStringLiteral("--check"), QStringLiteral("-o")}
            << QStringLiteral("с --check -o не действует") << QStringLiteral("ignored.txt");
        QTest::newRow("--check with --pdf")
            << QStringList{QStringLiteral("--check"), QStringLiteral("--pdf")}
            << QStringLiteral("с --check PDF и HTML не записываются")
            << QStringLiteral("ignored.pdf");
    }
    void ignoredOutputsAreNamed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, ignored);
        QFETCH(QString, notWritten);
        const QString out = path(notWritten);
        const Run r = convert(arguments + QStringList{out, path(QStringLiteral("example.txt"))});
        // A pointless output is no error: the exit code stays 0 and standard output still holds
        // the count or the check's findings. Only a note tells the user that the file was not
        // written.
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!r.out.isEmpty());
        QVERIFY2(r.err.contains(ignored), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A failed run or write leaves an earlier output file as it was.
    void earlierOutputSurvives()
    {
        const QString out = path(QStringLiteral("kept.txt"));
        QVERIFY(writeAll(out, "earlier rows\r\n"));
        // The same earlier file goes through two failures, one at a test during the run and one
        // over a bad argument. An output opened for writing before the outcome is known would be
        // empty after either.
        Run r = convert({QStringLiteral("-o"), out, path(QStringLiteral("one-line.txt"))});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(readAll(out), QByteArray("earlier rows\r\n"));
        r = convert({QStringLiteral("--skip-faulty"), QStringLiteral("--words"),
                     QStringLiteral("many"), QStringLiteral("-o"), out,
                     path(QStringLiteral("example.txt"))});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(readAll(out), QByteArray("earlier rows\r\n"));

        // The output path is an existing folder. The write has to fail with exit code 4 and the
        // folder has to remain, since it holds the files of all the other tests.
        r = convert({QStringLiteral("-o"), m_dir.path(), path(QStringLiteral("example.txt"))});
        QCOMPARE(r.exitCode, 4);
        QVERIFY(QFileInfo(m_dir.path()).isDir());
    }

    void printedOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("rowsFile");
        const QByteArray rows = "1WITCOF=Paris \r\n2LPOTSS=Jupiter the giant planet of gas \r\n";
        // With --pdf or --html given and no -o, the rows are not printed. The values also try the
        // lenient spellings: a decimal comma in "7,5" and a small letter in "a5".
        QTest::newRow("PDF and HTML, no rows asked for")
            << QStringList{QStringLiteral("--columns"),   QStringLiteral("2"),
                           QStringLiteral("--font-size"), QStringLiteral("7,5"),
                           QStringLiteral("--landscape"), QStringLiteral("--paper"),
                           QStringLiteral("a5")}
            << QByteArray() << QByteArray();
        // Here "-" asks for standard output by name, so the rows appear there beside the PDF and
        // the page.
        QTest::newRow("rows to standard output as well")
            << QStringList{QStringLiteral("-o"),          QStringLiteral("-"),
                           QStringLiteral("--fit-pages"), QStringLiteral("1"),
                           QStringLiteral("--zebra"),     QStringLiteral("--no-header")}
            << rows << QByteArray();
        // The line spacing has a decimal point here, where the first row has a comma in its type
        // size; both are read as numbers.
        QTest::newRow("rows to a file as well") << QStringList{QStringLiteral("-o"),
                                                               path(QStringLiteral("rows.txt")),
                                                               QStringLiteral("--margins"),
                                                               QStringLiteral("5"),
                                                               QStringLiteral("--line-spacing"),
                                                               QStringLiteral("1.2")}
                                                << QByteArray() << rows;
    }
    // The PDF holds the rows as text, the HTML page the rows and its search box; the rows go
    // only where asked.
    void printedOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, rowsFile);
        const QString pdf = path(QStringLiteral("crib.pdf"));
        const QString html = path(QStringLiteral("crib.html"));
        // The rows of the table share these file names. Without the removal, a run that wrote
        // nothing would pass on the files of the run before it.
        QFile::remove(pdf);
        QFile::remove(html);
        QFile::remove(path(QStringLiteral("rows.txt")));
        const Run r =
            convert(arguments << QStringLiteral("--pdf") << pdf << QStringLiteral("--html") << html
                              << path(QStringLiteral("example.txt")));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, out);
        // An empty column means more than "do not compare": no rows file may exist at all.
        if (!rowsFile.isEmpty())
            QCOMPARE(readAll(path(QStringLiteral("rows.txt"))), rowsFile);
        else
            QVERIFY(!QFileInfo::exists(path(QStringLiteral("rows.txt"))));

        QVERIFY(readAll(pdf).startsWith("%PDF-"));
        // Large type may break even a key between lines: the text is compared without them.
        QString text = pdfText(pdf);
        // All white space goes, not only the line breaks, so the expected text is written without
        // spaces too. The two rows must follow each other directly, in key order, with no heading
        // between them.
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY2(text.contains(QStringLiteral("1WITCOF=Paris2LPOTSS=Jupiterthegiantplanetofgas")),
                 qPrintable(text));
        const QString page = QString::fromUtf8(readAll(html));
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        // The key is set in bold together with its "=", and the answer follows outside the bold
        // part.
        QVERIFY(
            page.contains(QStringLiteral("<li><b>2LPOTSS=</b>Jupiter the giant planet of gas")));
        QVERIFY(page.contains(QStringLiteral("<input id=\"q\"")));
        // Self-contained: nothing is fetched from elsewhere.
        for (const char *outside : {"src=", "href=", "url(", "@import"})
            QVERIFY2(!page.contains(QLatin1String(outside)), outside);
    }

    // A PDF cut short by a full disk (here a file-size limit) is not kept: the earlier file
    // stays whole and no temporary file is left.
    void earlierPdfSurvives()
    {
#ifndef BREVARO_HAS_FILE_SIZE_LIMIT
        // Where the build has no means of limiting file sizes the test is reported as skipped, not
        // as passed.
        QSKIP("needs a limit on the size of written files");
#else
        const QString pdf = path(QStringLiteral("kept.pdf"));
        QVERIFY(writeAll(pdf, "earlier PDF"));
        // Counted after the earlier PDF is in place, so that the number afterwards can differ only
        // by something the failed run left behind.
        const int filesBefore = int(QDir(m_dir.path()).entryList(QDir::Files).size());
        QProcess p;
        // The modifier runs in the child process after the fork and before the converter starts,
        // so the limit of 4096 bytes binds the converter and not the tests. It has to be set
        // before start(), which is why this run does not go through convert().
        p.setChildProcessModifier([] { FileSizeLimit::applyHere(4096); });
        p.start(QStringLiteral(BREVARO_CONVERT),
                {QStringLiteral("--pdf"), pdf, path(QStringLiteral("example.txt"))});
        QVERIFY(p.waitForFinished(60000));
        // The message must name the file and the exit code must be that of a failed output. The
        // earlier content is compared byte for byte, so even a partly replaced file would show.
        QCOMPARE(p.exitCode(), 4);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("kept.pdf")), qPrintable(err));
        QCOMPARE(readAll(pdf), QByteArray("earlier PDF"));
        QCOMPARE(int(QDir(m_dir.path()).entryList(QDir::Files).size()), filesBefore);
#endif
    }

    void startsFromSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("rows");
        // These values match the "--template marked --letters 3 --words 3" row of converts_data(),
        // and so do the expected rows: a setting means the same wherever it comes from.
        QTest::newRow("values from the file")
            << QByteArray("[Options]\r\nFormat=1\r\nKB=3\r\nKS=3\r\nZnak=+\r\n") << QStringList{}
            << QByteArray("1WI=\r\n2LP=Mars + \r\n");
        // Only what the command line names is replaced. The key shrinks to two letters, "1W",
        // while KS=3 from the file still holds and lets four words of the long answer through.
        QTest::newRow("the command line wins")
            << QByteArray("[Options]\r\nFormat=1\r\nKB=3\r\nKS=3\r\n")
            << QStringList{QStringLiteral("--template"), QStringLiteral("first"),
                           QStringLiteral("--letters"), QStringLiteral("2")}
            << QByteArray("1W=Paris \r\n2L=Jupiter the giant planet \r\n");
        // A Format of 7 would be refused if it stood, so the command line has to be applied before
        // the value is judged. KB=1 leaves only the first character of the question as the key.
        QTest::newRow("a Format the command line replaces")
            << QByteArray("[Options]\r\nFormat=7\r\nKB=1\r\n")
            << QStringList{QStringLiteral("--template"), QStringLiteral("0")}
            << QByteArray("1=Paris \r\n2=Jupiter the giant planet of gas \r\n");
    }
    void startsFromSettingsFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, rows);
        const QString settings = path(QStringLiteral("Settings.ini"));
        QVERIFY(writeAll(settings, ini));
        const Run r = convert(QStringList{QStringLiteral("--settings"), settings}
                              << arguments << path(QStringLiteral("example.txt")));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, rows);
    }

    void badSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("messageParts");
        // The section and the key are in small letters with spaces round "=", and they are still
        // recognised: the value 2 is what gets refused, and the message spells the name "Format".
        QTest::newRow("Format not 0 or 1")
            << QByteArray("[options]\nformat = 2\n")
            << QStringList{QStringLiteral("bad.ini"), QStringLiteral("Format"),
                           QStringLiteral("2")};
        QTest::newRow("missing file")
            << QByteArray() << QStringList{QStringLiteral("bad.ini"), QStringLiteral("не найден")};
        // The valid lines come first and 5 << 20, that is 5242880, semicolons follow. The file
        // must be turned down for its size, although its beginning would read as good settings.
        QTest::newRow("too large to be a settings file")
            << QByteArray("[Options]\nKB=9\n").append(QByteArray(5 << 20, ';'))
            << QStringList{QStringLiteral("bad.ini"), QStringLiteral("не файл настроек")};
    }
    void badSettingsFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, messageParts);
        const QString settings = path(QStringLiteral("bad.ini"));
        // The row for an absent file gives empty content and relies on this removal, because the
        // row before it has written the same name.
        QFile::remove(settings);
        if (!ini.isEmpty())
            QVERIFY(writeAll(settings, ini));
        const Run r =
            convert({QStringLiteral("--settings"), settings, path(QStringLiteral("example.txt"))});
        // A settings file that cannot be used counts as a bad argument, exit code 2, even when it
        // does not exist. Code 3 is left for the files with the tests.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        for (const QString &part : messageParts)
            QVERIFY2(r.err.contains(part), qPrintable(r.err));
    }

    void helpAndVersion()
    {
        // Help is what was asked for, so it goes to standard output with exit code 0, where the
        // same text shown after an error would not belong.
        Run r = convert({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        const QString help = QString::fromUtf8(r.out);
        QVERIFY(help.contains(QStringLiteral("--question-line")));
        // Every start value is shown, so three dropped characters of each answer are no surprise.
        for (const char *shown :
             {"(по умолчанию first)", "KB (по умолчанию 7)", "KS (по умолчанию 5)",
              "(по умолчанию «+»)", "KV (по умолчанию 1)", "SY (по умолчанию 4",
              "Number (по умолчанию 1)"})
            QVERIFY2(help.contains(QString::fromUtf8(shown)), shown);
        QVERIFY(help.contains(QStringLiteral("--fit-pages N")));
        r = convert({QStringLiteral("-v")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("brevaro-convert "));
    }

    // FILE in the expected output stands for the checked file's path.
    void check_data()
    {
        // The lines are the whole output, finished by a summary that counts tests, errors and
        // warnings. Errors make the exit code 1; warnings alone leave it at 0.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a clean file: the summary only, exit 0")
            << Example << QStringList{}
            << QStringList{QStringLiteral("FILE: тестов: 2, ошибок: 0, предупреждений: 0")} << 0;
        QTest::newRow("errors: every faulty test with its line, exit 1")
            << QByteArray("aa\na1\n\nbb\n\ncc\nc3\n\ndd\n")
            << QStringList{QStringLiteral("--answer-start"), QStringLiteral("1")}
            << QStringList{QStringLiteral(
                               "FILE:4: ошибка: тест 2: нет строки ответа после строки вопроса"),
                           QStringLiteral(
                               "FILE:9: ошибка: тест 4: нет строки ответа после строки вопроса"),
                           QStringLiteral("FILE: тестов: 4, ошибок: 2, предупреждений: 0")}
            << 1;
        QTest::newRow("warnings only, exit 0")
            << QByteArray("aa\na1 +\nb1 +\n\nbb\na2 +\n")
            << QStringList{QStringLiteral("--template"), QStringLiteral("marked")}
            << QStringList{QStringLiteral("FILE:2: предупреждение: тест 1: строк со знаком «+»: "
                                          "2, их ответы соединены в один"),
                           QStringLiteral("FILE: тестов: 2, ошибок: 0, предупреждений: 1")}
            << 0;
        // The literal is broken after the mark on purpose: a \x escape takes all hexadecimal
        // digits that follow, and the "aa" of the next line would become part of \xBF.
        QTest::newRow("a byte-order mark inside: where another file begins")
            << QByteArray("zz q\nz1\n\n\xEF\xBB\xBF"
                          "aa q\na1\n")
            << QStringList{QStringLiteral("--answer-start"), QStringLiteral("1")}
            << QStringList{QStringLiteral("FILE:4: предупреждение: в начале строки знак порядка "
                                          "байтов (BOM) — похоже, здесь начинается другой файл; "
                                          "он пропущен"),
                           QStringLiteral("FILE: тестов: 2, ошибок: 0, предупреждений: 1")}
            << 0;
        // The same value that a conversion refuses with exit code 2 is a finding here: the check
        // reports it at the first test, once for the file, and ends with 1.
        QTest::newRow("a letter limit that is no number: one error for the file")
            << Example << QStringList{QStringLiteral("--letters"), QStringLiteral("x")}
            << QStringList{QStringLiteral("FILE:1: ошибка: тест 1: количество букв не является "
                                          "целым числом (так в каждом тесте)"),
                           QStringLiteral("FILE: тестов: 2, ошибок: 1, предупреждений: 0")}
            << 1;
    }
    void check()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        QFETCH(int, exitCode);
        const QString file = path(QStringLiteral("check.txt"));
        QVERIFY(writeAll(file, input));
        const Run r = convert(QStringList{QStringLiteral("--check")} << arguments << file);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        // Messages show paths with the system's own separators, so the expected path is turned
        // into that form before it is put in.
        lines.replaceInStrings(QStringLiteral("FILE"), QDir::toNativeSeparators(file));
        // The comparison is exact, with one line feed at the end: an extra finding fails the row
        // as surely as one left out. Findings are the check's result, so standard error stays
        // empty.
        QCOMPARE(QString::fromLocal8Bit(r.out), lines.join(u'\n') + u'\n');
        QCOMPARE(r.err, QString());
    }

    void skipFaulty_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("skipped");
        QTest::newRow("no faulty test: the same as the plain run")
            << Example << QStringList{}
            << QByteArray("1WITCOF=Paris \r\n2LPOTSS=Jupiter the giant planet of gas \r\n")
            << QStringList{};
        // The second key comes out as "AQ", not as the mark followed by "Q", and sorts ahead of
        // "ZQ". The literal is split because "aa" would otherwise run on into the last \x escape.
        QTest::newRow("a byte-order mark inside is read as nothing")
            << QByteArray("zz q\nz1\n\n\xEF\xBB\xBF"
                          "aa q\na1\n")
            << QStringList{QStringLiteral("--answer-start"), QStringLiteral("1")}
            << QByteArray("AQ=a1 \r\nZQ=z1 \r\n") << QStringList{};
        QTest::newRow("the other tests converted, the faulty ones listed")
            << QByteArray("zz q\nz1\n\nq2\n\naa q\na3\n\nq4\n")
            << QStringList{QStringLiteral("--answer-start"), QStringLiteral("1")}
            << QByteArray("AQ=a3 \r\nZQ=z1 \r\n")
            << QStringList{QStringLiteral("FILE:4: ошибка: тест 2: нет строки ответа после строки "
                                          "вопроса; тест пропущен"),
                           QStringLiteral("FILE:9: ошибка: тест 4: нет строки ответа после строки "
                                          "вопроса; тест пропущен")};
    }
    void skipFaulty()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, skipped);
        const QString file = path(QStringLiteral("skip.txt"));
        QVERIFY(writeAll(file, input));
        const Run r = convert(QStringList{QStringLiteral("--skip-faulty")} << arguments << file);
        // Skipped tests are listed on standard error, one line each, but the run counts as a
        // success.
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, rows);
        skipped.replaceInStrings(QStringLiteral("FILE"), QDir::toNativeSeparators(file));
        QCOMPARE(r.err, skipped.isEmpty() ? QString() : skipped.join(u'\n') + u'\n');
        // With nothing to skip, the option may not change a byte of the rows. The file can still
        // be appended here, because the first run put its command line together in a list of its
        // own.
        if (skipped.isEmpty()) {
            const Run plain = convert(arguments << file);
            QCOMPARE(plain.exitCode, 0);
            QCOMPARE(r.out, plain.out);
        }
    }

    void notes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("noteParts");
        // A file of empty lines is no error: there are no rows, the exit code is 0, and a note
        // says that no test was found.
        QTest::newRow("no tests") << QByteArray("\n\n\n") << QByteArray()
                                  << QStringList{QStringLiteral("нет ни одного теста")};
        // The last answer is two bytes that are not valid UTF-8. Each turns into one replacement
        // character, written as EF BF BD in the row, and the note gives the count 2 and the line,
        // 5.
        QTest::newRow("unreadable bytes in UTF-8")
            << QByteArray("1. \xD0\x92\xD0\xBE\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\n"
                          "\xD0\xB0) \xD0\x94\xD0\xB0 \xD0\xBD\xD0\xB5\xD1\x82\n\n"
                          "2. \xD0\x95\xD1\x89\xD1\x91\n\xD0\xB1) \xFF\xFE\n")
            << QByteArray("1\xD0\x92=\xD0\x94\xD0\xB0 \xD0\xBD\xD0\xB5\xD1\x82 \r\n"
                          "2\xD0\x95=\xEF\xBF\xBD\xEF\xBF\xBD \r\n")
            << QStringList{QStringLiteral("UTF-8"), QStringLiteral(": 2"),
                           QStringLiteral("в строке 5")};
    }
    // UTF-8 tests joined to Windows-1251 ones: the file reads as Windows-1251, and the lines in
    // UTF-8 are named, in the run and in the check; a file wholly in Windows-1251 gets no word.
    void mixedEncodings_data()
    {
        QTest::addColumn<int>("utf8Tests");
        QTest::addColumn<bool>("punctuation"); // "—", "«»" and "№" in every test
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QString>("note");
        QTest::newRow("40 UTF-8 tests, then 100 in Windows-1251")
            << 40 << false << QStringList() << QStringLiteral("строки 1–119 записаны в UTF-8");
        QTest::newRow("the same with dashes, quotes and numero signs")
            << 40 << true << QStringList() << QStringLiteral("строки 1–119 записаны в UTF-8");
        // With only a CSV file asked for, the conversion takes another way out, and the note has
        // to appear all the same.
        QTest::newRow("the same, exported only")
            << 40 << true << QStringList{QStringLiteral("--csv"), QStringLiteral("bank.csv")}
            << QStringLiteral("строки 1–119 записаны в UTF-8");
        // The counterpart: with no UTF-8 in the file, neither the run nor the check may mention
        // it, even with dashes, quotes and numero signs in each test.
        QTest::newRow("Windows-1251 only") << 0 << true << QStringList() << QString();
    }
    void mixedEncodings()
    {
        QFETCH(int, utf8Tests);
        QFETCH(bool, punctuation);
        QFETCH(QStringList, outputs);
        QFETCH(QString, note);
        QByteArray bank;
        for (int t = 0; t < utf8Tests + 100; ++t) {
            const QString test =
                (punctuation ? QStringLiteral("Вопрос №%1 — о «столице» страны\nа) Москва\n\n")
                             : QStringLiteral("Вопрос номер %1 о столице страны\nа) Москва\n\n"))
                    .arg(t);
            // The tests in UTF-8 come first and the 100 in Windows-1251 after them, joined byte by
            // byte as when two files are appended to each other.
            bank += t < utf8Tests ? test.toUtf8() : encoded(test, "windows-1251");
        }
        const QString file = path(QStringLiteral("mixed.txt"));
        QVERIFY(writeAll(file, bank));
        // The table holds a bare file name; here it becomes a path in the temporary folder, so
        // that the export does not land in the working directory.
        outputs.replaceInStrings(QStringLiteral("bank.csv"), path(QStringLiteral("bank.csv")));
        const Run run = convert(outputs + QStringList{file});
        QCOMPARE(run.exitCode, 0);
        const Run check = convert({QStringLiteral("--check"), file});
        QCOMPARE(check.exitCode, 0);
        if (note.isEmpty()) {
            QCOMPARE(run.err, QString());
            QVERIFY(!QString::fromLocal8Bit(check.out).contains(QStringLiteral("UTF-8")));
            return;
        }
        QVERIFY2(run.err.contains(note), qPrintable(run.err));
        QVERIFY2(QString::fromLocal8Bit(check.out).contains(QStringLiteral(":1: предупреждение: ") +
                                                            note),
                 check.out.constData());
    }

    // What the user should know goes to standard error; the rows are written all the same.
    void notes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, noteParts);
        const QString file = path(QStringLiteral("notes.txt"));
        QVERIFY(writeAll(file, input));
        const Run r = convert({file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, rows);
        // The note has to name the file it is about, since several files can be converted in one
        // run.
        QVERIFY2(r.err.contains(QStringLiteral("notes.txt")), qPrintable(r.err));
        for (const QString &part : noteParts)
            QVERIFY2(r.err.contains(part), qPrintable(r.err));
    }

    // A large file is converted as it is read, piece by piece: the rows and the note on bad
    // bytes are those of the file loaded whole.
    void largeFileAsLoaded()
    {
        // The tests differ in number, question and answer, so a piece that is lost, doubled or cut
        // in the middle of a line changes the rows.
        QByteArray tests;
        for (int t = 1; tests.size() < 17 * 1024 * 1024; ++t)
            tests += QStringLiteral("%1. Вопрос номер %2 о столице страны\nа) Москва %3\n"
                                    "б) Париж, город на Сене\nв) Рим\n\n")
                         .arg(t)
                         .arg(t * 7 % 1000)
                         .arg(t % 13)
                         .toUtf8();
        // One bad byte, put at the end of the first line that finishes after three quarters of the
        // file, some 12.75 MiB in. The converter must still count lines correctly that far into
        // its reading to name the right one.
        tests.insert(tests.indexOf('\n', tests.size() * 3 / 4), "\xFF");
        const QString file = path(QStringLiteral("large.txt"));
        QVERIFY(writeAll(file, tests));
        const Run r = convert({file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        // The same file is loaded whole and converted in this process with the start settings.
        // That gives both the expected rows and the expected note, so neither is written out here.
        const brevaro::TestText::LoadResult loaded = brevaro::TestText::load(file);
        QVERIFY(loaded);
        const brevaro::ConversionResult result =
            brevaro::ConvertTests(*loaded, brevaro::ConversionSettings());
        QVERIFY(r.out == result.rows.toFileBytes());
        // Exactly one, because the text around it is valid UTF-8. It makes sure that the note
        // compared next is about this byte.
        QCOMPARE(loaded->replacedCount(), 1);
        QVERIFY2(r.err.contains(loaded->replacementNote()), qPrintable(r.err));
    }

    void outputEncoding_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("rows");
        const QString row = QStringLiteral("ВОС=Москва \r\n");
        // The input is KOI8-R in all rows of this table; without an option the output follows it.
        QTest::newRow("as the input by default") << QStringList{} << encoded(row, "KOI8-R");
        QTest::newRow("input by name")
            << QStringList{QStringLiteral("--output-encoding"), QStringLiteral("input")}
            << encoded(row, "KOI8-R");
        QTest::newRow("UTF-8") << QStringList{QStringLiteral("--output-encoding"),
                                              QStringLiteral("UTF-8")}
                               << row.toUtf8();
        // Another common name for Windows-1251 is accepted and gives the same bytes.
        QTest::newRow("windows-1251")
            << QStringList{QStringLiteral("--output-encoding"), QStringLiteral("cp1251")}
            << encoded(row, "windows-1251");
        // The byte order is part of the name, so the rows begin at once, without a byte-order
        // mark.
        QTest::newRow("UTF-16BE") << QStringList{QStringLiteral("--output-encoding"),
                                                 QStringLiteral("UTF-16BE")}
                                  << encoded(row, "UTF-16BE");
        // No byte order in the name: the mark tells the reader which one was written.
        QTest::newRow("UTF-16 with its mark")
            << QStringList{QStringLiteral("--output-encoding"), QStringLiteral("UTF-16")}
            << QByteArray("\xFF\xFE", 2) + encoded(row, "UTF-16LE");
        // Small letters in the name are accepted. The mark has two null bytes, so its length of 4
        // is given; without it the array would end after FF FE, which is the mark of UTF-16.
        QTest::newRow("UTF-32 with its mark")
            << QStringList{QStringLiteral("--output-encoding"), QStringLiteral("utf-32")}
            << QByteArray("\xFF\xFE\0\0", 4) + encoded(row, "UTF-32LE");
    }
    // Characters the output encoding lacks become "?", and the user is told how many and where.
    void lossyOutputEncoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("warning"); // empty: none
        // π, ², α and ≤; KOI8-R has ² and ≤.
        QTest::newRow("windows-1251") << QStringLiteral("windows-1251")
                                      << QStringLiteral("в кодировке windows-1251 нет 4 знаков");
        QTest::newRow("KOI8-R") << QStringLiteral("KOI8-R")
                                << QStringLiteral("в кодировке KOI8-R нет 2 знаков");
        QTest::newRow("UTF-16LE holds them all") << QStringLiteral("UTF-16LE") << QString();
    }
    void lossyOutputEncoding()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, warning);
        const QString input = path(QStringLiteral("greek.txt"));
        QVERIFY(writeAll(input, QStringLiteral("Площадь круга\nа) πr², α ≤ 1\n\nВопрос\nа) "
                                               "ответ\n")
                                    .toUtf8()));
        const Run r = convert({QStringLiteral("--output-encoding"), encoding, input});
        // Lost characters are a warning and no failure: the rows are written and the exit code
        // stays 0.
        QCOMPARE(r.exitCode, 0);
        // UTF-16LE can hold all the characters, so standard error must be empty and there is no
        // "?" to look for.
        if (warning.isEmpty()) {
            QCOMPARE(r.err, QString());
            return;
        }
        QVERIFY2(r.err.contains(warning), qPrintable(r.err));
        // The message quotes the row as it was before the loss, with "π" and "≤" still in it, so
        // that the user can find the place in the tests.
        QVERIFY2(r.err.contains(QStringLiteral("«ПК=πr², α ≤ 1 »")), qPrintable(r.err));
        QVERIFY(r.out.contains('?'));
    }

    void outputEncoding()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, rows);
        const QString input = path(QStringLiteral("koi-in.txt"));
        QVERIFY(
            writeAll(input, encoded(QStringLiteral("Вопрос о столице\nа) Москва\n"), "KOI8-R")));
        // No --encoding is passed in any row: the converter recognises the KOI8-R input by itself
        // and then applies the output option.
        const Run r = convert(arguments << input);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, rows);
    }

    void readsStandardInput()
    {
        QProcess p;
        // A "-" in place of a file name means standard input. The process is driven directly
        // because the tests have to be written to it after it has started.
        p.start(QStringLiteral(BREVARO_CONVERT), {QStringLiteral("-")});
        QVERIFY(p.waitForStarted());
        p.write(Example);
        // Closing the channel tells the converter that the input is complete. Without it the
        // converter would go on waiting for more and waitForFinished() would run out of time.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput(),
                 QByteArray("1WITCOF=Paris \r\n2LPOTSS=Jupiter the giant planet of gas \r\n"));
    }

#ifdef Q_OS_LINUX
    // A device cannot be replaced by a file: it is written to and every write is checked.
    void writesToDevicesAndChecksEveryWrite_data()
    {
        // On Linux each write to /dev/full fails as if the disk were full, while /dev/null takes
        // everything. The flag sends the child's standard output to /dev/full.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("toStandardOutput");
        QTest::addColumn<int>("exitCode");
        const QString example = path(QStringLiteral("example.txt"));
        QTest::newRow("-o /dev/full")
            << QStringList{QStringLiteral("-o"), QStringLiteral("/dev/full"), example} << false
            << 4;
        QTest::newRow("standard output is /dev/full") << QStringList{example} << true << 4;
        QTest::newRow("--count to /dev/full")
            << QStringList{QStringLiteral("--count"), example} << true << 4;
        // Even a line as short as the version has to be checked. Such output can sit in a buffer,
        // so the failure may show only when the buffer is flushed.
        QTest::newRow("--version to /dev/full")
            << QStringList{QStringLiteral("--version")} << true << 4;
        QTest::newRow("--help to /dev/full") << QStringList{QStringLiteral("--help")} << true << 4;
        QTest::newRow("-o /dev/null")
            << QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), example} << false
            << 0;
    }
    void writesToDevicesAndChecksEveryWrite()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, toStandardOutput);
        QFETCH(int, exitCode);
        QProcess p;
        // The redirection must be set before start(). Standard error is still read through a pipe,
        // so the message about the failure can be checked below.
        if (toStandardOutput)
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(BREVARO_CONVERT), arguments);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), exitCode);
        if (exitCode != 0)
            QVERIFY(!p.readAllStandardError().isEmpty());
        // An output file made elsewhere and renamed into place would turn the device into a
        // regular file. Both devices are looked at after each row.
        for (const char *device : {"/dev/full", "/dev/null"})
            QVERIFY(!QFileInfo(QString::fromLatin1(device)).isFile());
    }

    void writesIntoAFifo()
    {
        const QString fifo = path(QStringLiteral("rows.fifo"));
        QVERIFY(QProcess::execute(QStringLiteral("mkfifo"), {fifo}) == 0);
        QProcess reader;
        // The reader starts first: opening a FIFO for writing waits until some process opens it
        // for reading, so convert() would otherwise hang.
        reader.start(QStringLiteral("cat"), {fifo});
        QVERIFY(reader.waitForStarted());
        const Run r = convert({QStringLiteral("-o"), fifo, path(QStringLiteral("example.txt"))});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The reader ends by itself once the converter has closed its end of the FIFO. That it
        // finishes shows the rows were written into the pipe and the pipe was closed.
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(reader.readAllStandardOutput(),
                 QByteArray("1WITCOF=Paris \r\n2LPOTSS=Jupiter the giant planet of gas \r\n"));
        // The path must still be the FIFO; a regular file here would mean that the output was put
        // in its place.
        QVERIFY(!QFileInfo(fifo).isFile());
    }
#endif
};

// Creates a QCoreApplication and no GUI, so these tests run without a display; the PDF is made in
// the child process.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

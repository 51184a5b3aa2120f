// brevaro-convert's exports, imports and banks of several files, run as a process.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

namespace {

const QByteArray Bank = "1. Столица Франции?\nа) Париж\nб) Рим\n\n2. Largest planet\na) Jupiter\n"
                        "b) Mars\n";

} // namespace

// Tests run the converter on files in one temporary folder. Each writes its own inputs through
// file() before using them, so none relies on another test having run first.
class TestCliExports : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Returns the full path, ready to be used as an argument. The checking macros of Qt Test
    // return without a value and cannot stand in a function that returns a string, so a failed
    // write ends the whole program instead.
    QString file(const char *name, const QByteArray &bytes) const
    {
        const QString p = path(QString::fromLatin1(name));
        if (!writeAll(p, bytes))
            qFatal("cannot write %s", name);
        return p;
    }

private Q_SLOTS:
    // The start column holds just the first bytes of a format, enough to show that the option
    // chose the right writer without tying the test to the rest of the file.
    void eachExportWritesItsFile_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("anki") << "--anki" << QByteArray("PK");
        QTest::newRow("anki-text") << "--anki-text" << QByteArray("#separator:tab\n");
        QTest::newRow("csv") << "--csv" << QByteArray("\xEF\xBB\xBF");
        // The literal is split because a hex escape takes in every hex digit after it: written in
        // one piece, the "1" would be read as part of the last escape.
        QTest::newRow("tsv") << "--tsv"
                             << QByteArray("\xEF\xBB\xBF"
                                           "1. Столица");
        QTest::newRow("gift") << "--gift" << QByteArray("1. Столица Франции? {\n\t=Париж");
        QTest::newRow("aiken") << "--aiken" << QByteArray("1. Столица Франции?\nA. Париж");
        QTest::newRow("moodle-xml") << "--moodle-xml" << QByteArray("<?xml");
    }

    void eachExportWritesItsFile()
    {
        // Without -o only the export is written; with it the rows too.
        QFETCH(QString, option);
        QFETCH(QByteArray, start);
        const QString input = file("bank.txt", Bank);
        const QString out = path(QStringLiteral("export.out"));
        Run r = convert({option, out, input});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(readAll(out).startsWith(start));
        // The dash sends the rows to standard output. The export goes to the same path again, over
        // the file left by the first run.
        r = convert({option, out, QStringLiteral("-o"), QStringLiteral("-"), input});
        QCOMPARE(r.out, QByteArray("1СФ=Париж \r\n2LP=Jupiter \r\n"));
    }

    void exportAndPrintTogether()
    {
        const QString input = file("bank.txt", Bank);
        const QString html = path(QStringLiteral("crib.html"));
        const QString gift = path(QStringLiteral("bank.gift"));
        // Two outputs of different kinds from one run: both files must be written, and the rows
        // still stay off standard output.
        const Run r =
            convert({QStringLiteral("--html"), html, QStringLiteral("--gift"), gift, input});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(readAll(html).contains("1СФ"));
        QVERIFY(readAll(gift).startsWith("1. Столица"));
    }

    void failedExportKeepsTheEarlierFile()
    {
#ifdef BREVARO_HAS_FILE_SIZE_LIMIT
        QByteArray big;
        // The repeated words "Question number " alone come to 16 * 500 = 8000 bytes, so the export
        // cannot fit within the 4096 bytes allowed below.
        for (int i = 0; i < 500; ++i)
            big += "Question number " + QByteArray::number(i) + "\na) answer\nb) other\n\n";
        const QString input = file("big.txt", big);
        const QString out = file("deck.csv", "earlier\n");
        QProcess p;
        // The modifier runs in the child between fork and exec, so the limit binds the converter
        // and not this test program. It has to be set before start().
        p.setChildProcessModifier([] { FileSizeLimit::applyHere(4096); });
        p.start(QStringLiteral(BREVARO_CONVERT), {QStringLiteral("--csv"), out, input});
        QVERIFY(p.waitForFinished(60000));
        // Code 4 stands for output that could not be written, as in the missing folder row of
        // refusals_data().
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(
            QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("deck.csv")));
        QCOMPARE(readAll(out), QByteArray("earlier\n"));
#endif
    }

    void ignoredWithCheckOrCount_data()
    {
        // As -o and --pdf are: what --check and --count print is all they give.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("--check with --gift")
            << QStringList{"--check", "--gift", "@ignored.gift"}
            << "предупреждение: с --check экспорт не записывается: --gift не действует."
            << QByteArray();
        QTest::newRow("--count with --anki and --csv")
            << QStringList{"--count", "--anki", "@ignored.apkg", "--csv", "@ignored.csv"}
            << "предупреждение: с --count экспорт не записывается: --anki, --csv не действуют."
            << QByteArray("2\n");
    }

    void ignoredWithCheckOrCount()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, warning);
        QFETCH(QByteArray, out);
        QStringList written;
        // The data rows write "@name" for a file in the temporary folder. The loop changes the
        // list in place and notes each full path, so the end of the test can check that none of
        // these files was created.
        for (QString &a : arguments) {
            if (a.startsWith(u'@'))
                written.append(a = path(a.sliced(1)));
        }
        const Run r = convert(arguments + QStringList{file("bank.txt", Bank)});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(warning), qPrintable(r.err));
        // An empty expectation marks the --check row, where only a word of the report is looked
        // for. The --count row is compared exactly.
        if (out.isEmpty())
            QVERIFY2(r.out.contains("тестов"), r.out.constData());
        else
            QCOMPARE(r.out, out);
        for (const QString &w : written)
            QVERIFY(!QFileInfo::exists(w));
    }

    void manyWarningsAreCounted()
    {
        // A bank read under the wrong template warns at every test: twenty are shown, all counted.
        QByteArray bank;
        // The sign stands at the second answer while the run takes the first, so each of the 30
        // tests warns once. The closing line with the total is worded differently from the counted
        // text and does not add to the 20.
        for (int i = 0; i < 30; ++i)
            bank += "Q " + QByteArray::number(i) + "\na) x\nb) y +\n\n";
        const Run r = convert(
            {QStringLiteral("--csv"), path(QStringLiteral("many.csv")), file("many.txt", bank)});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err.count(QStringLiteral("предупреждение: тест")), 20);
        QVERIFY2(r.err.contains(QStringLiteral("предупреждений всего: 30, показаны первые 20")),
                 qPrintable(r.err));
    }

    void exportIntoAFifo()
    {
        const QString input = file("bank.txt", Bank);
        const QString fifo = path(QStringLiteral("deck.fifo"));
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
        QProcess reader;
        // Opening a pipe for writing waits until someone opens it for reading, so the reader has
        // to be running before the converter. It ends by itself once the writer closes the pipe.
        reader.start(QStringLiteral("cat"), {fifo});
        QVERIFY(reader.waitForStarted());
        const Run r = convert({QStringLiteral("--gift"), fifo, input});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(reader.waitForFinished(60000));
        QVERIFY(reader.readAllStandardOutput().startsWith("1. Столица Франции? {"));
        // The path must still be a pipe: the export is written into it and does not replace it
        // with a regular file.
        QVERIFY(!QFileInfo(fifo).isFile());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Export and input are the same path, which must be refused as a wrong argument. Otherwise
        // the export would overwrite the bank it is made from.
        QTest::newRow("export over the input")
            << QStringList{"--gift", "@bank.txt", "@bank.txt"} << 2 << "сам файл с тестами";
        QTest::newRow("unknown input format")
            << QStringList{"--input-format", "docbook", "@bank.txt"} << 2 << "docbook";
        QTest::newRow("gift brace not closed") << QStringList{"@bad.gift"} << 3 << "bad.gift:3:";
        QTest::newRow("gift answers with text before the first mark")
            << QStringList{"@worse.gift"} << 3 << "worse.gift:3: в скобках { } перед первым";
        QTest::newRow("forced aiken on a plain bank")
            << QStringList{"--input-format", "aiken", "@bank.txt"} << 3 << "bank.txt:3:";
        QTest::newRow("export to a missing folder")
            << QStringList{"--anki", "@no/such/deck.apkg", "@bank.txt"} << 4 << "deck.apkg";
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // All the input files are written for every row, so a row can name whichever it needs.
        file("bank.txt", Bank);
        file("bad.gift", "Q {=a ~b}\n\nR {=a\n~b\n");
        file("worse.gift", "Q {=a ~b}\n\nR {foo ~a =b}\n");
        for (QString &a : arguments) {
            if (a.startsWith(u'@'))
                a = path(a.sliced(1));
        }
        const Run r = convert(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    void importsGiveTheRowsOfTheTypedBank()
    {
        const QString typed = file("typed.txt", Bank);
        const Run rows = convert({typed});
        // The option serves three times: as the export switch, as the end of the file name
        // ("bank--gift"), and without its two dashes as the input format ("gift"). The name has no
        // extension, so the format is given outright.
        for (const char *option : {"--gift", "--aiken", "--moodle-xml"}) {
            const QString exported = path(QStringLiteral("bank") + QLatin1String(option));
            QCOMPARE(convert({QLatin1String(option), exported, typed}).exitCode, 0);
            const Run back = convert(
                {QStringLiteral("--input-format"), QLatin1String(option).sliced(2), exported});
            QVERIFY2(back.exitCode == 0, qPrintable(back.err));
            // Exporting and reading back must not change a single byte of the rows, numbers in the
            // keys and line ends included.
            QCOMPARE(back.out, rows.out);
        }
    }

    void severalFilesMakeOneBank()
    {
        const QString a = file("a.txt", Bank);
        // A repeat renumbered, in other case and spacing, "ё" for "е"; a test with the same
        // question and another answer; a new one.
        const QString b = file("b.txt", "7.  столица  франции?\nа) париж\nб) Лион\n\n"
                                        "3. Largest planet\na) Mars\n\nНовый вопрос\nа) да\n");
        const QString c =
            file("c.gift", "// c\n\nСтолица Франции? {=Париж ~Рим}\n\n\nЕщё {=ёж ~уж}\n");
        // Seven tests go in and two repeats drop out, which leaves five rows. The repeat in b.txt
        // lists Лион where a.txt has Рим, so a different wrong answer does not make a test new.
        // Mars under the question of Jupiter does, as the answer taken differs.
        const Run r = convert({QStringLiteral("--template"), QStringLiteral("first"), a, b, c});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out,
                 QByteArray("1СФ=Париж \r\n2LP=Jupiter \r\n3LP=Mars \r\nЕ=ёж \r\nНВ=да \r\n"));
        QVERIFY2(r.err.contains(QStringLiteral("повторов из других файлов пропущено: 2")),
                 qPrintable(r.err));

        const Run check = convert({QStringLiteral("--check"), a, b, c});
        // Whole lines are compared, not parts of them, so the file, the line and the place of the
        // first occurrence must all be exact.
        const QStringList lines = QString::fromLocal8Bit(check.out).split(u'\n');
        QVERIFY2(lines.contains(QDir::toNativeSeparators(b) +
                                QStringLiteral(":1: предупреждение: тест повторяет тест из ") +
                                QDir::toNativeSeparators(a) + QStringLiteral(":1 и пропущен")),
                 qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.contains(QDir::toNativeSeparators(c) +
                                QStringLiteral(":3: предупреждение: тест повторяет тест из ") +
                                QDir::toNativeSeparators(a) + QStringLiteral(":1 и пропущен")),
                 qPrintable(lines.join(u'\n')));
    }

    void checkNamesTheLinesOfTheImportedFile()
    {
        const QString gift = file("lines.gift", "// bank\n\nFirst {=a ~b}\n\n\n\nSecond {~c ~d}\n");
        const Run r = convert({QStringLiteral("--template"), QStringLiteral("marked"),
                               QStringLiteral("--check"), gift});
        QVERIFY2(QString::fromLocal8Bit(r.out).contains(
                     QDir::toNativeSeparators(gift) + QStringLiteral(":7: предупреждение: тест 2")),
                 r.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliExports)
#include "tst_cli_exports.moc"

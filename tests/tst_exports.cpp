// The bank as records and its exports, the files read back by independent readers (Python's
// csv, sqlite3, zipfile and XML modules) where they are at hand.

#include "engine/TestRecords.h"
#include "exports/AnkiNotes.h"
#include "exports/AnkiPackage.h"
#include "exports/Exports.h"
#include "exports/TextExports.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include "EngineSupport.h"
#include "TestSupport.h"

using namespace brevaro;

namespace {

// The second test gathers what the formats have to escape or quote: a comma, double quotes,
// braces, "~", "=", "#" and a backslash. Nothing is marked, so under the default settings the
// first option is the right one in both.
const QByteArray Bank = "1. Столица Франции?\n"
                        "а) Париж\n"
                        "б) Рим\n"
                        "\n"
                        "2. Largest planet, \"big\"\n"
                        "a) Jupiter\n"
                        "b) Mars {red}: ~=#\\\n";

// The loaded text is a temporary here, so the returned list has to remain readable once that text
// is gone.
RecordList recordsOf(const QByteArray &bank, ConversionSettings settings = {})
{
    return readTestRecords(loadedFixture(bank, "UTF-8"), settings);
}

// Settings in which a sign on the line, not its place, makes an option right. The sign may be
// longer than one character, as "**" in records_data().
ConversionSettings marked(const QString &sign = QStringLiteral("+"))
{
    return settingsWith([&](ConversionSettings &s) {
        s.Format = ConversionSettings::AnswerMarked;
        s.Znak = sign;
    });
}

// Record fields are UTF-8 bytes; as QString they compare with literals and print readably on
// failure. A local variable called text hides this helper, so partsReadAsOne() calls
// QString::fromUtf8() itself.
QString text(QByteArrayView utf8)
{
    return QString::fromUtf8(utf8);
}

// "label|text|+" for each option, "+" on right ones.
QStringList described(const RecordList &list, const TestRecord &record)
{
    QStringList out;
    for (const TestOption &o : list.optionsOf(record))
        out.append(text(o.label()) + u'|' + text(o.text) +
                   (o.right ? QStringLiteral("|+") : QString()));
    return out;
}

// For banks whose export must succeed. QVERIFY returns without a value and cannot stand in a
// function that returns one, so a failure ends the whole run through qFatal().
ExportedBank exported(ExportFormat format, const RecordList &bank,
                      const QString &name = QStringLiteral("bank"))
{
    Expected<ExportedBank> made = exportBank(format, bank, name);
    if (!made)
        qFatal("export failed: %s", qPrintable(made.error()));
    return *made;
}

// Runs a Python script on a file; its standard output, or a null array without Python.
QByteArray python(const char *script, const QString &file)
{
    const QString interpreter = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Callers turn this null into QSKIP, so a machine without python3 reports these checks as
    // skipped and not as failed.
    if (interpreter.isEmpty())
        return {};
    QProcess p;
    // After -c the first extra argument is sys.argv[1], where the scripts look for the file.
    p.start(interpreter, {QStringLiteral("-c"), QString::fromUtf8(script), file});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// Files live in the caller's temporary directory and vanish with it, so the directory object must
// outlive the program that reads the file.
QString savedTo(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!writeAll(path, bytes))
        qFatal("cannot write %s", name);
    return path;
}

} // namespace

// Private slots are what QTest runs, each _data slot filling the table for the slot it is named
// after. The order goes from reading records, through escaping and the limits of the formats, to
// whole files read back, and ends with the parallel and fast ways that must equal the plain ones.
class TestExports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void optionLabels_data();
    void optionLabels();
    void records_data();
    void records();
    void faultyTests();
    void partsReadAsOne_data();
    void partsReadAsOne();
    void escaping_data();
    void escaping();
    void quickScanAsPlain_data();
    void quickScanAsPlain();
    void fractions_data();
    void fractions();
    void formatLimits_data();
    void formatLimits();
    void normalised_data();
    void normalised();
    void foldWaysAgree();
    void guidsStayAndDiffer();
    void csvReadBack();
    void moodleXmlReadBack();
    void giftReadBack();
    void ankiPackageReadBack();
    void packageFastAndPlain();
    void ankiTextHeader();
    void blocksAsOneThread_data();
    void blocksAsOneThread();
    void ankiTextGuidsInOrder();
    void blocksStopAtAFailedWrite();
};

// A label is a letter or a short number closed by "." or ")", or the same in brackets, and a space
// or the line's end must follow. "12. Paris" splits, while "1.5 метра", "т.е. так" and "а)Москва"
// stay whole since something else follows the closing character.
void TestExports::optionLabels_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("cyrillic letter") << "а) Москва"
                                     << "а)"
                                     << "Москва";
    QTest::newRow("number and dot") << "12. Paris"
                                    << "12."
                                    << "Paris";
    QTest::newRow("latin capital dot") << "B. Rome"
                                       << "B."
                                       << "Rome";
    QTest::newRow("in brackets") << "(в) Лион"
                                 << "(в)"
                                 << "Лион";
    QTest::newRow("spaces around") << "  г)   Ницца  "
                                   << "г)"
                                   << "Ницца";
    // A label with nothing behind it is still a label, and the option's text is empty.
    // formatLimits_data() has the formats leave such a test out.
    QTest::newRow("label alone") << "д)"
                                 << "д)"
                                 << "";
    QTest::newRow("decimal number") << "1.5 метра"
                                    << ""
                                    << "1.5 метра";
    QTest::newRow("abbreviation") << "т.е. так"
                                  << ""
                                  << "т.е. так";
    QTest::newRow("no space after") << "а)Москва"
                                    << ""
                                    << "а)Москва";
    QTest::newRow("word") << "Москва"
                          << ""
                          << "Москва";
    // Once a bracket is opened, a dot cannot close the label.
    QTest::newRow("bracket needs closing") << "(а. x"
                                           << ""
                                           << "(а. x";
    // Two digits make a label above, but four do not, so a line that begins with a year keeps it.
    QTest::newRow("four digits") << "2024. год"
                                 << ""
                                 << "2024. год";
}

// Where no label is found, the label is empty and the text is the whole line.
void TestExports::optionLabels()
{
    QFETCH(QString, line);
    QFETCH(QString, label);
    QFETCH(QString, text);
    const QByteArray utf8 = line.toUtf8();
    const LabelledLine split = splitOptionLabel(utf8);
    QCOMPARE(QString::fromUtf8(split.label), label);
    QCOMPARE(QString::fromUtf8(split.text), text);
}

// Options are written in the form described() gives, "label|text|+", with the last part on right
// ones.
void TestExports::records_data()
{
    QTest::addColumn<QByteArray>("bank");
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("first template: the line after the question")
        << QByteArray("1. Q one\nа) yes\nб) no\n") << ConversionSettings() << "1. Q one"
        << QStringList{"а)|yes|+", "б)|no"};
    QTest::newRow("first template: from the copy start")
        << QByteArray("1. Q one\nа) yes\n") << settingsWith([](ConversionSettings &s) { s.KV = 4; })
        << "Q one" << QStringList{"а)|yes|+"};
    // The sign is removed from the text and the space next to it goes as well: "also +" leaves
    // "also". Two marked lines make two right options.
    QTest::newRow("marked: sign at either end taken out")
        << QByteArray("Q\n+а) yes\nб) no\nв) also +\n") << marked() << "Q"
        << QStringList{"а)|yes|+", "б)|no", "в)|also|+"};
    // The sign counts in the middle of a word too, and the parts around it close up: "tw**o"
    // becomes "two".
    QTest::newRow("marked: a longer sign inside")
        << QByteArray("Q\n1. one\n2. tw**o\n") << marked(QStringLiteral("**")) << "Q"
        << QStringList{"1.|one", "2.|two|+"};
    // The question is the second line here, so "Вопрос 7" enters neither the question nor the
    // options, and the spaces around "Q" are trimmed.
    QTest::newRow("marked: whole question line, lines before it left out")
        << QByteArray("Вопрос 7\n  Q  \na) x+\n") << settingsWith([](ConversionSettings &s) {
               s.Format = ConversionSettings::AnswerMarked;
               s.Number = 2;
               s.KV = 5;
           })
        << "Q" << QStringList{"a)|x|+"};
}

// Each bank of the table holds one test, so the record at index 0 is the whole result.
void TestExports::records()
{
    QFETCH(QByteArray, bank);
    QFETCH(ConversionSettings, settings);
    QFETCH(QString, question);
    QFETCH(QStringList, options);
    const RecordList list = recordsOf(bank, settings);
    QCOMPARE(list.records.size(), size_t(1));
    QCOMPARE(text(list.records[0].question), question);
    QCOMPARE(described(list, list.records[0]), options);
}

void TestExports::faultyTests()
{
    // A test with no right option is kept with a warning at its question line; one without the
    // question line is left out with a warning at its first line. The key is the crib's.
    const RecordList list = recordsOf("Q one\nа) x\n\nQ two\n\n\nQ three\nа) y +\n", marked());
    // "Q two" has no option lines, yet it is kept. The two blank lines after it part tests once
    // and make no empty test between them.
    QCOMPARE(list.records.size(), size_t(3));
    // The key is taken from the capitals of the question's words, "Q three" giving QT.
    QCOMPARE(text(list.records[2].key), QStringLiteral("QT"));
    QCOMPARE(list.problems.size(), size_t(2));
    QCOMPARE(list.problems[0].line, 1);
    QCOMPARE(list.problems[1].line, 4);

    // Under the first template, the sign on another option is worth a warning.
    const RecordList first = recordsOf("Q one\nа) x\nб) y +\nв) z +\n");
    // The second option and the third carry the sign while the first is taken as right; they share
    // one warning, and the number in brackets counts them.
    QCOMPARE(first.problems.size(), size_t(1));
    QVERIFY(first.problems[0].text.contains(QStringLiteral("у других вариантов (2)")));

    const RecordList skipped = recordsOf("Q one\n\nQ two\nline two\n",
                                         settingsWith([](ConversionSettings &s) { s.Number = 2; }));
    // "Q one" has a single line and so no second line to be its question; it is dropped. The other
    // test keeps "line two" as its question and has no lines left for answers.
    QCOMPARE(skipped.records.size(), size_t(1));
    QCOMPARE(text(skipped.records[0].question), QStringLiteral("line two"));
    QCOMPARE(skipped.problems.size(), size_t(2)); // no question, then no answer line
    QCOMPARE(skipped.problems[0].line, 1);
    QVERIFY(skipped.problems[0].text.contains(QStringLiteral("пропущен")));
}

// Two encodings, since the cut between parts has to fall rightly both where a letter takes two
// bytes and where it takes one.
void TestExports::partsReadAsOne_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("utf-8") << QByteArray("UTF-8");
    QTest::newRow("windows-1251") << QByteArray("windows-1251");
}

void TestExports::partsReadAsOne()
{
    // Faulty tests and a lone CR on both sides of the middle, where the text is cut.
    QFETCH(QByteArray, encoding);
    QString bank;
    // Each of the 200 rounds adds a full test, and every seventh, from 0 to 196, adds one more of
    // a single line: 29 of them, so 229 tests in all. The first arg() fills both places of %1.
    for (int i = 0; i < 200; ++i)
        bank += QStringLiteral("%1. Вопрос номер %1\nа) ответ\r один +\nб) другой\n\n%2")
                    .arg(i)
                    .arg(i % 7 == 0 ? QStringLiteral("одна строка\n\n") : QString());
    const TestText text = loadedFixture(encoded(bank, encoding.constData()), encoding.constData());
    // The records as text; tests and lines go on from the bases given.
    const auto describe = [](const RecordList &list, QStringList &out, qint64 tests = 0,
                             qint64 lines = 0) {
        // Numbers in a list start afresh for each piece of text, so the bases are added before
        // printing. With bases of zero the output is that of a list read whole.
        for (const TestRecord &r : list.records) {
            out.append(QStringLiteral("%1:%2:%3 %4 %5")
                           .arg(tests + r.test)
                           .arg(lines + r.line)
                           .arg(lines + r.questionLine)
                           .arg(QString::fromUtf8(r.question), QString::fromUtf8(r.key)));
            const std::span<const TestOption> options = list.optionsOf(r);
            // An option's line is worked out from the record and the option's index by
            // optionLine(), so it gets the same base as the record.
            for (size_t k = 0; k < options.size(); ++k)
                out.append(QStringLiteral("  %1 %2|%3%4")
                               .arg(lines + RecordList::optionLine(r, k))
                               .arg(QString::fromUtf8(options[k].label()),
                                    QString::fromUtf8(options[k].text),
                                    options[k].right ? QStringLiteral("+") : QString()));
        }
        for (const RecordProblem &p : list.problems)
            out.append(
                QStringLiteral("! %1:%2 %3").arg(tests + p.test).arg(lines + p.line).arg(p.text));
    };
    const auto described = [&](const RecordList &list) {
        QStringList out;
        describe(list, out);
        return out;
    };
    // The last argument decides whether the text is cut: with the largest value it is read in one
    // go, with 1 it is split even though it is short.
    const RecordList one = readTestRecords(text, marked(), std::numeric_limits<qsizetype>::max());
    const RecordList two = readTestRecords(text, marked(), 1);
    QCOMPARE(two.testCount, one.testCount);
    QCOMPARE(described(two), described(one));
    // The lone CR ends no line, or the option would break in two and б) would move down a line. It
    // is dropped from the text, leaving "ответ один" with its space.
    QVERIFY(described(one).contains(QStringLiteral("  2 а)|ответ один+")));
    // Counted without reading them: one-line tests make no record where the question is the
    // second line.
    ConversionSettings second = marked();
    // With the question on the second line, the 29 one-line tests make no record, which leaves 200
    // of 229. countRecords() has to leave out the same ones without building the list.
    second.Number = 2;
    const size_t seconds = readTestRecords(text, second).records.size();
    QVERIFY(seconds > 0 && seconds < one.records.size());
    QCOMPARE(countRecords(text, marked()), qint64(one.records.size()));
    QCOMPARE(countRecords(text, second), qint64(seconds));
    // A piece at a time, into one list that keeps its room, problems after each piece's records.
    for (const qsizetype pieceBytes : {qsizetype(1), qsizetype(100), qsizetype(4000)}) {
        // Output of all pieces goes into one list of lines, with tests and lines carrying the
        // running totals from piece to piece.
        QStringList pieces;
        RecordList list;
        qint64 tests = 0, lines = 0;
        for (const QByteArrayView piece : recordPieces(text, pieceBytes)) {
            // The list is refilled on each call, so its content has to be described before the
            // next one. The call returns the lines it went through, while list.testCount holds the
            // tests of this piece alone.
            const qint64 read = readRecordsInto(text, marked(), piece, list);
            describe(list, pieces, tests, lines);
            tests += list.testCount;
            lines += read;
        }
        QCOMPARE(tests, one.testCount);
        QStringList whole = described(one);
        // The problems of the whole list come after all its records.
        const auto isProblem = [](const QString &line) { return line.startsWith(u'!'); };
        // Problems move behind the records. The partition must be stable, because both groups have
        // to keep their file order to equal the list read whole.
        std::stable_partition(pieces.begin(), pieces.end(),
                              [&](const QString &l) { return !isProblem(l); });
        QCOMPARE(pieces, whole);
    }
}

// Each row names the escape, the text and the exact result; the body runs it through both ways of
// scanning.
void TestExports::escaping_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("gift: every special character") << "gift"
                                                   << "a~b=c#d{e}f:g\\h"
                                                   << "a\\~b\\=c\\#d\\{e\\}f\\:g\\\\h";
    // 29 bytes come before the colon, so a scan that takes eight bytes at a time has to find it in
    // a later step and copy what it passed unchanged.
    QTest::newRow("gift: special past the first eight bytes") << "gift"
                                                              << "Столица Франции: где?"
                                                              << "Столица Франции\\: где?";
    QTest::newRow("gift: plain text unchanged") << "gift"
                                                << "Столица (Франции)?"
                                                << "Столица (Франции)?";
    // GIFT takes a line that starts with "//" for a comment and drops it. A format name in front
    // moves the slashes off the line's start, and the colon is escaped as usual.
    QTest::newRow("gift: a comment's start gets a format") << "gift"
                                                           << "//x: y"
                                                           << "[moodle]//x\\: y";
    // The text begins with what GIFT would read as its format, in capitals too. A real format name
    // in front makes the second one plain text.
    QTest::newRow("gift: a format's name gets another") << "gift"
                                                        << "[HTML]<b>x</b>"
                                                        << "[moodle][HTML]<b>x</b>";
    QTest::newRow("gift: slashes and brackets later are plain") << "gift"
                                                                << "a //b [html]"
                                                                << "a //b [html]";
    QTest::newRow("gift: a single slash or other brackets") << "gift"
                                                            << "/x [1] y"
                                                            << "/x [1] y";
    QTest::newRow("xml: markup characters") << "xml"
                                            << "a<b & \"c\">"
                                            << "a&lt;b &amp; &quot;c&quot;&gt;";
    // The literal is split after \x01 because the "b" that follows is a hex digit and would be
    // taken into the escape. A tab is allowed in XML and stays.
    QTest::newRow("xml: control character left out") << "xml"
                                                     << "a\x01"
                                                        "b\tc"
                                                     << "ab\tc";
    QTest::newRow("html: markup characters, past the first eight bytes")
        << "html"
        << "Ответ: a<b & \"c\">"
        << "Ответ: a&lt;b &amp; &quot;c&quot;&gt;";
    // Code 1F parts the fields of a note in Anki's database, as the script in
    // ankiPackageReadBack() splits them, so one inside a text would shift the fields after it.
    QTest::newRow("html: the unit separator left out, other controls kept") << "html"
                                                                            << "a\x1f"
                                                                               "b\tc\x01"
                                                                            << "ab\tc\x01";
    QTest::newRow("html: apostrophe plain") << "html"
                                            << "it's"
                                            << "it's";
    // Two layers in one pass: "<" becomes "&lt;" for HTML, and its "&" is then escaped for XML,
    // giving "&amp;lt;".
    QTest::newRow("html in xml") << "html in xml"
                                 << "a<b & \"c\">"
                                 << "a&amp;lt;b &amp;amp; &amp;quot;c&amp;quot;&amp;gt;";
    QTest::newRow("csv: plain") << "csv"
                                << "Париж"
                                << "Париж";
    // Quoting depends on the separator: a comma forces it in CSV and is plain in TSV, where a tab
    // forces it.
    QTest::newRow("csv: comma") << "csv"
                                << "a, b"
                                << "\"a, b\"";
    QTest::newRow("csv: quotes doubled") << "csv"
                                         << "say \"hi\""
                                         << "\"say \"\"hi\"\"\"";
    QTest::newRow("csv: line break") << "csv"
                                     << "a\nb"
                                     << "\"a\nb\"";
    QTest::newRow("tsv: comma is plain") << "tsv"
                                         << "a, b"
                                         << "a, b";
    QTest::newRow("tsv: tab") << "tsv"
                              << "a\tb"
                              << "\"a\tb\"";
}

namespace {

// The escape a row of the tables names, appended to out.
void appendByKind(ByteBuffer &out, const QString &kind, QByteArrayView utf8, ByteSet::Scan scan)
{
    using textexports::Escapes;
    // Any kind not listed here ends in appendQuoted() with a tab, so a misspelt name in a table
    // would be tested as "tsv" without notice.
    if (kind == QLatin1String("gift"))
        textexports::appendEscaped(out, utf8, Escapes::Gift, scan);
    else if (kind == QLatin1String("xml"))
        textexports::appendEscaped(out, utf8, Escapes::Xml, scan);
    else if (kind == QLatin1String("html"))
        textexports::appendEscaped(out, utf8, Escapes::Html, scan);
    else if (kind == QLatin1String("html in xml"))
        textexports::appendEscaped(out, utf8, Escapes::XmlOfHtml, scan);
    else
        textexports::appendQuoted(out, utf8, kind == QLatin1String("csv") ? ',' : '\t', scan);
}

} // namespace

// Each row is escaped twice, since the quick scan and the plain one must both give the table's
// text.
void TestExports::escaping()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    for (const ByteSet::Scan scan : {ByteSet::Scan::Quick, ByteSet::Scan::Plain}) {
        ByteBuffer got;
        // The first byte is one that XML and HTML would escape. It has to come through untouched,
        // which shows that the escape works on the new text alone.
        got.append('<');
        appendByKind(got, kind, text.toUtf8(), scan);
        // Appended after what the output holds already.
        QCOMPARE(QString::fromUtf8(got.view()), u'<' + escaped);
    }
}

// The kinds are those of escaping_data(), so each escape gets the exhaustive comparison as well.
void TestExports::quickScanAsPlain_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"gift", "xml", "html", "html in xml", "csv", "tsv"})
        QTest::newRow(kind) << kind;
}

void TestExports::quickScanAsPlain()
{
    // Every byte at every place of texts of one vector step, of a step and a few bytes, and of
    // three steps and a few, amid Russian letters (bytes above 127, which are no controls) and
    // ASCII: the quick scan escapes as the plain.
    QFETCH(QString, kind);
    // Reused for all rounds and emptied with truncate(0), as there are 256 bytes at 116 places,
    // close to 30,000 comparisons a row.
    ByteBuffer quick, plain;
    for (const qsizetype size : {16, 19, 31, 50}) {
        // The phrase takes 21 bytes, so four copies give 84, enough for the longest size of 50.
        const QByteArray filler = QStringLiteral("Ответ: a b, во").toUtf8().repeated(4).first(size);
        for (int byte = 0; byte < 256; ++byte) {
            for (qsizetype at = 0; at < filler.size(); ++at) {
                QByteArray text = filler;
                text[at] = char(byte);
                quick.truncate(0);
                plain.truncate(0);
                appendByKind(quick, kind, text, ByteSet::Scan::Quick);
                appendByKind(plain, kind, text, ByteSet::Scan::Plain);
                // Compared by hand, so that a failure can name the byte, its place and the size.
                if (quick.view() != plain.view())
                    QFAIL(qPrintable(
                        QStringLiteral("byte %1 at %2 of %3").arg(byte).arg(at).arg(size)));
            }
        }
    }
}

// The grade of one right option, 100 divided by their number, with at most five decimals and no
// zeros at the end: 100 / 7 is written 14.28571 and 100 / 10 is "10". An empty text says that the
// number has no grade.
void TestExports::fractions_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("fraction");
    QTest::newRow("one") << 1 << "100";
    QTest::newRow("two") << 2 << "50";
    QTest::newRow("three") << 3 << "33.33333";
    QTest::newRow("seven") << 7 << "14.28571";
    QTest::newRow("ten") << 10 << "10";
    QTest::newRow("eleven: no such grade") << 11 << "";
    QTest::newRow("twenty") << 20 << "5";
}

// The rounded grades must still add up to 100 closely enough: 14.28571 times 7 is 99.99997, well
// within 0.001.
void TestExports::fractions()
{
    QFETCH(int, right);
    QFETCH(QString, fraction);
    QCOMPARE(QString::fromLatin1(textexports::rightFraction(right)), fraction);
    if (!fraction.isEmpty())
        QVERIFY(qAbs(fraction.toDouble() * right - 100) < 0.001);
}

void TestExports::formatLimits_data()
{
    QTest::addColumn<QByteArray>("bank");
    QTest::addColumn<QString>("gift"); // "w" written, "s" skipped
    QTest::addColumn<QString>("aiken");
    QTest::addColumn<QString>("moodle");
    // The right option is the fourth, so its answer letter is not the first of the list. The array
    // is extended after its first use; the row made before that keeps the 26 options it was given.
    QByteArray many = "Q?\n";
    for (int i = 0; i < 26; ++i)
        many += "opt " + QByteArray::number(i) + (i == 3 ? " +\n" : "\n");
    QTest::newRow("26 options") << many << "w"
                                << "w"
                                << "w";
    many += "opt 26\n";
    QTest::newRow("one right of two") << QByteArray("Q?\na +\nb\n") << "w"
                                      << "w"
                                      << "w";
    // Aiken names a single answer letter, so two right options cannot be written there, while the
    // other two formats share the grade.
    QTest::newRow("two right") << QByteArray("Q?\na +\nb +\nc\n") << "w"
                               << "s"
                               << "w";
    QTest::newRow("none right") << QByteArray("Q?\na\nb\n") << "s"
                                << "s"
                                << "s";
    QTest::newRow("one option") << QByteArray("Q?\na +\n") << "s"
                                << "s"
                                << "s";
    // Aiken letters its options from A to Z, so the 27th has no letter. The other two formats do
    // not letter theirs.
    QTest::newRow("27 options") << many << "w"
                                << "s"
                                << "w";
    // Moodle's Aiken reader takes "X. " and "X) " at a line's start for an option, "ANSWER:"
    // for the answer, and skips a line of one byte.
    QTest::newRow("question starting like a label with a dot")
        << QByteArray("A. S. Pushkin wrote?\na) Onegin +\nb) Faust\n") << "w"
        << "s"
        << "w";
    QTest::newRow("question starting like a label with a bracket")
        << QByteArray("B) or not B?\na) yes +\nb) no\n") << "w"
        << "s"
        << "w";
    QTest::newRow("question starting like a label with a no-break space")
        << QByteArray("C.\u00A0Darwin wrote?\na) Origin +\nb) Faust\n") << "w"
        << "s"
        << "w";
    QTest::newRow("question a label alone") << QByteArray("Z.\na) x +\nb) y\n") << "w"
                                            << "s"
                                            << "w";
    QTest::newRow("question starting with ANSWER:")
        << QByteArray("ANSWER: what is it?\na) x +\nb) y\n") << "w"
        << "s"
        << "w";
    QTest::newRow("question of one byte") << QByteArray("?\na) x +\nb) y\n") << "w"
                                          << "s"
                                          << "w";
    // Two near misses that may be written: no space follows the dot in "A.S.", and the labels
    // inside the line are small letters away from its start.
    QTest::newRow("initials and lower-case labels are a question")
        << QByteArray("A.S. Pushkin or a. b. c?\na) x +\nb) y\n") << "w"
        << "w"
        << "w";
    QTest::newRow("an option without text") << QByteArray("Q?\na) x +\nb)\n") << "s"
                                            << "s"
                                            << "s";
}

// One bank goes through three formats. A test is either written with no warning or left out with
// one at its question's line, so none can vanish unnoticed.
void TestExports::formatLimits()
{
    QFETCH(QByteArray, bank);
    QFETCH(QString, gift);
    QFETCH(QString, aiken);
    QFETCH(QString, moodle);
    const RecordList list = recordsOf(bank, marked());
    const struct
    {
        ExportFormat format;
        QString expected;
    } formats[] = {{ExportFormat::Gift, gift},
                   {ExportFormat::Aiken, aiken},
                   {ExportFormat::MoodleXml, moodle}};
    for (const auto &f : formats) {
        const ExportedBank out = exported(f.format, list);
        const bool written = f.expected == QLatin1String("w");
        QCOMPARE(out.written, written ? 1 : 0);
        QCOMPARE(out.problems.empty(), written);
        if (!written)
            QCOMPARE(out.problems[0].line, 1);
    }
}

// The form in which two wordings of a question count as the same: the number taken off, small
// letters, ё as е, and runs of spaces, tabs and no-break spaces as one space with none at the
// ends.
void TestExports::normalised_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("number, case, spaces") << "12.  Столица \t ФРАНЦИИ?  "
                                          << "столица франции?";
    QTest::newRow("sign of number, ё") << "№ 3) Ёлка и ёж"
                                       << "елка и еж";
    // All 33 capitals, with Ё landing on е, which therefore stands twice in a row in the result.
    QTest::newRow("every Russian capital") << "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                           << "абвгдеежзийклмнопрстуфхцчшщъыьэюя";
    QTest::newRow("letters of other scripts") << "ÄRGER Ωmega"
                                              << "ärger ωmega";
    QTest::newRow("no-break space") << "a\u00A0\u00A0b"
                                    << "a b";
    // A digit follows the dot, so this is a decimal number and not the question's own number, and
    // it stays.
    QTest::newRow("a question that starts with a number") << "1.5 метра – это?"
                                                          << "1.5 метра – это?";
    // The space may be missing after a question's number, unlike after an option's label, where
    // splitOptionLabel() requires it.
    QTest::newRow("number without a space") << "7.Вопрос"
                                            << "вопрос";
}

void TestExports::normalised()
{
    QFETCH(QString, question);
    QFETCH(QString, normalised);
    QCOMPARE(QString::fromUtf8(normalisedQuestion(question.toUtf8())), normalised);
}

void TestExports::foldWaysAgree()
{
    // Texts of Russian and Latin letters in both cases, "ё", digits, punctuation, runs of spaces
    // and tabs, and now and then a character of no table (é, №, €, Ѐ, ѐ) or a byte that breaks
    // the UTF-8, at every length around the vector steps: 16 bytes a step, a byte at a time and
    // on QString fold them alike.
    const QStringList pieces =
        QStringLiteral("А|Б|Я|Р|П|а|п|р|я|Ё|ё|е|Ж|ЪЬ|Юл|Q|z|Z|a|7|.|?| |  |\t| \t |é|№|€|Ѐ|ѐ")
            .split(u'|');
    // A fixed seed, so that each run makes the same 4000 texts.
    QRandomGenerator random(27);
    for (int t = 0; t < 4000; ++t) {
        QString text;
        const int length = int(random.bounded(60));
        // The last five pieces are the characters without a table entry. Three texts out of four
        // leave them out by drawing from a range shorter by five, so new ordinary pieces have to
        // go in front of them.
        while (text.size() < length) {
            // Mostly letters of the table, as banks are.
            const int k = int(random.bounded(t % 4 == 0 ? pieces.size() : pieces.size() - 5));
            text += pieces[k];
        }
        QByteArray utf8 = text.toUtf8();
        // Now and then a byte that breaks the UTF-8: it has no table either.
        if (t % 7 == 3 && !utf8.isEmpty())
            utf8.insert(qsizetype(random.bounded(int(utf8.size()))), "\xD0\xD1\x90\xBF\xC0"[t % 5]);
        // The way that works on whole characters is the reference; both faster ones are held to
        // its bytes.
        const QByteArray plain = normalisedText(utf8, FoldWay::Characters);
        QCOMPARE(normalisedText(utf8, FoldWay::Bytes), plain);
        QCOMPARE(normalisedText(utf8, FoldWay::Vectors), plain);
    }
}

void TestExports::guidsStayAndDiffer()
{
    const RecordList before = recordsOf("1. Столица Франции?\nа) Париж\n\n2. Q\na) b\n");
    // Renumbered, in other case and spacing, and with another answer: the same note.
    const RecordList after = recordsOf("7.  столица  франции?\nа) Paris\n\n2. Q\na) b\n");
    // An identity comes from the question in its normalised form and the deck's name, and the
    // answers have no part in it. That is why the edited bank gives equal values and another name
    // does not.
    const auto first = anki::noteGuids(before, QStringLiteral("bank"));
    QCOMPARE(anki::noteGuids(after, QStringLiteral("bank")), first);
    QVERIFY(anki::noteGuids(before, QStringLiteral("other"))[0] != first[0]);
    QVERIFY(first[0] != first[1]);
    // A question asked twice in one bank still makes two notes.
    const RecordList repeats = recordsOf("Q\na\n\nQ\nb\n\nQ\nb\n\n1. q\nc\n\nR\nd\n");
    const auto twice = anki::noteGuids(repeats, QStringLiteral("bank"));
    // "1. q" normalises to the same text as "Q", so it is the fourth asking of one question and
    // needs a fourth identity, though its number and case differ.
    QVERIFY(twice[0] != twice[1] && twice[1] != twice[2] && twice[0] != twice[2]);
    QVERIFY(twice[3] != twice[0] && twice[3] != twice[1] && twice[3] != twice[2]);
    // 0 is the digit "a" and 91 is "ba", one times 91 plus nothing, with the highest digit first.
    // The largest 64-bit value lies between 91 to the 9th and to the 10th power, so ten digits
    // hold any of them.
    QCOMPARE(anki::base91(0).view(), "a");
    QCOMPARE(anki::base91(91).view(), "ba");
    QCOMPARE(anki::base91(~quint64(0)).view().size(), 10);
    // A deck exported by an earlier version is updated, not doubled: the identities of a
    // question, and of one asked again, stay what they were.
    const auto kept = anki::noteGuids(
        recordsOf("1. Столица Франции?\nа) Париж +\nб) Рим\n\nQ\nb +\n\nQ\nc +\n", marked()),
        QStringLiteral("g"));
    // Written out and not computed, so that a change in how identities are made shows here. If
    // they changed, importing a deck again would add its notes a second time beside the old ones.
    QCOMPARE(kept[0].view(), "NPW]MNyHaI");
    QCOMPARE(kept[1].view(), "PVqhIs|5+%");
    QCOMPARE(kept[2].view(), "DK]:ZoCiNw");
}

// Saves both tables and has Python's csv module parse them with its matching dialect, so quoting
// and line breaks are judged by another reader.
void TestExports::csvReadBack()
{
    const RecordList list = recordsOf(Bank);
    QTemporaryDir dir;
    const struct
    {
        ExportFormat format;
        const char *file;
        const char *dialect;
    } tables[] = {{ExportFormat::Csv, "bank.csv", "excel"},
                  {ExportFormat::Tsv, "bank.tsv", "excel-tab"}};
    for (const auto &t : tables) {
        const QString path = savedTo(dir, t.file, exported(t.format, list).bytes);
        // The dialect is spliced into the script. newline='' leaves line breaks inside quoted
        // fields to the csv module, and utf-8-sig drops a byte order mark if there is one.
        const QByteArray script =
            QByteArray("import csv, json, sys\n"
                       "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                       "    print(json.dumps(list(csv.reader(f, dialect='") +
            t.dialect + "'))))\n";
        const QByteArray out = python(script.constData(), path);
        if (out.isNull())
            QSKIP("python3 is not installed");
        QJsonArray rows = QJsonDocument::fromJson(out).array();
        // The CSV file opens with a heading row and the TSV file has none, so the heading is
        // checked and removed before the rows are counted.
        if (t.format == ExportFormat::Csv) {
            QCOMPARE(rows.first().toArray().first().toString(), QStringLiteral("Вопрос"));
            rows.removeFirst();
        }
        QCOMPARE(rows.size(), 2);
        const QJsonArray second = rows[1].toArray();
        QCOMPARE(second[0].toString(), QStringLiteral("2. Largest planet, \"big\""));
        // Options are parted by a line break within the field in CSV, and by "; " in TSV, which
        // keeps a note on one line there.
        QCOMPARE(second[1].toString(), t.format == ExportFormat::Csv
                                           ? QStringLiteral("a) Jupiter\nb) Mars {red}: ~=#\\")
                                           : QStringLiteral("a) Jupiter; b) Mars {red}: ~=#\\"));
        // The answer column has the option's text without its label, unlike the Anki answer field,
        // which reads "a) Jupiter".
        QCOMPARE(second[2].toString(), QStringLiteral("Jupiter"));
        QCOMPARE(second[3].toString(), text(list.records[1].key));
    }
}

void TestExports::moodleXmlReadBack()
{
    QTemporaryDir dir;
    // One question with a single right option and one with three of four, so both values of
    // "single" and a divided grade occur.
    const RecordList list = recordsOf(
        "Q <one> & \"two\"\na) x +\nb) y\n\nQ2\na) p +\nb) q +\nc) r +\nd) s\n", marked());
    const QString path = savedTo(dir, "bank.xml", exported(ExportFormat::MoodleXml, list).bytes);
    const QByteArray out =
        python("import sys, json, html, xml.etree.ElementTree as ET\n"
               "qs = []\n"
               "for q in ET.parse(sys.argv[1]).getroot().findall('question'):\n"
               "    answers = q.findall('answer')\n"
               "    qs.append([q.get('type'), html.unescape(q.find('questiontext/text').text),\n"
               "               q.find('single').text,\n"
               "               sum(float(a.get('fraction')) for a in answers if "
               "float(a.get('fraction')) > 0),\n"
               "               [html.unescape(a.find('text').text) for a in answers]])\n"
               "print(json.dumps(qs))\n",
               path);
    if (out.isNull())
        QSKIP("python3 is not installed");
    const QJsonArray qs = QJsonDocument::fromJson(out).array();
    QCOMPARE(qs.size(), 2);
    QCOMPARE(qs[0].toArray()[0].toString(), QStringLiteral("multichoice"));
    QCOMPARE(qs[0].toArray()[1].toString(), QStringLiteral("Q <one> & \"two\""));
    QCOMPARE(qs[0].toArray()[2].toString(), QStringLiteral("true"));
    QCOMPARE(qs[1].toArray()[2].toString(), QStringLiteral("false"));
    // Positive grades alone are added, so what a wrong option costs does not enter. Three times
    // 33.33333 is 99.99999, hence the tolerance.
    for (const QJsonValue &q : qs)
        QVERIFY(qAbs(q.toArray()[3].toDouble() - 100) < 0.001);
    QCOMPARE(qs[1].toArray()[4].toArray().last().toString(), QStringLiteral("s"));
}

// The file goes through a GIFT parser running in Node, which judges the escapes by its own
// grammar.
void TestExports::giftReadBack()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QFileInfo::exists(QStringLiteral(GIFT_PARSER)))
        QSKIP("node or gift-pegjs is not installed (scripts/test.sh installs them)");
    QTemporaryDir dir;
    // Texts a GIFT reader could misread: special characters in a question and in an option, a
    // question and an option that start with "//", and texts that begin with the name of a format
    // in brackets.
    const RecordList list =
        recordsOf("1. Столица {Франции}: где? ~=#\\\na) Париж: ~ = # {} \\ +\nb) Рим\n\n"
                  "Q2\na) p +\nb) q +\nc) r +\nd) s\n\n"
                  "// not a comment: http://x\na) [html]<b>x</b> +\nb) //y\n\n"
                  "[markdown]*a*\na) [plain] +\nb) b\n",
                  marked());
    const QString path = savedTo(dir, "bank.gift", exported(ExportFormat::Gift, list).bytes);
    QProcess p;
    // With -e there is no script path, so the first extra argument is process.argv[1], the parser,
    // and the second is the file.
    p.start(node, {QStringLiteral("-e"),
                   QStringLiteral(
                       "const gift = require(process.argv[1]);"
                       "const qs = gift.parse(require('fs').readFileSync(process.argv[2], 'utf8'));"
                       "console.log(JSON.stringify(qs.map(q => [q.type, q.stem.text,"
                       "  q.choices.map(c => [c.text.text, c.isCorrect || c.weight > 0])])));"),
                   QStringLiteral(GIFT_PARSER), path});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const QJsonArray qs = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    QCOMPARE(qs.size(), 4);
    // The expected values are built from the records themselves, in file order: a text has to come
    // out of the parser exactly as it went in.
    QJsonArray expected;
    for (const TestRecord &r : list.records) {
        QJsonArray choices;
        for (const TestOption &o : list.optionsOf(r))
            choices.append(QJsonArray{text(o.text), o.right});
        expected.append(QJsonArray{QStringLiteral("MC"), text(r.question), choices});
    }
    QCOMPARE(qs, expected);
}

void TestExports::ankiPackageReadBack()
{
    QTemporaryDir dir;
    const RecordList list = recordsOf(Bank);
    // The deck's name has Cyrillic letters and is looked up again below, both among the decks and
    // in the identities of the notes.
    const ExportedBank deck =
        exported(ExportFormat::AnkiPackage, list, QStringLiteral("География"));
    const QString path = savedTo(dir, "bank.apkg", deck.bytes);
    // Unpacks the collection next to the package and opens it with SQLite. The script also checks
    // the links: each note's type exists, each card's deck exists, there are as many cards as
    // notes, and a note's check sum is the first eight hex digits of the SHA-1 of its sort field.
    const QByteArray out = python(
        "import sys, json, zipfile, sqlite3, hashlib, os, re, html\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "names = sorted(z.namelist())\n"
        "media = z.read('media').decode()\n"
        "db = os.path.join(os.path.dirname(sys.argv[1]), 'c.anki2')\n"
        "open(db, 'wb').write(z.read('collection.anki2'))\n"
        "c = sqlite3.connect(db)\n"
        "ver, models, decks = c.execute('select ver, models, decks from col').fetchone()\n"
        "models, decks = json.loads(models), json.loads(decks)\n"
        "notes = c.execute('select id, guid, mid, flds, sfld, csum from notes order by "
        "id').fetchall()\n"
        "cards = c.execute('select nid, did from cards').fetchall()\n"
        "ok = all(int(hashlib.sha1(n[4].encode()).hexdigest()[:8], 16) == n[5] for n in notes)\n"
        "ok = ok and all(str(n[2]) in models for n in notes)\n"
        "ok = ok and all(str(d) in decks for _, d in cards) and len(cards) == len(notes)\n"
        "m = list(models.values())[0]\n"
        "print(json.dumps({'names': names, 'media': media, 'ver': ver, 'ok': ok,\n"
        "  'integrity': c.execute('pragma integrity_check').fetchone()[0],\n"
        "  'decks': sorted(d['name'] for d in decks.values()),\n"
        "  'fields': [f['name'] for f in m['flds']], 'qfmt': m['tmpls'][0]['qfmt'],\n"
        "  'guids': [n[1] for n in notes], 'flds': [n[3].split('\\x1f') for n in notes]}))\n",
        path);
    if (out.isNull())
        QSKIP("python3 is not installed");
    const QJsonObject got = QJsonDocument::fromJson(out).object();
    QCOMPARE(got["names"].toArray(), (QJsonArray{"collection.anki2", "media"}));
    QCOMPARE(got["media"].toString(), QStringLiteral("{}"));
    QCOMPARE(got["ver"].toInt(), 11);
    QVERIFY(got["ok"].toBool());
    QCOMPARE(got["integrity"].toString(), QStringLiteral("ok"));
    // "Default" is there beside the bank's own deck; the script sorts the names, so the order of
    // storage does not matter.
    QCOMPARE(got["decks"].toArray(), (QJsonArray{"Default", "География"}));
    QCOMPARE(got["fields"].toArray(), (QJsonArray{"Вопрос", "Варианты", "Ответ", "Сокращение"}));
    QVERIFY(got["qfmt"].toString().contains(QStringLiteral("{{Варианты}}")));
    const QJsonArray second = got["flds"].toArray()[1].toArray();
    // Fields hold HTML, so quotes come as entities and options are parted by <br>, while braces
    // and "~" are left plain.
    QCOMPARE(second[0].toString(), QStringLiteral("2. Largest planet, &quot;big&quot;"));
    QCOMPARE(second[1].toString(), QStringLiteral("a) Jupiter<br>b) Mars {red}: ~=#\\"));
    QCOMPARE(second[2].toString(), QStringLiteral("a) Jupiter"));
    const auto guids = anki::noteGuids(list, QStringLiteral("География"));
    QCOMPARE(got["guids"].toArray(), (QJsonArray{QString::fromLatin1(guids[0].view()),
                                                 QString::fromLatin1(guids[1].view())}));
}

void TestExports::packageFastAndPlain()
{
    // The notes, cards and indexes written as pages or inserted by SQLite, the collection
    // deflated by ISA-L as its pages are done (where it is built in) or by libzip: the same
    // rows, each entry's check sum right. Sort fields that read as numbers are stored as SQLite
    // stores them; a question asked three times, and one long enough for overflow pages.
    QByteArray bank;
    // Questions that are, or almost are, numbers. The last checks below pick them by position: 0
    // is "12", 3 is "1.5" and 7 is "0x1A", so a new one belongs at the end. 9223372036854775808 is
    // one more than a signed 64-bit integer can hold.
    const char *const numbers[] = {"12",  "00012", "3.0e+5", "1.5",   "-7",
                                   "1.0", "+5",    "0x1A",   "1e5x",  "9223372036854775808",
                                   ".5",  "5.",    "12 13",  "1e999", "-0"};
    for (const char *number : numbers)
        bank += QByteArray(number) + "\nа) ответ\nб) другой\n\n";
    for (int i = 0; i < 3; ++i)
        bank += "Столица Франции?\nа) Париж " + QByteArray::number(i) + "\nб) Рим\n\n";
    bank += "Длинный " + QByteArray(9000, 'x') + "?\nа) да\nб) нет\n\n";
    // With these the bank reaches 3019 tests, which spreads tables and indexes over many database
    // pages.
    for (int i = 0; i < 3000; ++i)
        bank += "Вопрос номер " + QByteArray::number(i) + "\nа) ответ " +
                QByteArray::number(i * 7) + "\nб) другой\n\n";
    const RecordList list = recordsOf(bank);
    const TestText text = loadedFixture(bank, "UTF-8");
    QTemporaryDir dir;
    QByteArray first;
    // Paged or inserted, quick or libzip's deflate, from a list read whole or from the text (read
    // in pieces where paged). Last, saved to a file as the command line does: libzip writes the
    // archive into it.
    for (int way = 0; way < 7; ++way) {
        // Ways 0 to 3 combine paged or inserted with quick or plain from the list. Ways 4 and 5
        // read the text, paged and inserted, both quick. Way 6 goes through saveBank(), which
        // takes neither switch.
        const bool paged = way % 2 == 0, quick = way / 2 % 2 == 0;
        // The smallest number of notes for writing pages directly: 0 lets any bank qualify, and
        // the largest value none.
        const size_t pagedMinimum = paged ? 0 : std::numeric_limits<size_t>::max();
        QString path = dir.filePath(QStringLiteral("saved.apkg"));
        const Expected<ExportedBank> made =
            way < 4   ? anki::package(list, QStringLiteral("bank"), quick, pagedMinimum)
            : way < 6 ? anki::package(text, ConversionSettings(), QStringLiteral("bank"), quick,
                                      4096, pagedMinimum)
                      : saveBank(path, ExportFormat::AnkiPackage, text, ConversionSettings(),
                                 QStringLiteral("bank"), 4096);
        QVERIFY(made.hasValue());
        if (way >= 4)
            QCOMPARE(made->records, qint64(list.records.size()));
        // Way 6 has already written its archive to path; the others return bytes that still have
        // to be saved for the script.
        if (way < 6)
            path = savedTo(dir, "package.apkg", made->bytes);
        // testzip() names the first entry with a wrong check sum, or gives None, which is null in
        // JSON. quote() and typeof() show how a sort field is stored, so the number 12 and the
        // text "12" would differ here.
        const QByteArray out = python(
            "import sys, json, zipfile, sqlite3, os\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "bad = z.testzip()\n"
            "db = sys.argv[1] + '.anki2'\n"
            "open(db, 'wb').write(z.read('collection.anki2'))\n"
            "c = sqlite3.connect(db)\n"
            "print(json.dumps({'bad': bad, 'integrity': c.execute('pragma "
            "integrity_check').fetchone()[0],\n"
            "  'notes': c.execute('select guid, flds, quote(sfld), typeof(sfld), csum from "
            "notes "
            "order by id').fetchall(),\n"
            "  'cards': c.execute('select n.guid, c.ord, c.due, c.type, c.queue from cards c "
            "join notes n on n.id = c.nid order by c.due').fetchall(),\n"
            "  'indexes': [r[0] for r in c.execute(\"select name from sqlite_master where "
            "type = 'index' order by name\")]}))\n",
            path);
        if (out.isNull())
            QSKIP("python3 is not installed");
        const QJsonObject got = QJsonDocument::fromJson(out).object();
        QVERIFY(got["bad"].isNull());
        QCOMPARE(got["integrity"].toString(), QStringLiteral("ok"));
        QCOMPARE(got["notes"].toArray().size(), qsizetype(list.records.size()));
        QCOMPARE(got["cards"].toArray().size(), qsizetype(list.records.size()));
        QCOMPARE(got["indexes"].toArray().size(), 7);
        // The first way sets the standard, and the whole printed output of each later one must
        // equal it. Nothing that differs between ways, such as a file's path, may be printed by
        // the script.
        if (first.isNull())
            first = out;
        QCOMPARE(out, first);
    }
    // The numbers are stored as SQLite stores them: the plain twin asked SQLite itself.
    const QJsonArray notes = QJsonDocument::fromJson(first).object()["notes"].toArray();
    // "12" is kept as an integer and "1.5" as a real number, but "0x1A" stays text, since SQLite
    // does not convert hexadecimal text to a number.
    QCOMPARE(notes[0].toArray()[3].toString(), QStringLiteral("integer"));
    QCOMPARE(notes[3].toArray()[3].toString(), QStringLiteral("real"));
    QCOMPARE(notes[7].toArray()[3].toString(), QStringLiteral("text"));
}

// Five heading lines come first, so lines[5] is the first note and lines[6] the second. The GUID
// is the fifth column, as the heading tells Anki.
void TestExports::ankiTextHeader()
{
    const ExportedBank out =
        exported(ExportFormat::AnkiText, recordsOf(Bank), QStringLiteral("Гео"));
    const QList<QByteArray> lines = out.bytes.split('\n');
    QCOMPARE(lines[0], "#separator:tab");
    QCOMPARE(lines[1], "#html:true");
    QCOMPARE(QString::fromUtf8(lines[2]),
             QStringLiteral("#columns:Вопрос\tВарианты\tОтвет\tСокращение\tGUID"));
    QCOMPARE(lines[3], "#guid column:5");
    QCOMPARE(QString::fromUtf8(lines[4]), QStringLiteral("#deck:Гео"));
    const QList<QByteArray> note = lines[6].split('\t');
    QCOMPARE(note.size(), 5);
    QCOMPARE(note[4], anki::noteGuids(recordsOf(Bank), QStringLiteral("Гео"))[1].view());
    // A tab in a text quotes that field alone; quotes are HTML's already.
    const ExportedBank tab =
        exported(ExportFormat::AnkiText, recordsOf("Q\t\"one\"\nа) x\n"), QStringLiteral("b"));
    // Splitting at tabs also cuts the quoted question in two, so the first five pieces are the
    // four fields before the GUID.
    QCOMPARE(tab.bytes.split('\n')[5].split('\t').mid(0, 5).join('|'),
             QByteArray("\"Q|&quot;one&quot;\"|а) x|а) x|Q"));
    // A tab or two spaces after a label part it from its text by one space, and quote nothing.
    const ExportedBank spaced =
        exported(ExportFormat::AnkiText, recordsOf("Q\nа)\tx\nб)  y\nв) z\n"), QStringLiteral("b"));
    // The tab would otherwise be the field separator and force quotes around the options. Each
    // label is followed by one space, whatever stood there in the bank.
    QCOMPARE(QString::fromUtf8(spaced.bytes.split('\n')[5].split('\t')[1]),
             QStringLiteral("а) x<br>б) y<br>в) z"));
}

namespace {

// Tests of every kind a format may leave out or warn of, with tabs, quotes and escapes, so that
// each block holds some of each.
QByteArray mixedText()
{
    QByteArray bank;
    for (int i = 0; i < 40; ++i) {
        // Every ninth question asked again, in other blocks.
        bank += QByteArray::number(i) + ". Вопрос \"" + QByteArray::number(i % 9 == 4 ? 4 : i) +
                "\"\tс: {x}\n";
        // The first case that fits decides the test: 35 fits this one and the next, and gets a
        // single option. Of the 40 tests, 8 have one option, 3 an option without text and 3 no
        // right option, which leaves 26 ordinary ones.
        if (i % 5 == 0) { // a single option: no multiple choice
            bank += "а) один +\n\n";
            continue;
        }
        if (i % 11 == 2) { // an option without text
            bank += "а) первый +\nб)\n\n";
            continue;
        }
        if (i % 13 == 6) { // no right option
            bank += "а) первый\nб) второй\n\n";
            continue;
        }
        bank += "а) правильный & <b> +\nб) другой ~ =\n";
        // A second right option on some ordinary tests, which Aiken has to leave out and the other
        // formats grade by shares.
        if (i % 3 == 0)
            bank += "в) второй правильный +\n";
        if (i % 7 == 0)
            bank += "г) нет знака\n";
        bank += '\n';
    }
    return bank;
}

RecordList mixedBank()
{
    return recordsOf(mixedText(), marked());
}

// The numbers and texts of the problems, one a line.
QStringList described(const std::vector<RecordProblem> &problems)
{
    // An overload for problems, so that two lists are compared as text and a failure prints the
    // lines that differ.
    QStringList out;
    for (const RecordProblem &p : problems)
        out.append(QStringLiteral("%1:%2 %3").arg(p.test).arg(p.line).arg(p.text));
    return out;
}

} // namespace

void TestExports::blocksAsOneThread_data()
{
    QTest::addColumn<int>("format");
    for (const ExportFormatInfo &info : exportFormats()) {
        // The formats come from the program's own list, so a new one is tested without a change
        // here. The package is left to packageFastAndPlain(), which compares its rows after
        // unpacking.
        if (info.format != ExportFormat::AnkiPackage)
            QTest::newRow(info.option) << int(info.format);
    }
}

void TestExports::blocksAsOneThread()
{
    // Blocks of three tests, and the text read a piece at a time, made on two threads, against
    // the whole bank as one block: the same bytes, the same warnings in the same order with the
    // same numbers, the same counts.
    QFETCH(int, format);
    const RecordList bank = mixedBank();
    // A block as large as the bank leaves nothing to divide, so this is the result that the
    // divided ways are held to.
    const Expected<ExportedBank> plain =
        exportBank(ExportFormat(format), bank, QStringLiteral("bank"), bank.records.size());
    QVERIFY(plain);
    // Guards against a bank that most formats refuse: even Aiken, with one right option a test,
    // has 17 ordinary tests to write.
    QVERIFY(plain->written > 10);
    const TestText text = loadedFixture(mixedText(), "UTF-8");
    // 0 stands for the list already read, in blocks of three; the other two are piece sizes in
    // bytes for reading the text itself. One byte gives the smallest pieces, and 150 lets some
    // hold more than one test.
    for (const qsizetype pieceBytes : {qsizetype(0), qsizetype(1), qsizetype(150)}) {
        const Expected<ExportedBank> blocks =
            pieceBytes == 0 ? exportBank(ExportFormat(format), bank, QStringLiteral("bank"), 3)
                            : exportBank(ExportFormat(format), text, marked(),
                                         QStringLiteral("bank"), pieceBytes);
        QVERIFY(blocks);
        QCOMPARE(blocks->bytes, plain->bytes);
        QCOMPARE(blocks->written, plain->written);
        QCOMPARE(described(blocks->problems), described(plain->problems));
        QCOMPARE(blocks->records, qint64(bank.records.size()));
        QCOMPARE(blocks->withoutRight, plain->withoutRight);
        // Warnings from reading exist where the export read the text itself; with a ready list
        // they are in bank.problems.
        if (pieceBytes > 0)
            QCOMPARE(described(blocks->readProblems), described(bank.problems));
    }
    // Without such tests in the bank, the comparisons above would set nothing against nothing.
    QVERIFY(plain->withoutRight > 0);
    QVERIFY(!bank.problems.empty());
}

void TestExports::ankiTextGuidsInOrder()
{
    // Made with the notes in blocks of three on two threads, taken in order: the GUIDs of the
    // plain order, repeated questions given others.
    const RecordList bank = mixedBank();
    const Expected<ExportedBank> made =
        exportBank(ExportFormat::AnkiText, bank, QStringLiteral("bank"), 3);
    QVERIFY(made);
    QList<QByteArray> guids;
    // The GUID is the last column, so it is what follows the last tab, even where a quoted field
    // holds a tab of its own. Heading lines start with "#" and are passed over.
    for (const QByteArray &line : made->bytes.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            guids.append(line.mid(line.lastIndexOf('\t') + 1));
    }
    const std::vector<anki::NoteGuid> plain = anki::noteGuids(bank, QStringLiteral("bank"));
    QCOMPARE(size_t(guids.size()), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        QCOMPARE(guids[qsizetype(i)], plain[i].view().toByteArray());
    // A set drops duplicates, so equal sizes prove that the repeated questions 4, 13, 22 and 31
    // got different identities.
    QCOMPARE(QSet<QByteArray>(guids.begin(), guids.end()).size(), guids.size());
}

void TestExports::blocksStopAtAFailedWrite()
{
    // A sink that fails at the third block: nothing after it is asked for, and the blocks made
    // ahead are dropped.
    const RecordList bank = mixedBank();
    QList<QByteArray> pieces;
    // The sink takes the finished blocks in order and answers whether to go on. It says yes to the
    // first two and no to the third.
    const ExportedBank made = textexports::writeTests(RecordBlocks(bank, 2), textexports::aiken(),
                                                      [&pieces](QByteArrayView piece) {
                                                          pieces.append(piece.toByteArray());
                                                          return pieces.size() < 3;
                                                      });
    // Exactly three calls: another one after the refusal would add a piece.
    QCOMPARE(pieces.size(), 3);
    // Three blocks of two tests hold six at most, and fewer are written where Aiken leaves a test
    // out. A larger count would include blocks that were made ahead but not delivered.
    QVERIFY(made.written <= 6);
}

// No window system is needed, so the tests also run on a machine without a display.
QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"

// Banks in learning systems' formats (GIFT, Aiken, Moodle XML) read as tests, and the round
// trip: a bank exported to a format and read back gives the same rows.

#include "engine/Conversion.h"
#include "engine/TestRecords.h"
#include "exports/Exports.h"
#include "quizformats/QuizImport.h"

#include <QTemporaryDir>
#include <QTest>

#include "EngineSupport.h"
#include "TestSupport.h"

using namespace brevaro;

// Makes both types usable as columns of the test tables.
Q_DECLARE_METATYPE(brevaro::QuizFormat)
Q_DECLARE_METATYPE(brevaro::QuizLayout)

namespace {

// The layout most tests use: right options end in "+", they stay in their place, and the question
// is on the first line of its test. The three fields are sign, answerFirst and questionLine.
QuizLayout marked()
{
    return QuizLayout{QStringLiteral("+"), false, 1};
}

// The tests a file in the format becomes, or "error: ..." with the message.
QString imported(QuizFormat format, const QByteArray &bytes, const QuizLayout &layout = marked(),
                 QStringList *warnings = nullptr)
{
    // "f" stands for the file name, which is why expected messages begin with "f:" and a line
    // number.
    const Expected<ImportedBank> bank = importQuiz(format, bytes, QStringLiteral("f"), layout);
    if (!bank)
        return QStringLiteral("error: ") + bank.error();
    // Filled only when the import succeeds; after an error the caller's list stays as it was.
    if (warnings)
        *warnings = bank->warnings;
    return QString::fromUtf8(bank->lines);
}

// Runs the conversion and gives the rows as text, so that two banks can be compared by their
// result, whatever their labels or line layout.
QStringList rowsOf(const TestText &text, const ConversionSettings &settings)
{
    return ConvertTests(text, settings).rows.texts();
}

} // namespace

// Most tests hand bytes straight to importQuiz, with the format named. linesPointIntoTheFile and
// roundTrip write a file and use TestText::load instead, which has to find the format itself, so
// they also depend on what detection covers.
class TestQuizFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detection_data();
    void detection();
    void reading_data();
    void reading();
    void otherKindsSkipped_data();
    void otherKindsSkipped();
    void malformed_data();
    void malformed();
    void layouts();
    void signOnlyOnRightOptions_data();
    void signOnlyOnRightOptions();
    void linesPointIntoTheFile();
    void roundTrip_data();
    void roundTrip();
};

void TestQuizFormats::detection_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QuizFormat>("format");
    // Labels with a dot and with a bracket are both Aiken, and this bank mixes them on purpose.
    const QByteArray aiken = "Q one\nA. x\nB. y\nANSWER: B\n\nQ two\nA) p\nB) q\nANSWER: A\n";
    // The extension decides, in capitals too, even though the content looks like a plain bank.
    QTest::newRow("gift by its name") << "bank.GIFT" << QByteArray("Q\nа) x\n") << QuizFormat::Gift;
    // The root element is found behind a byte order mark, the XML declaration and a comment, and
    // in spite of the .txt name.
    QTest::newRow("moodle xml by its root")
        << "bank.txt"
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<quiz>\n</quiz>")
        << QuizFormat::MoodleXml;
    // Neither the .xml name nor being XML is enough; the root must be quiz.
    QTest::newRow("other xml is text")
        << "a.xml" << QByteArray("<?xml version=\"1.0\"?><root/>") << QuizFormat::Text;
    QTest::newRow("aiken by its content") << "bank.txt" << aiken << QuizFormat::Aiken;
    // The ANSWER line ends a test by itself, so the blank line between tests may be missing.
    QTest::newRow("aiken, next question at once")
        << "bank.txt" << QByteArray("Q one\nA. x\nB. y\nANSWER: B\nQ two\nA. p\nANSWER: A\n")
        << QuizFormat::Aiken;
    // The first two tests are good Aiken, but one that lacks its ANSWER line makes the whole file
    // plain text.
    QTest::newRow("one test without ANSWER is a plain bank")
        << "bank.txt" << aiken + "\nQ three\nA. r\n"
        << QuizFormat::Text;
    QTest::newRow("lower-case labels are a plain bank")
        << "bank.txt" << QByteArray("Q\na. x\nb. y\nANSWER: B\n") << QuizFormat::Text;
    QTest::newRow("plain bank") << "bank.txt" << QByteArray("1. Q\nа) x\nб) y +\n")
                                << QuizFormat::Text;
}

void TestQuizFormats::detection()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QuizFormat, format);
    // Works on the name and bytes alone; no file of that name has to exist.
    QCOMPARE(detectQuizFormat(path, bytes), format);
}

void TestQuizFormats::reading_data()
{
    QTest::addColumn<QuizFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("tests");
    // The comment and the title between the double colons are dropped. The options get new
    // Cyrillic labels, and the right one gets the sign after a space.
    QTest::newRow("gift: right and wrong")
        << QuizFormat::Gift
        << QByteArray("// a comment\n::Title::Столица Франции? {\n=Париж\n~Рим\n}\n")
        << "Столица Франции?\nа) Париж +\nб) Рим\n";
    // Escaped braces, colon, equals sign and tilde become plain characters, and feedback after "#"
    // is dropped. Two options of 50 percent each are both right.
    QTest::newRow("gift: escapes and feedback")
        << QuizFormat::Gift << QByteArray("a \\{b\\} \\: c\\= {~x\\~y#no ~%50%p ~%50%q#yes}")
        << "a {b} : c=\nа) x~y\nб) p +\nв) q +\n";
    // Text after the closing brace means the answer belongs in the middle, so a blank of
    // underscores marks the place; "Next" has nothing after it and gets none. In HTML the tags go
    // and the entities are decoded.
    QTest::newRow("gift: one line, missing word, html")
        << QuizFormat::Gift
        << QByteArray("[html]<b>Mars</b> &amp; {=Phobos ~Io} moons\n\n"
                      "Next {=a ~b}")
        << "Mars & _____ moons\nа) Phobos +\nб) Io\n\nNext\nа) a +\nб) b\n";
    // The literal is split because a hex escape takes in all hex digits that follow: "\x02a" would
    // be one character, not a control character and the letter a.
    QTest::newRow("gift: control characters and marks left out")
        << QuizFormat::Gift
        << QByteArray("\xEF\xBB\xBFQ\x1A {=\x02"
                      "a ~b\xEF\xBB\xBF\x01}")
        << "Q\nа) a +\nб) b\n";
    QTest::newRow("gift: negative weight is wrong")
        << QuizFormat::Gift << QByteArray("Q {~%-100%x ~%100%y}") << "Q\nа) x\nб) y +\n";
    // A question over two lines is joined with a space, several blank lines count as one break,
    // and the last line needs no line end.
    QTest::newRow("aiken") << QuizFormat::Aiken
                           << QByteArray(
                                  "Q one\nA. x\nB) y\nANSWER: B\n\n\nQ\ntwo\nA. p\nANSWER: A")
                           << "Q one\nа) x\nб) y +\n\nQ two\nа) p +\n";
    // The category entry gives no test and no warning is looked for here. "x&amp;amp;y" is decoded
    // twice, by XML to "x&amp;y" and as HTML to "x&y". In the plain_text answer "<v>" is not a tag
    // and stays, with the double space made single. In the question, "&lt;b&gt;" turns into text
    // only after the real tags are gone.
    QTest::newRow("moodle xml: html, cdata, fractions")
        << QuizFormat::MoodleXml
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><quiz>"
               "<question type=\"category\"><category><text>$course$</text></category></question>"
               "<question type=\"multichoice\"><name><text>n</text></name>"
               "<questiontext format=\"html\"><text><![CDATA[<p>A "
               "&lt;b&gt;&nbsp;c</p>]]></text></questiontext>"
               "<answer fraction=\"50\" format=\"html\"><text>x&amp;amp;y</text>"
               "<feedback><text>not this</text></feedback></answer>"
               "<answer fraction=\"-100\"><text>z</text></answer>"
               "<answer fraction=\"50\" format=\"plain_text\"><text>w  &lt;v&gt;</text></answer>"
               "</question></quiz>")
        << "A <b> c\nа) x&y +\nб) z\nв) w <v> +\n";
}

void TestQuizFormats::reading()
{
    QFETCH(QuizFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, tests);
    QCOMPARE(imported(format, bytes), tests);
}

void TestQuizFormats::otherKindsSkipped_data()
{
    QTest::addColumn<QuizFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    const QByteArray kept = "Kept {=a ~b}\n\n";
    QTest::newRow("gift essay")
        << QuizFormat::Gift << kept + "Write {}"
        << "f:3: предупреждение: вопрос пропущен: он не с выбором ответа (эссе)";
    QTest::newRow("gift numerical")
        << QuizFormat::Gift << kept + "// c\nHow many {#3:1}"
        << "f:4: предупреждение: вопрос пропущен: он не с выбором ответа (числовой)";
    QTest::newRow("gift true-false")
        << QuizFormat::Gift << kept + "Sky is blue {T}"
        << "f:3: предупреждение: вопрос пропущен: он не с выбором ответа (верно/неверно)";
    QTest::newRow("gift matching")
        << QuizFormat::Gift << kept + "Match {\n=a -> 1\n=b -> 2\n}"
        << "f:3: предупреждение: вопрос пропущен: он не с выбором ответа (на соответствие)";
    // With "=" on all the answers there is no wrong option to choose from, so this is not a choice
    // question.
    QTest::newRow("gift short answer")
        << QuizFormat::Gift << kept + "Name {=x =y}"
        << "f:3: предупреждение: вопрос пропущен: он не с выбором ответа (с коротким ответом)";
    // GIFT readers take an answer without a mark for the one right answer of a short answer.
    QTest::newRow("gift short answer without a mark")
        << QuizFormat::Gift << kept + "Name {Moscow}"
        << "f:3: предупреждение: вопрос пропущен: он не с выбором ответа (с коротким ответом)";
    // Unlike the GIFT kinds, which have Russian names, this warning quotes the type attribute as
    // it stands in the file.
    QTest::newRow("moodle essay")
        << QuizFormat::MoodleXml
        << QByteArray(
               "<quiz>\n<question "
               "type=\"multichoice\"><questiontext><text>Kept</text></questiontext>"
               "<answer fraction=\"100\"><text>a</text></answer></question>\n\n"
               "<question "
               "type=\"essay\"><questiontext><text>W</text></questiontext></question>\n</quiz>")
        << "f:4: предупреждение: вопрос пропущен: он не с выбором ответа (essay)";
}

void TestQuizFormats::otherKindsSkipped()
{
    QFETCH(QuizFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QStringList warnings;
    const QString tests = imported(format, bytes, marked(), &warnings);
    QVERIFY(tests.startsWith(QStringLiteral("Kept\n")));
    // Tests are parted by a blank line, so having none means that only the kept question came
    // through.
    QCOMPARE(tests.count(QStringLiteral("\n\n")), 0);
    // Comparing the whole list also catches a second warning.
    QCOMPARE(warnings, QStringList{warning});
}

// Broken syntax fails the whole import, unlike a question of another kind, which is skipped with a
// warning. A good first question does not save the bank.
void TestQuizFormats::malformed_data()
{
    QTest::addColumn<QuizFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The line reported is that of the opening brace, not the end of the file where the search for
    // the closing one gives up.
    QTest::newRow("gift brace not closed")
        << QuizFormat::Gift << QByteArray("Q {=a ~b}\n\nR\n{=a ~b\n")
        << "error: f:4: скобка «{» не закрыта «}».";
    QTest::newRow("gift text before the first answer")
        << QuizFormat::Gift << QByteArray("Q {=a ~b}\n\nR\n{ foo =a ~b}\n")
        << "error: f:4: в скобках { } перед первым ответом «foo =a ~b» нет знака «=» или «~».";
    QTest::newRow("gift answer without text")
        << QuizFormat::Gift << QByteArray("Q {\n=a\n~ #why\n}\n")
        << "error: f:1: после «~» в скобках { } нет текста ответа.";
    QTest::newRow("gift title not closed") << QuizFormat::Gift << QByteArray("::T Q {=a ~b}")
                                           << "error: f:1: название вопроса не закрыто «::».";
    QTest::newRow("aiken answer not among options")
        << QuizFormat::Aiken << QByteArray("Q\nA. x\nB. y\nANSWER: C\n")
        << "error: f:4: ответа C нет среди вариантов.";
    QTest::newRow("aiken without answer")
        << QuizFormat::Aiken << QByteArray("Q\nA. x\n\nR\nA. y\nANSWER: A\n")
        << "error: f:2: нет строки «ANSWER: X» в конце вопроса.";
    QTest::newRow("moodle root")
        << QuizFormat::MoodleXml << QByteArray("<?xml version=\"1.0\"?>\n<root/>")
        << "error: f:2: это не банк Moodle XML: корневой элемент не <quiz>.";
    // Only the place is fixed here, as the wording after it is left open.
    QTest::newRow("moodle not well-formed")
        << QuizFormat::MoodleXml << QByteArray("<quiz>\n<question>\n</quiz>") << "error: f:3:";
    // The declaration alone is enough for refusal: the entity is not used anywhere, and the root
    // is the right one.
    QTest::newRow("moodle entity declarations refused")
        << QuizFormat::MoodleXml
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [<!ENTITY a \"aaaa\">]>\n<quiz/>")
        << "error: f:2:";
}

void TestQuizFormats::malformed()
{
    QFETCH(QuizFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString got = imported(format, bytes);
    // Compares the beginning only, since some table rows give just the line number; the full text
    // is shown on failure.
    QVERIFY2(got.startsWith(error), qPrintable(got));
}

void TestQuizFormats::layouts()
{
    // Two right options, y and w, among four. With the answer first, only y moves to the top, and
    // w keeps its place without a mark.
    const QByteArray gift = "Q {~x =y ~z =w}";
    // The right answer after the question for the first template, the test's number before the
    // question on the second line, no sign when there is none.
    QCOMPARE(imported(QuizFormat::Gift, gift, QuizLayout{QStringLiteral("+"), true, 1}),
             QStringLiteral("Q\nа) y\nб) x\nв) z\nг) w\n"));
    QCOMPARE(imported(QuizFormat::Gift, gift, QuizLayout{QStringLiteral("**"), false, 3}),
             QStringLiteral("1.\n1.\nQ\nа) x\nб) y **\nв) z\nг) w **\n"));
    QCOMPARE(imported(QuizFormat::Gift, gift, QuizLayout{QString(), false, 1}),
             QStringLiteral("Q\nа) x\nб) y\nв) z\nг) w\n"));
}

void TestQuizFormats::signOnlyOnRightOptions_data()
{
    // Under the marked template every line holding the sign is a right option: the lines made of
    // a bank hold it on the right options alone, as a bank typed by hand would.
    QTest::addColumn<QByteArray>("gift");
    QTest::addColumn<QuizLayout>("layout");
    QTest::addColumn<QString>("tests");
    QTest::addColumn<QStringList>("warnings");
    const QuizLayout plus = marked();
    // Both plus signs go, leaving "C"; otherwise the wrong option would count as right under this
    // template.
    QTest::newRow("wrong option holding the sign")
        << QByteArray("Language?\n{=Java ~C++ ~Objective C}") << plus
        << "Language?\nа) Java +\nб) C\nв) Objective C\n"
        << QStringList{"f:1: предупреждение: знак «+» убран из неверного варианта «C++»: он "
                       "отмечает правильные ответы"};
    // A right option may hold the sign, so its text stays whole and the sign is still added: "C++
    // +". Nothing is lost, so there is no warning.
    QTest::newRow("right option holding the sign")
        << QByteArray("Language? {=C++ ~Java}") << plus << "Language?\nа) C++ +\nб) Java\n"
        << QStringList();
    QTest::newRow("question holding the sign")
        << QByteArray("\n\n2+2=? {=4 ~5}") << plus << "22=?\nа) 4 +\nб) 5\n"
        << QStringList{"f:3: предупреждение: знак «+» убран из вопроса «2+2=?»: он отмечает "
                       "правильные ответы"};
    // Labels such as "а)" would put this sign on every option, so they change to "а." instead.
    QTest::newRow("sign of the labels' bracket")
        << QByteArray("Q {=a ~b}") << QuizLayout{QStringLiteral(")"), false, 1}
        << "Q\nа. a )\nб. b\n"
        << QStringList();
    // The second label would itself be the sign, so the options are numbered.
    QTest::newRow("sign a letter of the labels")
        << QByteArray("Q {~x =y}") << QuizLayout{QStringLiteral("б"), false, 1}
        << "Q\n1) x\n2) y б\n"
        << QStringList();
    // The number line is normally "1."; with a dot as the sign it has to lose its dot.
    QTest::newRow("sign in the number line")
        << QByteArray("Q {=a ~b}") << QuizLayout{QStringLiteral("."), false, 2}
        << "1\nQ\nа) a .\nб) b\n"
        << QStringList();
    // Here the place of the option tells which is right, so a sign inside the texts does no harm
    // and nothing is removed. The right option 4 moves to the top.
    QTest::newRow("first template: texts as they are")
        << QByteArray("2+2=? {~C++ =4}") << QuizLayout{QStringLiteral("+"), true, 1}
        << "2+2=?\nа) 4\nб) C++\n"
        << QStringList();
}

void TestQuizFormats::signOnlyOnRightOptions()
{
    QFETCH(QByteArray, gift);
    QFETCH(QuizLayout, layout);
    QFETCH(QString, tests);
    QFETCH(QStringList, warnings);
    QStringList got;
    const QString lines = imported(QuizFormat::Gift, gift, layout, &got);
    QCOMPARE(lines, tests);
    QCOMPARE(got, warnings);
    // The right options and nothing else make the row's answer.
    if (!layout.answerFirst) {
        // The conversion must look for the same sign and question line that the import wrote, or
        // it would read the lines differently. Under the first template the sign plays no part, so
        // that case ends with the text comparison.
        const ConversionSettings settings = settingsWith([&](ConversionSettings &s) {
            s.Format = ConversionSettings::AnswerMarked;
            s.Znak = layout.sign;
            s.Number = layout.questionLine;
        });
        const QStringList rows = rowsOf(loadedFixture(lines.toUtf8(), "UTF-8"), settings);
        QCOMPARE(rows.size(), 1);
        // None of these banks has a semicolon in its texts, and each has one right option, so the
        // row must not have one either.
        QCOMPARE(rows[0].count(u';'), 0);
    }
}

void TestQuizFormats::linesPointIntoTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.gift"));
    QVERIFY(writeAll(path, "// bank\n\nFirst {=a ~b}\n\n\n\nSecond {\n~c\n=d\n}\n"));
    TestText::LoadOptions options;
    options.quiz = marked();
    const TestText::LoadResult text = TestText::load(path, options);
    QVERIFY(text.hasValue());
    QVERIFY(text->origins());
    // The second test starts on line 5 of the text, its options on 6 and 7: all from line 7.
    for (const qint64 line : {5, 6, 7}) {
        QCOMPARE(text->origins()->origin(line).line, 7);
        QCOMPARE(text->origins()->origin(line).file, QDir::toNativeSeparators(path));
    }
    QCOMPARE(text->origins()->origin(1).line, 3);
    QCOMPARE(text->documentKind(), QStringLiteral("банк GIFT"));
}

void TestQuizFormats::roundTrip_data()
{
    // The format travels as an int and is cast back in roundTrip, so ExportFormat needs no
    // metatype declaration here.
    QTest::addColumn<int>("format"); // ExportFormat
    QTest::addColumn<int>("templ");
    QTest::addColumn<QString>("file");
    // Goes index by index with formats below, so both arrays must keep the same order. The names
    // matter on reading back: GIFT is known by its extension, while Aiken under .txt has to be
    // recognised by its content.
    const QString names[] = {QStringLiteral("bank.gift"), QStringLiteral("bank-aiken.txt"),
                             QStringLiteral("bank.xml")};
    const ExportFormat formats[] = {ExportFormat::Gift, ExportFormat::Aiken,
                                    ExportFormat::MoodleXml};
    for (int f = 0; f < 3; ++f) {
        for (const int templ : {ConversionSettings::AnswerFirst, ConversionSettings::AnswerMarked})
            QTest::addRow("%s, template %d", qPrintable(names[f]), templ)
                << int(formats[f]) << templ << names[f];
    }
}

void TestQuizFormats::roundTrip()
{
    QFETCH(int, format);
    QFETCH(int, templ);
    QFETCH(QString, file);
    const ConversionSettings settings =
        settingsWith([&](ConversionSettings &s) { s.Format = templ; });
    // Under the first template the answer is the line after the question; under the second the
    // marked line, wherever it is. Special characters of every format are in the texts.
    const QByteArray bank =
        templ == ConversionSettings::AnswerFirst
            ? "1. Столица Франции: {где} ~ = # \\ <b>&amp;?\nа) Париж, большой город на Сене\n"
              "б) Рим\n\n2. Largest planet\na) Jupiter\nb) Mars\nc) Venus\n"
            : "1. Столица Франции: {где} ~ = # \\ <b>&amp;?\nа) Рим\nб) Париж, большой город на "
              "Сене +\n"
              "\n2. Largest planet\na) Mars\nb) Venus\nc) Jupiter +\n";
    const TestText text = loadedFixture(bank, "UTF-8");
    const Expected<ExportedBank> out =
        exportBank(ExportFormat(format), readTestRecords(text, settings), QStringLiteral("bank"));
    QVERIFY(out.hasValue());
    // Both tests must be exported; if one were left out, the row comparison below would fail
    // without saying why.
    QCOMPARE(out->written, 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(writeAll(path, out->bytes));
    TestText::LoadOptions options;
    // The import has to lay the tests out as these settings read them, with the same sign, answer
    // place and question line; otherwise the rows would differ even if the bank came back whole.
    options.quiz =
        QuizLayout{settings.Znak, templ == ConversionSettings::AnswerFirst, settings.Number};
    const TestText::LoadResult back = TestText::load(path, options);
    QVERIFY2(back.hasValue(), back.hasValue() ? "" : qPrintable(back.error().message));
    QVERIFY(!back->documentKind().isEmpty());
    const QStringList rows = rowsOf(text, settings);
    // Guards the comparison that follows: if no answer were found in the original, rows with empty
    // answers could match on both sides and prove nothing.
    QVERIFY(!rows.constFirst().endsWith(u'='));
    // Rows are compared, not the texts, because labels and spacing may change on the way through a
    // format.
    QCOMPARE(rowsOf(*back, settings), rows);
}

QTEST_GUILESS_MAIN(TestQuizFormats)
#include "tst_quizformats.moc"

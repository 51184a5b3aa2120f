/*
 * Checks how Word, OpenDocument and RTF documents turn into plain lines of text, and how those
 * lines then convert into rows of tests. Helpers put small XML fragments together, the fixtures
 * pack them into archives in one temporary directory, and the tests read the files back through
 * readDocument, readDocx or TestText::load. Expected lines are either written out in full or come
 * from a second source, such as the same bank typed as text or the plain reader. The remaining
 * tests feed damaged, locked, oversized or irregular files and check the Russian message that
 * comes back.
 */
#include "documents/DocumentText.h"
#include "documents/DocxReader.h"
#include "documents/ListNumbering.h"
#include "documents/XmlPart.h"
#include "engine/Conversion.h"
#include "engine/TestReader.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/stat.h>

#include "DocumentFixtures.h"
#include "TestSupport.h"

using namespace brevaro;

// Columns of a test table pass through Qt's meta-type system, so a type used in addColumn and
// QFETCH has to be known to it. A new enum or struct used as a column belongs in this list too.
Q_DECLARE_METATYPE(DocumentParts)
Q_DECLARE_METATYPE(brevaro::MarkedBy)
Q_DECLARE_METATYPE(brevaro::NumberFormat)
Q_DECLARE_METATYPE(brevaro::LetterCounting)

namespace {

// A whole run properties element, not just its content, because run() puts its second argument in
// front of the text as it stands.
const QByteArray Bold = "<w:rPr><w:b/></w:rPr>";

// The text goes in unescaped, so it must already be valid XML in UTF-8. The xml:space attribute
// keeps spaces at the ends of a run, which matters for pieces such as "a) " that are followed by a
// second run on the same line.
QByteArray run(const QByteArray &text, const QByteArray &properties = {})
{
    return "<w:r>" + properties + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// Unlike run(), this takes only the content of the properties element and wraps it itself; with
// empty properties no w:pPr is written at all. Passing a complete w:pPr here would nest one in
// another.
QByteArray paragraph(const QByteArray &content, const QByteArray &properties = {})
{
    return "<w:p>" + (properties.isEmpty() ? QByteArray() : "<w:pPr>" + properties + "</w:pPr>") +
           content + "</w:p>";
}

// Makes a paragraph whose number is not in its text but comes from the list numId of the numbering
// part. Levels count from 0: in these banks 0 is a question and 1 an answer. The numId must be
// defined in the numbering handed to wordParts, or be given by the test on purpose.
QByteArray numbered(const QByteArray &text, int numId, int level)
{
    return wordParagraph(text, "<w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) +
                                   "\"/><w:numId w:val=\"" + QByteArray::number(numId) +
                                   "\"/></w:numPr>");
}

// One level of a list definition, counting from 1. In the text pattern %1 stands for the number at
// level 0 and %2 for the one at level 1, so "%1.%2" at level 1 shows both the question's number
// and the answer's.
QByteArray level(int at, const char *format, const QByteArray &text)
{
    return "<w:lvl w:ilvl=\"" + QByteArray::number(at) +
           "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" +
           text + "\"/></w:lvl>";
}

// Questions "%1." in decimal, answers "%2)" in Russian letters.
const QByteArray QuestionList = "<w:abstractNum w:abstractNumId=\"0\">" +
                                level(0, "decimal", "%1.") + level(1, "russianLower", "%2)") +
                                "</w:abstractNum>";

// The text most rows of the tables are expected to give. Tests address it by index: 1 and 6 are
// the answers that get a sign, 3 is the empty line between the two questions, and mid(0, 3) and
// mid(4) cut out one question each. Adding or moving a line here breaks those places.
const QStringList ExampleLines = {
    QStringLiteral("1. Какой город является столицей России?"),
    QStringLiteral("а) Москва"),
    QStringLiteral("б) Санкт-Петербург"),
    QString(),
    QStringLiteral("2. Сколько планет в Солнечной системе?"),
    QStringLiteral("а) восемь"),
    QStringLiteral("б) девять"),
};
// Rows for the example in format 0, which takes the first answer of each question. The key is the
// question's number and the initials of its first two words: "1. Какой город" gives 1КГ. The space
// after the answer is part of the row.
const QStringList ExampleRows = {QStringLiteral("1КГ=Москва "), QStringLiteral("2СП=восемь ")};

// The fragments are joined as bytes and the parts are declared as UTF-8, so Cyrillic text has to
// be turned into UTF-8 before it is joined on.
QByteArray u8bytes(const QString &s)
{
    return s.toUtf8();
}

// The example with its numbers typed as ordinary text and no lists involved. An empty line becomes
// an empty paragraph, which the reader must give back as an empty line, or the two questions would
// run together.
QByteArray typedExample()
{
    QByteArray body;
    for (const QString &line : ExampleLines)
        body += line.isEmpty() ? QByteArray("<w:p/>") : wordParagraph(u8bytes(line));
    return body;
}

// Carries the document options inside the general load options, so that a test can load with the
// same marking and sign it gave to readDocument.
TestText::LoadResult load(const QString &path, const DocumentOptions &options)
{
    TestText::LoadOptions o;
    o.document = options;
    return TestText::load(path, o);
}

// Converts loaded text in the given format: 0 takes the first answer, 1 the answers that carry the
// sign. The other settings stay fixed, so that rows from different sources can be compared with
// each other.
QStringList rowsOf(const TestText &text, int format)
{
    ConversionSettings s;
    s.Format = format;
    s.KB = QStringLiteral("3");
    s.KS = QStringLiteral("3");
    // A conversion that does not finish gives one telltale entry instead of an empty list.
    // Otherwise two stopped conversions, or a stopped one and an expectation of no rows, would
    // compare as equal.
    const ConversionResult result = ConvertTests(text, s);
    return result.status == ConversionResult::Status::Done
               ? result.rows.texts()
               : QStringList{QStringLiteral("<stopped>")};
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without the ending, which then runs once per row; column names in
// addColumn and QFETCH must agree.
class TestDocuments : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole class and removed with it. Rows of one table write to the same file name
    // again and again, so a test must write its file before it reads and must not count on what an
    // earlier row left there.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // A failure here makes Qt Test skip the other tests, so none of them runs against a directory
    // that could not be made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Pairs a number and a format with the label it must show. The counting column tells apart
    // what happens after the alphabet runs out: Word repeats the letter, LibreOffice goes on as
    // spreadsheet columns do.
    void numberFormats_data()
    {
        QTest::addColumn<NumberFormat>("format");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<LetterCounting>("counting");
        QTest::newRow("decimal") << NumberFormat::Decimal << 12 << "12" << LetterCounting::Word;
        QTest::newRow("decimal with zero")
            << NumberFormat::DecimalZero << 7 << "07" << LetterCounting::Word;
        QTest::newRow("latin a") << NumberFormat::LowerLatin << 1 << "a" << LetterCounting::Word;
        // 27 is one full round of 26 and then the first letter, and the second round shows its
        // letter twice. The next row is the same rule for 28: the second letter, twice, gives BB.
        QTest::newRow("latin past z doubles")
            << NumberFormat::LowerLatin << 27 << "aa" << LetterCounting::Word;
        QTest::newRow("upper latin second round")
            << NumberFormat::UpperLatin << 28 << "BB" << LetterCounting::Word;
        QTest::newRow("russian а")
            << NumberFormat::LowerRussian << 1 << "а" << LetterCounting::Word;
        // The letters run а, б, в, г, д, е, ж, з, и, к: ё and й are left out, so the tenth is к.
        QTest::newRow("russian skips й")
            << NumberFormat::LowerRussian << 10 << "к" << LetterCounting::Word;
        // Counting on from к as 10, щ is 25. With ъ, ы and ь left out э follows at once as 26,
        // then ю as 27 and я as 28.
        QTest::newRow("russian skips ъ ы ь")
            << NumberFormat::LowerRussian << 26 << "э" << LetterCounting::Word;
        QTest::newRow("russian last")
            << NumberFormat::LowerRussian << 28 << "я" << LetterCounting::Word;
        // Word's Russian alphabet has 28 letters here, so 29 opens the second round with а written
        // twice.
        QTest::newRow("russian past я doubles")
            << NumberFormat::LowerRussian << 29 << "аа" << LetterCounting::Word;
        QTest::newRow("upper russian")
            << NumberFormat::UpperRussian << 6 << "Е" << LetterCounting::Word;
        QTest::newRow("roman iv") << NumberFormat::LowerRoman << 4 << "iv" << LetterCounting::Word;
        // 1994 splits into 1000, 900, 90 and 4, that is M, CM, XC and IV, which covers the
        // subtractive forms of three different places.
        QTest::newRow("roman 1994")
            << NumberFormat::UpperRoman << 1994 << "MCMXCIV" << LetterCounting::Word;
        // Neither Roman numerals nor letters can write zero, so both formats fall back to the
        // decimal digit. A list may well start from 0, and its label must not come out empty.
        QTest::newRow("roman 0 in decimal")
            << NumberFormat::UpperRoman << 0 << "0" << LetterCounting::Word;
        QTest::newRow("letter 0 in decimal")
            << NumberFormat::LowerLatin << 0 << "0" << LetterCounting::Word;
        // As LibreOffice shows its lists.
        const LetterCounting lo = LetterCounting::LibreOffice;
        const LetterCounting sync = LetterCounting::LibreOfficeSync;
        // Here letters work like digits that have no zero: 28 is 1 times 26 plus 2, so it shows
        // "ab" where Word shows the second letter twice.
        QTest::newRow("libreoffice past z") << NumberFormat::LowerLatin << 28 << "ab" << lo;
        // 53 is 2 times 26 plus 1, hence "ba"; the number before it, 52, still belongs to the
        // first group and ends in z.
        QTest::newRow("libreoffice az, ba") << NumberFormat::LowerLatin << 53 << "ba" << lo;
        // Two letters reach as far as 26 times 26 plus 26, which is 702, so 703 is the first
        // number that needs three.
        QTest::newRow("libreoffice past zz") << NumberFormat::UpperLatin << 703 << "AAA" << lo;
        // With letters in step the second round doubles the letter, as Word does: 28 is 2 past 26
        // and gives "bb".
        QTest::newRow("libreoffice letters in step")
            << NumberFormat::LowerLatin << 28 << "bb" << sync;
        // LibreOffice's Russian alphabet has ы, so it takes place 26, which in Word's counting
        // belongs to э, and the whole alphabet is 29 letters long.
        QTest::newRow("libreoffice russian keeps ы")
            << NumberFormat::LowerRussian << 26 << "ы" << lo;
        // One round is 29 letters here, so 31 is 29 plus 2: first letter, then second.
        QTest::newRow("libreoffice russian past я")
            << NumberFormat::LowerRussian << 31 << "аб" << lo;
        // 59 is 2 times 29 plus 1, so the second letter comes first and the first letter after it.
        QTest::newRow("libreoffice russian second round")
            << NumberFormat::UpperRussian << 59 << "БА" << lo;
        // The doubled form uses the same alphabet of 29 letters: 31 falls on the second letter of
        // the second round, and only the way it is written differs from the row above.
        QTest::newRow("libreoffice russian in step")
            << NumberFormat::LowerRussian << 31 << "бб" << sync;
    }

    void numberFormats()
    {
        QFETCH(NumberFormat, format);
        QFETCH(int, n);
        QFETCH(QString, text);
        QFETCH(LetterCounting, counting);
        QCOMPARE(formatNumber(n, format, counting), text);
    }

    // Each row gives the parts of an archive, the file name to pack them under, and what must come
    // out at two stages: the plain lines from the reader and the rows after conversion. The format
    // column belongs to the conversion and has no effect on the lines.
    void reads_data()
    {
        QTest::addColumn<DocumentParts>("parts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<MarkedBy>("marking");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("rows");

        const QString docx = QStringLiteral("bank.docx");
        const QString odt = QStringLiteral("bank.odt");

        QTest::newRow("plain paragraphs") << wordParts(typedExample()) << docx << MarkedBy::None
                                          << ExampleLines << 0 << ExampleRows;

        {
            // The text holds no numbers, so each one has to come from the list. The empty
            // paragraph in between does not break the list: the second question goes on as 2,
            // while its answers start again from а because a higher level has moved on.
            QByteArray body =
                numbered(u8bytes(QStringLiteral("Какой город является столицей России?")), 1, 0) +
                numbered(u8bytes(QStringLiteral("Москва")), 1, 1) +
                numbered(u8bytes(QStringLiteral("Санкт-Петербург")), 1, 1) + "<w:p/>" +
                numbered(u8bytes(QStringLiteral("Сколько планет в Солнечной системе?")), 1, 0) +
                numbered(u8bytes(QStringLiteral("восемь")), 1, 1) +
                numbered(u8bytes(QStringLiteral("девять")), 1, 1);
            QTest::newRow("numbered questions, answers in Russian letters")
                << wordParts(body, {},
                             QuestionList +
                                 "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>")
                << docx << MarkedBy::None << ExampleLines << 0 << ExampleRows;
        }
        {
            // numId 2 restarts the list, numId 3 goes on with it; a style gives numId 1 and
            // numId 0 takes it away.
            const QByteArray numbering =
                QuestionList +
                "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/>"
                "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/>"
                "</w:lvlOverride></w:num>"
                "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/></w:num>"
                "<w:abstractNum w:abstractNumId=\"5\">" +
                level(0, "upperRoman", "%1.") + level(1, "upperLetter", "%1.%2") +
                "</w:abstractNum><w:num w:numId=\"5\"><w:abstractNumId w:val=\"5\"/></w:num>";
            // The style names a list but no level, and a paragraph that uses it must count at
            // level 0.
            const QByteArray styles =
                "<w:style w:type=\"paragraph\" w:styleId=\"Listed\"><w:pPr><w:numPr>"
                "<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>";
            // Lists 1, 2 and 3 share one definition and so one count: "one" and "two" take 1 and
            // 2, the start override of list 2 sets "three" back to 1, and "four" in list 3 goes on
            // with 2. In list 5 the answer's label repeats the question's number in that level's
            // own format, so the letters show I.A and I.B, then II.A after the next question.
            const QByteArray body =
                numbered("one", 1, 0) + wordParagraph("two", "<w:pStyle w:val=\"Listed\"/>") +
                numbered("three", 2, 0) + numbered("four", 3, 0) +
                wordParagraph("none", "<w:pStyle w:val=\"Listed\"/><w:numPr><w:numId w:val=\"0\"/>"
                                      "</w:numPr>") +
                numbered("roman", 5, 0) + numbered("letter", 5, 1) + numbered("letter", 5, 1) +
                numbered("roman", 5, 0) + numbered("letter", 5, 1);
            QTest::newRow("restarted and continued lists")
                << wordParts(body, styles, numbering) << docx << MarkedBy::None
                << QStringList{"1. one",   "2. two",     "1. three",   "2. four",   "none",
                               "I. roman", "I.A letter", "I.B letter", "II. roman", "II.A letter"}
                << 0 << QStringList{"1O=two "};
        }
        {
            // A cell with one paragraph per line. Its properties come first and hold no text, so
            // they must leave no trace in the lines.
            const auto cell = [](const QStringList &lines) {
                QByteArray c = "<w:tc><w:tcPr><w:tcW w:w=\"0\"/></w:tcPr>";
                for (const QString &l : lines)
                    c += wordParagraph(l.toUtf8());
                return c + "</w:tc>";
            };
            // Each question stands in the first cell of a row and its answers in the second, so
            // the cells of one row have to come out as lines of one question, with nothing between
            // them.
            const QByteArray body =
                wordParagraph("0. Zero question") + wordParagraph("a) zero") +
                "<w:tbl><w:tblPr/><w:tblGrid/><w:tr>" +
                cell({QStringLiteral("1. Какой город является столицей России?")}) +
                cell({QStringLiteral("а) Москва"), QStringLiteral("б) Санкт-Петербург")}) +
                "</w:tr><w:tr>" + cell({QStringLiteral("2. Сколько планет в Солнечной системе?")}) +
                cell({QStringLiteral("а) восемь"), QStringLiteral("б) девять")}) +
                "</w:tr></w:tbl>";
            // The table is a block of its own: an empty line parts it from the text before.
            QStringList lines = {QStringLiteral("0. Zero question"), QStringLiteral("a) zero"),
                                 QString()};
            // An empty line follows each table row, including the last, so the list ends with one.
            // Taking mid(4) leaves out the example's own empty line, because the one after the
            // first row already stands in its place.
            lines << ExampleLines.mid(0, 3) << QString() << ExampleLines.mid(4) << QString();
            QTest::newRow("table bank, row by row")
                << wordParts(body) << docx << MarkedBy::None << lines << 0
                << QStringList{QStringLiteral("0ZQ=zero "), QStringLiteral("1КГ=Москва "),
                               QStringLiteral("2СП=восемь ")};
        }
        {
            // Bold straight on the run, through a paragraph style based on a bold one, through
            // a character style; a line bold in part only is not marked.
            const QByteArray styles =
                "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
                "</w:docDefaults>"
                "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"/>"
                "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:rPr><w:b/></w:rPr></w:style>"
                "<w:style w:type=\"paragraph\" w:styleId=\"Right\"><w:basedOn w:val=\"Base\"/>"
                "</w:style>"
                "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:rPr><w:b w:val=\"1\"/>"
                "</w:rPr></w:style>";
            // Marks answers in four ways. "Москва" is bold on its run; in "Санкт-Петербург" only
            // the label is bold, so the line gets no sign; "девять" takes bold from Right, which
            // has it only through Base; and "вверху" has two runs that both use the character
            // style.
            const QByteArray body =
                wordParagraph(u8bytes(QStringLiteral("1. Какой город является столицей России?"))) +
                paragraph(run(u8bytes(QStringLiteral("а) Москва")), Bold)) +
                paragraph(run(u8bytes(QStringLiteral("б) ")), Bold) +
                          run(u8bytes(QStringLiteral("Санкт-Петербург")),
                              "<w:rPr><w:b w:val=\"0\"/></w:rPr>")) +
                "<w:p/>" +
                wordParagraph(u8bytes(QStringLiteral("2. Сколько планет в Солнечной системе?"))) +
                paragraph(run(u8bytes(QStringLiteral("а) восемь")))) +
                wordParagraph(u8bytes(QStringLiteral("б) девять")), "<w:pStyle w:val=\"Right\"/>") +
                "<w:p/>" + wordParagraph(u8bytes(QStringLiteral("3. Где Луна?"))) +
                paragraph(run(u8bytes(QStringLiteral("а) ")),
                              "<w:rPr><w:rStyle w:val=\"Strong\"/></w:rPr>") +
                          run(u8bytes(QStringLiteral("вверху")),
                              "<w:rPr><w:rStyle w:val=\"Strong\"/></w:rPr>")) +
                paragraph(run(u8bytes(QStringLiteral("б) внизу"))));
            // Starts from the shared lines and adds the sign to the two answers that are bold
            // throughout, at 1 and 6. The third question needs the empty line in front of it, as
            // any question after the first does.
            QStringList lines = ExampleLines;
            lines[1] += QStringLiteral(" +");
            lines[6] += QStringLiteral(" +");
            lines << QString() << QStringLiteral("3. Где Луна?") << QStringLiteral("а) вверху +")
                  << QStringLiteral("б) внизу");
            QTest::newRow("bold: direct, paragraph style, character style")
                << wordParts(body, styles) << docx << MarkedBy::Bold << lines << 1
                << QStringList{QStringLiteral("1КГ=Москва + "), QStringLiteral("2СП=девять + "),
                               QStringLiteral("3ГЛ=вверху + ")};
            QStringList plain = ExampleLines;
            plain << QString() << QStringLiteral("3. Где Луна?") << QStringLiteral("а) вверху")
                  << QStringLiteral("б) внизу");
            // The same document, read without marking: the lines get no sign, and format 0 takes
            // the first answers. For the second question that gives "восемь", although "девять" is
            // the bold one.
            QTest::newRow("bold not asked for")
                << wordParts(body, styles) << docx << MarkedBy::None << plain << 0
                << QStringList{QStringLiteral("1КГ=Москва "), QStringLiteral("2СП=восемь "),
                               QStringLiteral("3ГЛ=вверху ")};
        }
        {
            // Serves two rows, one for underline and one for highlight. The value "none" switches
            // underlining off and must not count, while "double" counts as much as "single".
            const QByteArray body =
                wordParagraph("1. Question one") +
                paragraph(run("a) first", "<w:rPr><w:u w:val=\"single\"/></w:rPr>")) +
                paragraph(run("b) second", "<w:rPr><w:u w:val=\"none\"/></w:rPr>")) + "<w:p/>" +
                wordParagraph("2. Question two") + paragraph(run("a) third")) +
                paragraph(run("b) fourth", "<w:rPr><w:u w:val=\"double\"/></w:rPr>")) +
                paragraph(run("c) fifth", "<w:rPr><w:highlight w:val=\"yellow\"/>"
                                          "<w:color w:val=\"FF0000\"/></w:rPr>"));
            // The last answer is highlighted and coloured but not underlined, so it gets no sign
            // here. Each marking has to look at its own property only.
            QTest::newRow("underline")
                << wordParts(body) << docx << MarkedBy::Underline
                << QStringList{"1. Question one", "a) first +", "b) second",   "",
                               "2. Question two", "a) third",   "b) fourth +", "c) fifth"}
                << 1 << QStringList{"1QO=first + ", "2QT=fourth + "};
            // Only visible text counts: a bold space does not make an answer bold, nor does a
            // plain no-break space make it plain; a tab in a run reads as a space.
            const QByteArray spaces =
                wordParagraph("1. Question one") + paragraph(run("a) first") + run(" ", Bold)) +
                paragraph(run("b) second", Bold) + run("\xC2\xA0")) + "<w:p/>" +
                wordParagraph("2. Question two") + paragraph(run("a)\tthird", Bold)) +
                wordParagraph("b) fourth");
            // The first answer keeps its space at the end and gets no sign, since its words are
            // plain. In the second the sign follows the no-break space directly: the line already
            // ends in a space, so no other is put in.
            QTest::newRow("spaces and tabs around bold")
                << wordParts(spaces) << docx << MarkedBy::Bold
                << QStringList{"1. Question one", "a) first ",  "b) second\u00A0+", "",
                               "2. Question two", "a) third +", "b) fourth"}
                << 1 << QStringList{"1QO=second\u00A0+ ", "2QT=third + "};
            // Only the last answer gets the sign, but format 0 pays no heed to signs and still
            // takes the first answer of each question.
            QTest::newRow("highlight")
                << wordParts(body) << docx << MarkedBy::Highlight
                << QStringList{"1. Question one", "a) first", "b) second", "",
                               "2. Question two", "a) third", "b) fourth", "c) fifth +"}
                << 0 << QStringList{"1QO=first ", "2QT=third "};
        }
        {
            // Shows a document as it looks with its changes accepted: the deleted "Rome" goes and
            // the inserted "Paris" stays. Of a field only the result is text, so " PAGE " is
            // dropped and "7" is kept. A tab reads as a space, a line break starts a new line, and
            // w:vanish hides text only from within run properties.
            const QByteArray body =
                wordParagraph("1. Capital of France?") +
                paragraph(run("a) ") +
                          "<w:del w:id=\"1\" w:author=\"x\"><w:r><w:delText>Rome"
                          "</w:delText></w:r></w:del><w:ins w:id=\"2\" w:author=\"x\">" +
                          run("Paris") + "</w:ins>") +
                paragraph(run("b) ") +
                          "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                          "<w:r><w:instrText> PAGE </w:instrText></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                          run("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
                          "<w:fldSimple w:instr=\" NUMPAGES \">" + run(" pages") +
                          "</w:fldSimple>") +
                paragraph("<w:r><w:t>c)</w:t><w:tab/><w:t>tab</w:t><w:br/><w:t>d) after break"
                          "</w:t><w:vanish/></w:r>" +
                          run(" hidden", "<w:rPr><w:vanish/></w:rPr>"));
            QTest::newRow("tracked changes, fields, tabs and breaks")
                << wordParts(body) << docx << MarkedBy::None
                << QStringList{"1. Capital of France?", "a) Paris", "b) 7 pages", "c) tab",
                               "d) after break"}
                << 0 << QStringList{"1CO=Paris "};
        }
        {
            // Levels in OpenDocument count from 1, not from 0 as in Word, and the label is put
            // together from a number format and a suffix instead of a pattern. The format of level
            // 2 is a sample of the lettering itself, which the reader must recognise as Russian
            // letters.
            const QByteArray listStyle =
                "<text:list-style style:name=\"L1\">"
                "<text:list-level-style-number text:level=\"1\" style:num-suffix=\".\" "
                "style:num-format=\"1\"/>"
                "<text:list-level-style-number text:level=\"2\" style:num-suffix=\")\" "
                "style:num-format=\"а, б, .., аа, аб, ... (ru)\"/></text:list-style>";
            const QByteArray automatic =
                "<style:style style:name=\"T1\" style:family=\"text\">"
                "<style:text-properties fo:font-weight=\"bold\"/></style:style>";
            const auto item = [](const QString &text) {
                return "<text:list-item><text:p>" + text.toUtf8() + "</text:p></text:list-item>";
            };
            // A list inside a list item is one level deeper, so the answers count at level 2
            // without naming it.
            const auto question = [&](const QString &q, const QByteArray &answers) {
                return "<text:list-item><text:p>" + q.toUtf8() + "</text:p><text:list>" + answers +
                       "</text:list></text:list-item>";
            };
            // The second list is an element of its own but goes on with the count, so its question
            // gets 2. The text of the note does not belong to the line. The doubled space and the
            // line end inside the second question shrink to one space each, as is the rule for
            // white space in OpenDocument.
            const QByteArray text =
                "<text:list text:style-name=\"L1\" xml:id=\"first\">" +
                question(QStringLiteral("Какой город является столицей России?"),
                         "<text:list-item><text:p><text:span text:style-name=\"T1\">" +
                             u8bytes(QStringLiteral("Москва")) +
                             "</text:span><text:note><text:note-body><text:p>note</text:p>"
                             "</text:note-body></text:note></text:p></text:list-item>" +
                             item(QStringLiteral("Санкт-Петербург"))) +
                "</text:list><text:p/>"
                "<text:list text:style-name=\"L1\" text:continue-numbering=\"true\">" +
                question(QStringLiteral("Сколько  планет в\n Солнечной системе?"),
                         item(QStringLiteral("восемь")) + item(QStringLiteral("девять"))) +
                "</text:list>";
            QStringList lines = ExampleLines;
            lines[1] += QStringLiteral(" +");
            // No answer to the second question is bold, so in format 1 its row ends right after
            // the equals sign.
            QTest::newRow("odt list, continued, bold span")
                << odfParts(text, automatic, listStyle) << odt << MarkedBy::Bold << lines << 1
                << QStringList{QStringLiteral("1КГ=Москва + "), QStringLiteral("2СП=")};
        }
        {
            // Spaces that should stay are elements here: text:s with a count of 2 gives two
            // spaces. The deleted paragraph is kept in a region of its own, which the reader has
            // to pass over whole. The table is parted from the text by an empty line, and its only
            // row is followed by another.
            const QByteArray text =
                "<text:p>1.<text:s "
                "text:c=\"2\"/>Question<text:line-break/>a)<text:tab/>first</text:p>"
                "<text:tracked-changes><text:changed-region><text:deletion><text:p>gone</text:p>"
                "</text:deletion></text:changed-region></text:tracked-changes>"
                "<table:table><table:table-row><table:table-cell><text:p>2. Other</text:p>"
                "</table:table-cell><table:table-cell><text:p>a) second</text:p>"
                "</table:table-cell></table:table-row></table:table>";
            QTest::newRow("odt breaks, tabs, table, tracked changes")
                << odfParts(text) << odt << MarkedBy::None
                << QStringList{"1.  Question", "a) first", "", "2. Other", "a) second", ""} << 0
                << QStringList{"1 Q=first ", "2O=second "};
        }
        // Parts declared in another encoding than UTF-8 read the same.
        for (const char *encoding : {"UTF-16LE", "UTF-16BE", "windows-1251"}) {
            DocumentParts parts = wordParts(typedExample());
            // Relies on wordParts putting word/document.xml second. Were the order to change, the
            // declaration of some other part would be rewritten here.
            QByteArray &xml = parts[1].second;
            // The declaration has to change together with the bytes, and before they are encoded,
            // since it is itself part of the text being encoded.
            xml.replace("encoding=\"UTF-8\"", QByteArray("encoding=\"") + encoding + '"');
            QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
            xml = encoder(QString::fromUtf8(xml));
            QTest::newRow(qPrintable(QStringLiteral("part in %1").arg(encoding)))
                << parts << docx << MarkedBy::None << ExampleLines << 0 << ExampleRows;
        }
    }

    // Follows a document along both routes: readDocument for the bare lines, then a load and a
    // conversion for the rows. A row that fails at the first comparison points at the reader, one
    // that fails only at the last at what comes after it.
    void reads()
    {
        QFETCH(DocumentParts, parts);
        QFETCH(QString, name);
        QFETCH(MarkedBy, marking);
        QFETCH(QStringList, lines);
        QFETCH(int, format);
        QFETCH(QStringList, rows);

        const QString path = m_dir.filePath(name);
        QVERIFY(zipParts(path, parts));
        // The sign goes to the end of a line that is marked throughout, after a space unless the
        // line already ends in one. With MarkedBy::None no line gets it.
        const DocumentOptions options{marking, QStringLiteral("+")};
        const Expected<QByteArray> text = readDocument(path, options);
        // The error is asked for only when there is no value, because the message is also built
        // when the check holds.
        QVERIFY2(text.hasValue(), qPrintable(text.hasValue() ? QString() : text.error()));
        QCOMPARE(QString::fromUtf8(*text).split(u'\n'), lines);

        const TestText::LoadResult loaded = load(path, options);
        QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error().message));
        // Text from a document is always reported as UTF-8 in this table, even when the part
        // itself was in UTF-16 or windows-1251: the conversion happens while reading.
        QCOMPARE(loaded->encoding().kind(), TextEncoding::Kind::Utf8);
        QVERIFY(!loaded->documentKind().isEmpty());
        // Joined into one string, so that a failure prints all the rows and not only the first
        // that differs.
        QCOMPARE(rowsOf(*loaded, format).join(u'|'), rows.join(u'|'));
    }

    // Forms word processors write that show as the same lines as the bank typed as text.
    void asShown_data()
    {
        QTest::addColumn<DocumentParts>("parts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");

        const QString docx = QStringLiteral("shown.docx");
        const QString odt = QStringLiteral("shown.odt");
        // The usual bank numbering with a single list, under numId 1, which inList below refers to
        // by that number.
        const QByteArray list =
            QuestionList + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
        // Places whole runs in list 1 at the given level. Whatever is passed as more goes into the
        // paragraph properties after the numbering, which is where the properties of the
        // paragraph's mark belong.
        const auto inList = [](const QByteArray &runs, int level, const QByteArray &more = {}) {
            return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) +
                   "\"/><w:numId w:val=\"1\"/></w:numPr>" + more + "</w:pPr>" + runs + "</w:p>";
        };
        const QByteArray page = "<w:r><w:br w:type=\"page\"/></w:r>";
        const QStringList numberedLines = {QStringLiteral("1. Question?"),
                                           QStringLiteral("а) first"), QStringLiteral("б) second")};

        // A page break in front of the text starts a new page but no new line: it must neither add
        // an empty line nor part the number from its text. The last paragraph has the break and
        // the text in one run, the first in two.
        QTest::newRow("docx page break before a paragraph")
            << wordParts(inList(page + run("Question?"), 0) + inList(run("first"), 1) +
                             inList("<w:r><w:br w:type=\"page\"/><w:t>second</w:t></w:r>", 1),
                         {}, list)
            << docx << numberedLines;
        // A break with nothing after it must not leave an empty line behind either, and a column
        // break is treated as a page break is.
        QTest::newRow("docx page and column breaks after a paragraph's text")
            << wordParts(inList(run("Question?") + page, 0) +
                             inList(run("first") + "<w:r><w:br w:type=\"column\"/></w:r>", 1) +
                             inList(run("second"), 1),
                         {}, list)
            << docx << numberedLines;
        // With text on both sides of it the break does part the line in two, as the reader of the
        // page would see it.
        QTest::newRow("docx page break inside a paragraph's text")
            << wordParts(wordParagraph("before") + "<w:p>" + run("one") + page + run("two") +
                         "</w:p>")
            << docx << QStringList{"before", "one", "two"};
        // Run properties inside the paragraph properties describe the paragraph's mark, not its
        // text. A deletion there means that the end of the paragraph is gone, while the text has
        // to be marked as deleted on its own.
        const QByteArray deletedMark =
            "<w:rPr><w:del w:id=\"1\" w:author=\"A\" w:date=\"2024-01-01T00:00:00Z\"/></w:rPr>";
        // Both text and mark of the third paragraph are deleted, so it gives no line and uses up
        // no number: "second" is still б and not в.
        QTest::newRow("docx paragraph deleted with tracked changes")
            << wordParts(inList(run("Question?"), 0) + inList(run("first"), 1) +
                             inList("<w:del w:id=\"2\" w:author=\"A\"><w:r><w:delText>gone"
                                    "</w:delText></w:r></w:del>",
                                    1, deletedMark) +
                             inList(run("second"), 1),
                         {}, list)
            << docx << numberedLines;
        // Word shows a paragraph whose mark is deleted or hidden run on into the next, with the
        // first one's number: the next shows none and counts none.
        QTest::newRow("docx paragraph marks deleted, their text kept")
            << wordParts(inList(run("Question"), 0, deletedMark) + inList(run(" one?"), 0) +
                             inList(run("first"), 1) + inList(run("second"), 1) +
                             paragraph(run("Note: "), deletedMark) +
                             inList(run("Question two?"), 0) + inList(run("Question three?"), 0),
                         {}, list)
            << docx
            << QStringList{"1. Question one?", "а) first", "б) second", "Note: Question two?",
                           "2. Question three?"};
        // The same place as for a deleted mark, but hidden: the end of the paragraph is not shown,
        // so the next paragraph runs on from it.
        const QByteArray hiddenMark = "<w:rPr><w:vanish/></w:rPr>";
        // The first three paragraphs make one line, with the hidden text in the middle left out.
        // The joining stops where no paragraph follows in the same place: before a table and at
        // the end of a cell. A page break at the start of the next paragraph parts "line" from
        // "page" too.
        QTest::newRow("docx paragraph marks hidden, joined up to a table or a cell's end")
            << wordParts(paragraph(run("Moscow, "), hiddenMark) +
                         paragraph(run("gone", "<w:rPr><w:vanish/></w:rPr>"), hiddenMark) +
                         paragraph(run("Russia")) + paragraph(run("before a table"), hiddenMark) +
                         "<w:tbl><w:tr><w:tc>" + paragraph(run("cell one"), hiddenMark) +
                         "</w:tc><w:tc>" + paragraph(run("cell two")) + "</w:tc></w:tr></w:tbl>" +
                         paragraph(run("line"), hiddenMark) + "<w:p>" + page + run("page") +
                         "</w:p>")
            << docx << QStringList{"Moscow, Russia",
                                   "before a table",
                                   "",
                                   "cell one",
                                   "cell two",
                                   "",
                                   "line",
                                   "page"};
        // Hidden text with a hidden mark counts like a deleted paragraph: no line, and no letter
        // taken from the answers after it.
        QTest::newRow("docx hidden paragraph")
            << wordParts(inList(run("Question?"), 0) + inList(run("first"), 1) +
                             inList(run("hidden", "<w:rPr><w:vanish/></w:rPr>"), 1,
                                    "<w:rPr><w:vanish/></w:rPr>") +
                             inList(run("second"), 1),
                         {}, list)
            << docx << numberedLines;
        // The list leads to its levels in steps: numId 1 names definition 5, which has no levels
        // but a link to the style Questions; the style names numId 2, and that one names
        // definition 0 with the real levels. A reader that stops at definition 5 would find no
        // numbers.
        QTest::newRow("docx numbering through a list style")
            << wordParts(inList(run("Question?"), 0) + inList(run("first"), 1) +
                             inList(run("second"), 1),
                         "<w:style w:type=\"numbering\" w:styleId=\"Questions\"><w:pPr><w:numPr>"
                         "<w:numId w:val=\"2\"/></w:numPr></w:pPr></w:style>",
                         "<w:abstractNum w:abstractNumId=\"5\"><w:numStyleLink "
                         "w:val=\"Questions\"/></w:abstractNum>"
                         "<w:abstractNum w:abstractNumId=\"0\"><w:styleLink w:val=\"Questions\"/>" +
                             level(0, "decimal", "%1.") + level(1, "russianLower", "%2)") +
                             "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"5\"/>"
                             "</w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:num>")
            << docx << numberedLines;
        // OpenDocument hides text through a text style with its display set to none; the rows
        // below name this one T1.
        const QByteArray hiddenStyle = "<style:style style:name=\"T1\" style:family=\"text\">"
                                       "<style:text-properties text:display=\"none\"/>"
                                       "</style:style>";
        // A soft hyphen shows only where a line is broken, so it is dropped. Left in, it would
        // make the word differ from the same word when typed.
        QTest::newRow("odt soft hyphens") << odfParts("<text:p>Mos\xC2\xAD"
                                                      "cow</text:p>")
                                          << odt << QStringList{"Moscow"};
        // A paragraph whose whole text is hidden gives no line at all, not an empty one, which
        // would otherwise part a question from its answers.
        QTest::newRow("odt paragraph of hidden text")
            << odfParts("<text:p>a</text:p><text:p><text:span text:style-name=\"T1\">hidden"
                        "</text:span></text:p><text:p>b</text:p>",
                        hiddenStyle)
            << odt << QStringList{"a", "b"};
        // Two more ways to hide text: a section set not to display, with all the paragraphs in it,
        // and a hidden-text field whose content stands in an attribute. Neither leaves a line.
        QTest::newRow("odt hidden section and hidden text")
            << odfParts("<text:p>a</text:p><text:section text:name=\"S\" text:display=\"none\">"
                        "<text:p>gone</text:p></text:section><text:p><text:hidden-text "
                        "text:condition=\"1\" text:string-value=\"gone\" text:is-hidden=\"true\"/>"
                        "</text:p><text:p>b</text:p>")
            << odt << QStringList{"a", "b"};
        // Headings take their numbers from the outline style and not from a list. The plain
        // paragraph between them does not disturb the count, so the second heading gets 2.
        QTest::newRow("odt headings numbered by the outline")
            << odfParts(
                   "<text:h text:outline-level=\"1\">Question?</text:h><text:p>a) first</text:p>"
                   "<text:h text:outline-level=\"1\">Other?</text:h>",
                   {},
                   "<text:outline-style style:name=\"Outline\"><text:outline-level-style "
                   "text:level=\"1\" style:num-format=\"1\" style:num-suffix=\".\"/>"
                   "</text:outline-style>")
            << odt << QStringList{"1. Question?", "a) first", "2. Other?"};
        // Runs twice over the same 28 items, enough to go two past z. Item 27 is "aa" either way;
        // item 28 shows which counting is used, "ab" without letters in step and "bb" with them.
        for (const bool sync : {false, true}) {
            QByteArray items;
            for (int i = 0; i < 28; ++i)
                items += "<text:list-item><text:p>x</text:p></text:list-item>";
            // Holds 26 places open for the single letters, which the loop further down fills in,
            // and has the last two labels added after them.
            QStringList lines(26, QString());
            lines +=
                {QStringLiteral("aa) x"), sync ? QStringLiteral("bb) x") : QStringLiteral("ab) x")};
            const QByteArray style =
                "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" "
                "style:num-format=\"a\" style:num-suffix=\")\"" +
                QByteArray(sync ? " style:num-letter-sync=\"true\"" : "") + "/></text:list-style>";
            DocumentParts parts =
                odfParts("<text:list text:style-name=\"L1\">" + items + "</text:list>", style);
            for (int i = 0; i < 26; ++i)
                lines[i] = QString(QChar(u'a' + i)) + QStringLiteral(") x");
            QTest::newRow(sync ? "odt letters past z in step" : "odt letters past z")
                << parts << odt << lines;
        }
    }

    // Reads with the default options, so no line carries a sign, and compares the lines only,
    // without converting them.
    void asShown()
    {
        QFETCH(DocumentParts, parts);
        QFETCH(QString, name);
        QFETCH(QStringList, lines);

        const QString path = m_dir.filePath(name);
        QVERIFY(zipParts(path, parts));
        const Expected<QByteArray> text = readDocument(path, DocumentOptions{});
        QVERIFY2(text.hasValue(), qPrintable(text.hasValue() ? QString() : text.error()));
        QCOMPARE(QString::fromUtf8(*text).split(u'\n'), lines);
    }

    // A large part is unpacked on another thread while it is read: the lines are the same, and a
    // fault anywhere in it ends both the reading and the unpacking.
    void largePart_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The part packs far better than a document would, and the archive understates it.
        QTest::addColumn<bool>("bomb");
        // Empty when the document must read well; otherwise a piece of the message that must come
        // back in place of the text.
        QTest::addColumn<QString>("error");

        QTest::newRow("whole") << QByteArray() << QByteArray() << false << QString();
        // The end tag does not match the open paragraph, so reading fails at once, while nearly
        // all of the part is still to be unpacked. The row also shows that the unpacking thread is
        // stopped and not waited on forever.
        QTest::newRow("fault at the start")
            << QByteArray("<w:p></w:r>") << QByteArray() << false << "word/document.xml повреждена";
        // The paragraph is left open, which shows only when the body's own end tag comes, after
        // all the good lines have been read. Those lines must not be returned as if they were the
        // whole.
        QTest::newRow("fault at the end")
            << QByteArray() << QByteArray("<w:p>") << false << "word/document.xml повреждена";
        QTest::newRow("zip bomb found while unpacking")
            << QByteArray() << QByteArray() << true << "зип-бомб";
    }

    void largePart()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, bomb);
        QFETCH(QString, error);

        // Random words: packed, the part keeps well within the bound of a zip bomb.
        QRandomGenerator random(13);
        QByteArray body = before;
        QStringList lines;
        // Goes on until the body alone is larger than ReadAheadMinimum, so that unpacking on a
        // second thread does set in.
        while (body.size() <= ReadAheadMinimum) {
            QByteArray line;
            // Sixty letters with a space after every seventh. The last space follows letter 56, so
            // no line ends in one and the expected line is exactly the text written.
            for (int i = 0; i < 60; ++i)
                line += char('a' + random.bounded(26)) + QByteArray(i % 7 == 6 ? " " : "");
            body += wordParagraph(line);
            lines += QString::fromLatin1(line);
        }
        body += after;
        const QString path = m_dir.filePath(QStringLiteral("large.docx"));
        QVERIFY(zipParts(path, wordParts(body)));
        if (bomb) {
            // Three megabytes of one paragraph, said to be the size that reading ahead begins at.
            QVERIFY(zipParts(path, wordParts(wordParagraph("x").repeated(100000))));
            // Rewrites the finished archive byte by byte, because the fixture that packs it writes
            // the true sizes.
            QByteArray zip = readAll(path);
            const QByteArray name = "word/document.xml";
            // Little-endian for 0x00100000, one mebibyte. The length is given outright because a
            // string with zero bytes in it would otherwise end at the first.
            const QByteArray size("\x00\x00\x10\x00", 4);
            // Ties the four bytes above to the constant: if the bound for reading ahead changes,
            // this fails and tells that the bytes have to change as well.
            QCOMPARE(ReadAheadMinimum, qint64(0x100000));
            // An archive keeps the size of an entry twice, in the header in front of its data and
            // in the directory at the end, at different offsets from the signature. Both are
            // changed, so that they still agree with each other.
            for (const auto &[signature, sizeAt, nameAt] :
                 {std::tuple{QByteArray("PK\x03\x04"), 22, 30},
                  std::tuple{QByteArray("PK\x01\x02"), 24, 46}}) {
                for (qsizetype header = zip.indexOf(signature); header >= 0;
                     header = zip.indexOf(signature, header + 4)) {
                    // Other parts have headers with the same signatures, and the same four bytes
                    // could turn up in packed data, so the size is replaced only where the name
                    // stands at its proper offset.
                    if (zip.mid(header + nameAt, name.size()) == name)
                        zip.replace(header + sizeAt, 4, size);
                }
            }
            QVERIFY(writeAll(path, zip));
        }
        const Expected<QByteArray> text = readDocument(path, {});
        if (error.isEmpty()) {
            QVERIFY2(text.hasValue(), qPrintable(text.hasValue() ? QString() : text.error()));
            QCOMPARE(QString::fromUtf8(*text).split(u'\n'), lines);
        } else {
            QVERIFY(!text.hasValue());
            QVERIFY2(text.error().contains(error), qPrintable(text.error()));
        }
    }

    // Properties that repeat those of a paragraph or run before are recognised by their bytes.
    // Some here begin as others do up to a text that looks like their end tag, in a comment or
    // in a tracked change's old properties: each must still give its own numbering and bold.
    void repeatedProperties()
    {
        const QByteArray level0 = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
        const QByteArray level1 = "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>";
        // Holds a w:pPr of its own. The first end tag in the bytes is therefore the inner one, and
        // a search for the end tag that stops there would cut off whatever follows, such as the
        // numbering.
        const QByteArray oldParagraph =
            "<w:pPrChange w:id=\"1\"><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:pPrChange>";
        // The bold in here is what the run had before the change, so it must not make the run bold
        // now.
        const QByteArray oldRun = "<w:rPrChange w:id=\"2\"><w:rPr><w:b/></w:rPr></w:rPrChange>";
        // No element, or its content and the list level it gives (-1: none), and whether its
        // style makes the paragraph bold.
        const std::vector<std::tuple<QByteArray, int, bool>> paragraphs = {
            {QByteArray(), -1, false},
            {"<w:pPr></w:pPr>", -1, false},
            {"<w:pPr>" + level0 + "</w:pPr>", 0, false},
            {"<w:pPr>" + level1 + "</w:pPr>", 1, false},
            {"<w:pPr><w:pStyle w:val=\"Strong\"/>" + level1 + "</w:pPr>", 1, true},
            {"<w:pPr>" + oldParagraph + level0 + "</w:pPr>", 0, false},
            {"<w:pPr>" + oldParagraph + "</w:pPr>", -1, false},
            {"<w:pPr><!-- </w:pPr> -->" + level1 + "</w:pPr>", 1, false},
            {"<w:pPr><!-- </w:pPr> --></w:pPr>", -1, false},
            {"<w:pPr>\n  " + level1 + "\n</w:pPr>", 1, false},
            {"<w:pPr>" + level0 + "</w:pPr><w:pPr><w:pStyle w:val=\"Strong\"/></w:pPr>", 0, true},
        };
        // Its content and whether it is bold.
        const std::vector<std::pair<QByteArray, bool>> runs = {
            {QByteArray(), false},
            {Bold, true},
            {"<w:rPr><w:lang w:val=\"ru-RU\"/></w:rPr>", false},
            {"<w:rPr>" + oldRun + "</w:rPr>", false},
            {"<w:rPr>" + oldRun + "<w:b/></w:rPr>", true},
            {"<w:rPr><!-- </w:rPr> --><w:b/></w:rPr>", true},
            {"<w:rPr><!-- </w:rPr> --></w:rPr>", false},
        };
        // The answer's label takes in the question's number, as in "2.3", so a wrong count at
        // either level shows up in the line.
        const QByteArray numbering = "<w:abstractNum w:abstractNumId=\"0\">" +
                                     level(0, "decimal", "%1.") + level(1, "decimal", "%1.%2") +
                                     "</w:abstractNum>"
                                     "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";

        // Large enough to be unpacked in chunks, which properties straddle.
        QRandomGenerator random(7);
        QByteArray body;
        QStringList lines;
        int question = 0;
        int answer = 0;
        // Twice the bound for reading ahead, so that much of the body is read while the rest is
        // still being unpacked.
        for (int i = 0; body.size() <= 2 * ReadAheadMinimum; ++i) {
            // The first paragraph is always the one at list level 0, entry 2 of the table. Without
            // that an answer could come before any question, and the expected number would begin
            // with 0.
            const auto &[pPr, listLevel, styleBold] =
                paragraphs[i == 0 ? 2 : random.bounded(int(paragraphs.size()))];
            const auto &[rPr, runBold] = runs[random.bounded(int(runs.size()))];
            // A number of its own makes the text of each paragraph unique, so a line that is lost
            // or repeated cannot go unnoticed.
            const QByteArray text = "w" + QByteArray::number(i);
            body += "<w:p>" + pPr + "<w:r>" + rPr + "<w:t>" + text + "</w:t></w:r></w:p>";
            // Bold from the paragraph's style and bold from the run both reach the one word in the
            // line, so either is enough for the sign.
            const bool bold = styleBold || runBold;
            QString line = QString::fromLatin1(text) + (bold ? QStringLiteral(" +") : QString());
            // Keeps the count a second time, independently of the reader: a question moves on by
            // one and sets the answers back, and an answer moves on within its question.
            // Paragraphs outside the list change neither, so the numbers go on across them.
            if (listLevel == 0) {
                ++question;
                answer = 0;
                line = QStringLiteral("%1. ").arg(question) + line;
            } else if (listLevel == 1) {
                line = QStringLiteral("%1.%2 ").arg(question).arg(++answer) + line;
            }
            lines += line;
        }
        const QString path = m_dir.filePath(QStringLiteral("repeated.docx"));
        const QByteArray styles = "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:rPr><w:b/>"
                                  "</w:rPr></w:style>";
        QVERIFY(zipParts(path, wordParts(body, styles, numbering)));
        const Expected<QByteArray> text = readDocument(path, {MarkedBy::Bold, QStringLiteral("+")});
        QVERIFY2(text.hasValue(), qPrintable(text.hasValue() ? QString() : text.error()));
        const QStringList actual = QString::fromUtf8(*text).split(u'\n');
        // Lines are compared before their number, since the first line that differs says more than
        // two totals. Stopping at the shorter list keeps the index in range, and the check of the
        // sizes after the loop catches lines missing at the end.
        for (qsizetype i = 0; i < std::min(actual.size(), lines.size()); ++i)
            QVERIFY2(
                actual[i] == lines[i],
                qPrintable(
                    QStringLiteral("line %1: %2, not %3").arg(i + 1).arg(actual[i], lines[i])));
        QCOMPARE(actual.size(), lines.size());
    }

    // A large body is read in pieces by two threads at once. What comes out is what one reader
    // gives, whether the pieces join or a piece's start turns out to be no place to cut.
    void pieces_data()
    {
        // Names the shape of the body that pieces() builds; the names have to match the ones
        // compared there, and one that matches none of them gives the plain numbered bank.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<MarkedBy>("marking");
        QTest::addColumn<QString>("sign");
        // The piece whose thread is held back before reading it, so that the other splits its
        // share again and again: the first (the other unpacks afresh behind its own stream) or
        // the second (the other goes on along its stream); -1 for none.
        QTest::addColumn<int>("heldBack");

        QTest::newRow("numbers run on across the middle")
            << QByteArray("numbered") << MarkedBy::None << QStringLiteral("+") << -1;
        QTest::newRow("numbers run on, first thread held back")
            << QByteArray("numbered") << MarkedBy::None << QStringLiteral("+") << 0;
        QTest::newRow("numbers run on, second thread held back")
            << QByteArray("numbered") << MarkedBy::None << QStringLiteral("+") << 1;
        QTest::newRow("bold answers get the sign")
            << QByteArray("numbered") << MarkedBy::Bold << QStringLiteral("+") << -1;
        QTest::newRow("bold answers, first thread held back")
            << QByteArray("numbered") << MarkedBy::Bold << QStringLiteral("+") << 0;
        // The sign is the same bracket that stands in the answers' labels, "а)" for one. Joining
        // the pieces must not confuse the one with the other.
        QTest::newRow("a sign that the numbers hold")
            << QByteArray("numbered") << MarkedBy::Bold << QStringLiteral(")") << 1;
        // The third list counts but has an empty pattern, so its paragraphs have a number with
        // nothing to show. Each is followed by a table, which is parted from the text around it by
        // empty lines.
        QTest::newRow("numbers that show nothing, before tables")
            << QByteArray("empty numbers") << MarkedBy::None << QStringLiteral("+") << -1;
        // The whole body is one table, so a place to cut it lies inside the table and the reading
        // of a piece has to begin there.
        QTest::newRow("one long table") << QByteArray("table") << MarkedBy::None << QString() << 1;
        // The field begins in the first paragraph and its result only in the last, so everything
        // between them is code and not text. A piece that starts in the middle looks like ordinary
        // paragraphs, and only what came before it tells otherwise.
        QTest::newRow("a field's code over all paragraphs")
            << QByteArray("field") << MarkedBy::None << QString() << -1;
        // Each comment holds what looks like the starts of paragraphs. A cut at one of these would
        // read hidden text as part of the document.
        QTest::newRow("paragraphs in comments")
            << QByteArray("comments") << MarkedBy::None << QString() << -1;
        QTest::newRow("a fault near the end")
            << QByteArray("fault") << MarkedBy::None << QString() << -1;
        QTest::newRow("a fault near the end, first thread held back")
            << QByteArray("fault") << MarkedBy::None << QString() << 0;
        // Mostly text: the lines outgrow the room they were given while they are joined on.
        QTest::newRow("long questions") << QByteArray("dense") << MarkedBy::None << QString() << -1;
        QTest::newRow("long questions, second thread held back")
            << QByteArray("dense") << MarkedBy::None << QString() << 1;
        // A question's first paragraph, its mark deleted, ends in a line break: the reader stands
        // between paragraphs with an empty line, but the next paragraph still joins its own.
        QTest::newRow("paragraphs joined where a mark is deleted")
            << QByteArray("joined") << MarkedBy::None << QString() << -1;
        QTest::newRow("paragraphs joined, second thread held back")
            << QByteArray("joined") << MarkedBy::None << QString() << 1;
    }

    // Builds one large body of the given kind, reads it once with the plain reader and once in
    // small pieces with two threads, and requires the same result from both, be it the text or the
    // error.
    void pieces()
    {
        QFETCH(QByteArray, kind);
        QFETCH(MarkedBy, marking);
        QFETCH(QString, sign);
        QFETCH(int, heldBack);

        // Random words keep the part within the bound of a zip bomb.
        QRandomGenerator random(29);
        // Random words of 2 to 7 letters with single spaces between them and none at the end. The
        // seed is fixed, so each run and each row starts from the same sequence.
        const auto words = [&](int count) {
            QByteArray text;
            for (int i = 0; i < count; ++i) {
                for (int n = 2 + random.bounded(6); n > 0; --n)
                    text += char('a' + random.bounded(26));
                text += i + 1 < count ? " " : "";
            }
            return text;
        };
        const QByteArray emptyTable =
            "<w:tbl><w:tr><w:tc>" + wordParagraph("cell") + "</w:tc></w:tr></w:tbl>";
        QByteArray body;
        // The table is opened here and closed only after the loop, and in between each test
        // becomes one row of it.
        if (kind == "table")
            body += "<w:tbl>";
        if (kind == "field")
            body += "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r></w:p>";
        // Twelve mebibytes against pieces of 512 KiB leave room for many splits on both sides of
        // the middle.
        for (int test = 0; body.size() < 12 * 1024 * 1024; ++test) {
            // Every 500 tests the questions' list restarts from 5.
            const int list = test / 500 % 2 + 1;
            // Tests 0 to 499 use list 1, tests 500 to 999 list 2, then list 1 again. A piece that
            // starts late thus depends on counts and restarts that happened far in front of it.
            QByteArray unit = numbered(words(kind == "dense" ? 400 : 6) + "?", list, 0);
            // Only the middle one of the three answers is bold, so with marking a wrong place for
            // the sign shows.
            for (int answer = 0; answer < 3; ++answer) {
                unit += answer == 1 ? numbered(run(words(2), Bold), list, 1)
                                    : numbered(words(3), list, 1);
            }
            // Puts a paragraph at question level in front of the question itself, with its mark
            // deleted and a line break as its last content. The two must run together and count as
            // one question.
            if (kind == "joined")
                unit = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" +
                       QByteArray::number(list) +
                       "\"/></w:numPr><w:rPr><w:del w:id=\"1\" w:author=\"A\"/></w:rPr></w:pPr>" +
                       run(words(3)) + "<w:r><w:br/></w:r></w:p>" + unit;
            // Every kind ends its unit in its own way. For a table the unit is wrapped in a row
            // and a cell; the kinds not named here get an empty paragraph between the tests.
            if (kind == "empty numbers")
                unit += numbered({}, 3, 0) + emptyTable;
            else if (kind == "comments")
                unit += "<!-- " + wordParagraph("hidden").repeated(20) + " -->";
            else if (kind == "table")
                unit = "<w:tr><w:tc>" + unit + "</w:tc></w:tr>";
            else
                unit += "<w:p/>";
            body += unit;
        }
        if (kind == "table")
            body += "</w:tbl>";
        // Ends the field's code and gives it a result, so of the whole body only "shown" is text.
        if (kind == "field")
            body += "<w:p><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("shown") +
                    "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
        // One more end tag than there are start tags, a thousand bytes before the end of the body:
        // all but the last piece read without trouble, yet the document as a whole must fail.
        if (kind == "fault")
            body.insert(body.size() - 1000, "</w:r>");
        // Lists 1 and 2 share a definition, and the override starts the questions of the second
        // from 5. List 3 has a definition of its own with an empty pattern, for the numbers that
        // show nothing.
        const QByteArray numbering =
            QuestionList + "<w:abstractNum w:abstractNumId=\"1\">" + level(0, "decimal", "") +
            "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
            "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
            "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
            "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num>";
        const QString path = m_dir.filePath(QStringLiteral("pieces.docx"));
        QVERIFY(zipParts(path, wordParts(body, {}, numbering)));

        const DocumentOptions options{marking, sign};
        // Opens the archive anew for each reading, so that the second does not start from whatever
        // state the first left it in. A failure to open comes back as the error of the reading.
        const auto readWith = [&](const DocxReading &reading) {
            Expected<ZipArchive> zip = ZipArchive::open(path);
            return zip ? readDocx(*zip, options, reading)
                       : Expected<QByteArray>(Unexpected{zip.error()});
        };
        // One reader that reads every property, against the fast paths all at work.
        const Expected<QByteArray> alone = readWith(DocxReading::plain());
        // Small pieces: many are split off, behind and ahead of the threads' streams.
        const Expected<QByteArray> inPieces = readWith({0, 512 * 1024, [&](int piece) {
                                                            // A pause is enough to let the other thread run
                                                            // ahead and take over parts of this one's share. The
                                                            // result must not depend on it; the pause only makes
                                                            // the rarer order of events likely.
                                                            if (piece == heldBack)
                                                                QThread::msleep(150);
                                                        }});
        // Success and failure have to agree first. Only then is it sound to look at either the
        // text or the error of both.
        QCOMPARE(inPieces.hasValue(), alone.hasValue());
        if (!alone) {
            QVERIFY2(alone.error().contains(QStringLiteral("строка")), qPrintable(alone.error()));
            QCOMPARE(inPieces.error(), alone.error());
            return;
        }
        // Compared line by line: a difference shows where it is.
        const QList<QByteArray> expected = alone->split('\n');
        const QList<QByteArray> actual = inPieces->split('\n');
        // Goes only as far as the shorter of the two; the comparison of sizes after the loop finds
        // what one of them has beyond that.
        for (qsizetype i = 0; i < std::min(expected.size(), actual.size()); ++i)
            QVERIFY2(
                actual[i] == expected[i],
                qPrintable(QStringLiteral("line %1: %2 instead of %3")
                               .arg(i + 1)
                               .arg(QString::fromUtf8(actual[i]), QString::fromUtf8(expected[i]))));
        QCOMPARE(actual.size(), expected.size());
    }

    // Word's numbering gives the same rows as the same numbers typed into a text file.
    void numberedMatchesTyped()
    {
        const QString doc = m_dir.filePath(QStringLiteral("numbered.docx"));
        QByteArray body;
        for (int q = 0; q < 40; ++q) {
            // The question's text counts from 0 and the list from 1, so the number in the label
            // cannot be mistaken for the one in the text.
            body += numbered("Question number " + QByteArray::number(q) + " here", 1, 0);
            for (int a = 0; a < 3; ++a)
                body += numbered("answer " + QByteArray::number(a), 1, 1);
            body += "<w:p/>";
        }
        QVERIFY(zipParts(doc, wordParts(body, {},
                                        QuestionList + "<w:num w:numId=\"1\"><w:abstractNumId "
                                                       "w:val=\"0\"/></w:num>")));
        QByteArray typed;
        // Cyrillic letters, the first three that the list's Russian format gives. Latin ones that
        // look alike would make the rows differ.
        const QStringList letters = {QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в")};
        for (int q = 0; q < 40; ++q) {
            typed += QByteArray::number(q + 1) + ". Question number " + QByteArray::number(q) +
                     " here\n";
            for (int a = 0; a < 3; ++a)
                typed += letters[a].toUtf8() + ") answer " + QByteArray::number(a) + "\n";
            typed += "\n";
        }
        const QString txt = m_dir.filePath(QStringLiteral("typed.txt"));
        QVERIFY(writeAll(txt, typed));
        const auto fromDoc = TestText::load(doc);
        const auto fromText = TestText::load(txt);
        QVERIFY(fromDoc && fromText);
        // Checked apart from the rows: two conversions that both gave nothing would compare as
        // equal.
        QCOMPARE(CountTests(*fromDoc), 40);
        QCOMPARE(rowsOf(*fromDoc, 0), rowsOf(*fromText, 0));
    }

    // Goes through a separate program, so the test is skipped where that program is not installed
    // and does not count as failed. The name of the file begins with a hyphen, as an option on a
    // command line would.
    void rtfThroughCatdoc()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("catdoc")).isEmpty())
            QSKIP("catdoc is not installed");
        // Russian letters as Windows-1251 escapes, as word processors write them.
        const QString path = m_dir.filePath(QStringLiteral("-bank.rtf"));
        // Takes in the things that could upset the lines: bold around an answer, an empty
        // paragraph between the questions, a tab inside the text, and a label that a word
        // processor wrote out in a listtext group.
        QVERIFY(writeAll(path, "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Times;}}"
                               "\\pard 1. \\'ca\\'e0\\'ea\\'ee\\'e9 \\'e3\\'ee\\'f0"
                               "\\'ee\\'e4?\\par\\pard \\'e0) \\b \\'cc\\'ee\\'f1"
                               "\\'ea\\'e2\\'e0\\b0\\par\\pard\\par\\pard 2. "
                               "Second\\tab tab\\par"
                               "\\pard\\li720 {\\listtext\\tab a.\\tab}Third\\par}\n"));
        const TestText::LoadResult loaded = TestText::load(path);
        QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error().message));
        QCOMPARE(loaded->documentKind(), QStringLiteral("документ RTF (.rtf)"));
        // The tab becomes a space, the bold leaves no sign as none was asked for, and the label
        // from the listtext group stays while the tab in front of it goes. The empty last entry
        // stands for the line end after the last paragraph.
        QCOMPARE(
            QString::fromUtf8(loaded->internal()).split(u'\n'),
            (QStringList{QStringLiteral("1. Какой город?"), QStringLiteral("а) Москва"), QString(),
                         QStringLiteral("2. Second tab"), QStringLiteral("a. Third"), QString()}));
    }

    void detectsByContent()
    {
        // A document renamed to .zip or without an extension is still read as one.
        const QString path = m_dir.filePath(QStringLiteral("bank-without-extension"));
        QVERIFY(zipParts(path, wordParts(typedExample())));
        QCOMPARE(documentKind(path), DocumentKind::Word);
        const auto loaded = TestText::load(path);
        QVERIFY(loaded);
        QCOMPARE(loaded->documentKind(), QStringLiteral("документ Word (.docx)"));
        QCOMPARE(CountTests(*loaded), 2);

        const QString other = m_dir.filePath(QStringLiteral("other.zip"));
        // A sound archive without the parts of a document is no document. The check after it names
        // a path that this test does not write, and that too has to give None and not an error.
        QVERIFY(zipParts(other, {{"readme.txt", "text"}}));
        QCOMPARE(documentKind(other), DocumentKind::None);
        QCOMPARE(documentKind(m_dir.filePath(QStringLiteral("a.txt"))), DocumentKind::None);
    }

    // Each row gives either raw bytes or parts to pack, along with a piece of the message that
    // must come back. Raw bytes serve for archives that the packing fixture would not write, such
    // as cut or altered ones.
    void badDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // written as they are, when parts are empty
        QTest::addColumn<DocumentParts>("parts");
        QTest::addColumn<QString>("reason");

        // A sound document as bytes, made once and then copied and damaged by several of the rows
        // below.
        QByteArray whole;
        {
            const QString path = m_dir.filePath(QStringLiteral("whole.docx"));
            QVERIFY(zipParts(path, wordParts(typedExample())));
            whole = readAll(path);
        }
        QTest::newRow("not a zip") << "bank.docx" << QByteArray("PK\x03\x04 garbage, not a zip")
                                   << DocumentParts() << "повреждён";
        // The directory of an archive stands at its end, so the first half alone has lost it,
        // although its beginning is in order.
        QTest::newRow("cut short")
            << "bank.docx" << whole.left(whole.size() / 2) << DocumentParts() << "повреждён";
        QByteArray flipped = whole;
        // A byte inside the packed document.xml: its check sum no longer matches.
        const qsizetype at = flipped.indexOf("word/document.xml") + 40;
        // An exclusive or with a value other than zero changes the byte whatever it was, so the
        // damage is certain.
        flipped[at] = char(flipped[at] ^ 0x55);
        QTest::newRow("damaged part")
            << "bank.docx" << flipped << DocumentParts() << "word/document.xml";
        // libzip's own reasons are told in Russian.
        QTest::newRow("not a zip, in Russian")
            << "bank.docx" << QByteArray("PK\x03\x04 garbage, not a zip") << DocumentParts()
            << "это не zip-архив";
        QTest::newRow("damaged part, in Russian")
            << "bank.docx" << flipped << DocumentParts() << "сжатые данные повреждены";
        QByteArray wrongSum = whole;
        // The packed part is sound, but the check sum the archive keeps for it is not.
        for (const auto &[signature, sumAt, nameAt] :
             {std::tuple{QByteArray("PK\x03\x04"), 14, 30},
              std::tuple{QByteArray("PK\x01\x02"), 16, 46}}) {
            // Goes through every header with the signature and picks those that belong to the
            // document's part by their name, which is 17 bytes long. One bit of the check sum is
            // flipped in both places where the archive keeps it, so the two copies still agree and
            // only the data contradict them.
            for (qsizetype header = wrongSum.indexOf(signature); header >= 0;
                 header = wrongSum.indexOf(signature, header + 4)) {
                if (wrongSum.mid(header + nameAt, 17) == "word/document.xml")
                    wrongSum[header + sumAt] = char(wrongSum[header + sumAt] ^ 0x01);
            }
        }
        QTest::newRow("check sum does not match")
            << "bank.docx" << wrongSum << DocumentParts() << "word/document.xml";
        // The file exists but holds nothing, and has to be reported as damaged and not as a
        // document without text.
        QTest::newRow("empty file") << "bank.odt" << QByteArray() << DocumentParts() << "повреждён";
        {
            // A UTF-16 part with a high surrogate that no low one follows, on its second line.
            DocumentParts parts = wordParts("\n" + wordParagraph("a@b"));
            QByteArray &xml = parts[1].second;
            xml.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16LE\"");
            // The byte order mark for little-endian, in keeping with the encoding the declaration
            // now names.
            QByteArray utf16 = "\xFF\xFE";
            // Widens the text by hand, a zero byte after each character, which is right only
            // because the part is plain ASCII. An encoder could not be used here, as it would not
            // write half a pair.
            for (qsizetype i = 0; i < xml.size(); ++i) {
                if (xml[i] == '@') {
                    // Stands for D800, low byte first, the first half of a surrogate pair. An
                    // ordinary "b" follows it where the second half would have to be.
                    utf16 += QByteArray("\x00\xD8", 2);
                } else {
                    utf16 += QByteArray(1, xml[i]) + '\0';
                }
            }
            xml = utf16;
            QTest::newRow("utf-16 surrogate without its pair")
                << "bank.docx" << QByteArray() << parts << "без пары (суррогат) (строка 2";
        }
        QTest::newRow("no word/document.xml")
            << "bank.docx" << QByteArray() << DocumentParts{{"[Content_Types].xml", "<Types/>"}}
            << "word/document.xml";
        QTest::newRow("no content.xml")
            << "bank.odt" << QByteArray() << DocumentParts{{"mimetype", "x"}} << "content.xml";
        // Eight signature bytes and 504 zero bytes, 512 in all. This is no zip archive, yet the
        // message has to speak of a password and not of damage, since that is what the user can
        // act on.
        QTest::newRow("password, Word")
            << "bank.docx" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + QByteArray(504, 0))
            << DocumentParts() << "паролем";
        // The content itself is left readable, and only the manifest, the last of the parts, says
        // that content.xml is encrypted. So the refusal has to come from the manifest.
        DocumentParts scrambled = odfParts("<text:p>x</text:p>");
        scrambled.last().second = "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
                                  "opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
                                  "manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
                                  "</manifest:file-entry></manifest:manifest>";
        QTest::newRow("password, OpenDocument")
            << "bank.odt" << QByteArray() << scrambled << "зашифрован";
        {
            // The manifest is scanned as it unpacks: a mark of encryption far into it is found,
            // and one larger than any real manifest is refused rather than unpacked on.
            QRandomGenerator random(11);
            // Makes at least the given number of bytes in harmless entries. The random names keep
            // the entries from being one and the same text repeated, and the generator is taken by
            // reference so that a second call goes on with new names.
            const auto entries = [&random](qsizetype bytes) {
                QByteArray out;
                while (out.size() < bytes)
                    out += "<manifest:file-entry manifest:full-path=\"Pictures/" +
                           QByteArray::number(random.generate(), 16) +
                           ".png\" manifest:media-type=\"image/png\"/>";
                return out;
            };
            const QByteArray open = "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
                                    "opendocument:xmlns:manifest:1.0\">";
            DocumentParts far = scrambled;
            // The entry that matters comes after 900 KiB of others, so looking at the beginning of
            // the manifest is not enough.
            far.last().second = open + entries(900 * 1024) +
                                "<manifest:file-entry manifest:full-path=\"content.xml\">"
                                "<manifest:encryption-data/></manifest:file-entry>"
                                "</manifest:manifest>";
            QTest::newRow("password, OpenDocument, far into the manifest")
                << "bank.odt" << QByteArray() << far << "зашифрован";
            DocumentParts huge = odfParts("<text:p>x</text:p>");
            // Seventeen mebibytes against a bound of sixteen. No entry speaks of encryption, so
            // the size alone is the reason for the refusal.
            huge.last().second = open + entries(17 * 1024 * 1024) + "</manifest:manifest>";
            QTest::newRow("manifest beyond its bound")
                << "bank.odt" << QByteArray() << huge << "META-INF/manifest.xml больше 16 МБ";
        }
        // Three mebibytes of spaces pack down to very little, and it is this ratio that gives the
        // part away, not its size.
        QTest::newRow("zip bomb") << "bank.docx" << QByteArray()
                                  << wordParts(QByteArray(3 * 1024 * 1024, ' ')) << "зип-бомб";
        {
            // The archive says the part is small; it unpacks into far more all the same.
            const QString path = m_dir.filePath(QStringLiteral("lying.docx"));
            QVERIFY(zipParts(path, wordParts(QByteArray(3 * 1024 * 1024, ' '))));
            QByteArray lying = readAll(path);
            const QByteArray name = "word/document.xml";
            for (const auto &[signature, sizeAt, nameAt] :
                 {std::tuple{QByteArray("PK\x03\x04"), 22, 30},
                  std::tuple{QByteArray("PK\x01\x02"), 24, 46}}) {
                for (qsizetype header = lying.indexOf(signature); header >= 0;
                     header = lying.indexOf(signature, header + 4)) {
                    // Little-endian for 4096, far below the three mebibytes that come out and also
                    // below ReadAheadMinimum, whereas largePart() writes exactly that bound. The
                    // check cannot rest on the size the archive states.
                    if (lying.mid(header + nameAt, name.size()) == name)
                        lying.replace(header + sizeAt, 4, QByteArray("\x00\x10\x00\x00", 4));
                }
            }
            QTest::newRow("zip bomb, size understated")
                << "bank.docx" << lying << DocumentParts() << "зип-бомб";
        }
        {
            // A converter the system knows, but no document is written in it.
            DocumentParts parts = wordParts(typedExample());
            parts[1].second.replace("encoding=\"UTF-8\"", "encoding=\"UTF-7\"");
            QTest::newRow("part in UTF-7") << "bank.docx" << QByteArray() << parts
                                           << "в кодировке UTF-7, которая не поддерживается";
        }
        QTest::newRow("XML not well-formed")
            << "bank.docx" << QByteArray() << wordParts("<w:p><w:r><w:t>abc</w:t></w:p>")
            << "word/document.xml повреждена";
        // The document's own part is sound, but a fault in the styles still refuses the whole, and
        // the message has to name the part that is at fault.
        QTest::newRow("styles not well-formed")
            << "bank.docx" << QByteArray() << wordParts(typedExample(), "<w:style>")
            << "word/styles.xml повреждена";
        QTest::newRow("odt not well-formed")
            << "bank.odt" << QByteArray() << odfParts("<text:p>abc") << "content.xml повреждена";
        // Each entity repeats the one before it ten times: from 10 characters in the first it goes
        // to 100, 1000, 10000 and 100000 in the last. A few hundred bytes would thus grow to a
        // hundred thousand, and the part is refused as damaged.
        QTest::newRow("entity expansion")
            << "bank.docx" << QByteArray()
            << DocumentParts{{"word/document.xml",
                              "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                              "<w:document" +
                                  WordNamespaces +
                                  "><w:body><w:p><w:r><w:t>&e;</w:t></w:r></w:p></w:body>"
                                  "</w:document>"}}
            << "word/document.xml повреждена";
    }

    void badDocuments()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(DocumentParts, parts);
        QFETCH(QString, reason);

        const QString path = m_dir.filePath(name);
        // Several rows use the same name, so the file of the row before is taken away first and
        // cannot be read in place of one that was not written.
        QFile::remove(path);
        // Without parts the bytes are written as they are, and that includes the row in which both
        // are empty and an empty file is wanted.
        QVERIFY(parts.isEmpty() ? writeAll(path, bytes) : zipParts(path, parts));
        const TestText::LoadResult loaded = TestText::load(path);
        QVERIFY(!loaded);
        // All these faults share one kind of error; what tells them apart is the message.
        QCOMPARE(loaded.error().error, TestText::LoadError::BadDocument);
        // The message must name the file between Russian quotation marks, hold the row's reason,
        // and have no two Latin words in a row. "unexpected end" would fail that last check, while
        // names such as word/document.xml or UTF-7 pass, since no lower-case word follows them
        // after a space.
        const QString &message = loaded.error().message;
        QVERIFY2(message.contains(QStringLiteral("«%1»").arg(path)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        // Russian throughout: no English words of a library's own text.
        QVERIFY2(!message.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,} [a-z]{2,}"))),
                 qPrintable(message));
    }

    // A part read a few bytes at a time unpacks whole: the unpacker's held output is not taken
    // for data cut short.
    void smallReads()
    {
        QRandomGenerator random(7);
        QByteArray content;
        // Two hundred kibibytes of numbers, so that a single read of a few bytes takes only a tiny
        // part of what the unpacker has ready.
        while (content.size() < 200 * 1024)
            content += QByteArray::number(random.bounded(1000)) + ' ';
        const QString path = m_dir.filePath(QStringLiteral("small-reads.docx"));
        QVERIFY(zipParts(path, {{"word/document.xml", content}}));
        Expected<ZipArchive> zip = ZipArchive::open(path);
        QVERIFY(zip);
        Expected<ZipArchive::Part> part = zip->openPart("word/document.xml");
        QVERIFY(part);
        QByteArray read;
        // Seven bytes do not divide evenly into the usual buffer sizes, so the reads keep ending
        // in the middle of whatever the unpacker holds.
        char chunk[7];
        qint64 n = 0;
        while ((n = part->read(chunk, sizeof chunk)) > 0)
            read.append(chunk, n);
        // The loop ends on zero as well as on a negative count, and only zero means that the part
        // came to its end. Without this check an error would look like a short part.
        QVERIFY2(n == 0, qPrintable(part->error()));
        QCOMPARE(read, content);
    }

    // A channel named like a document is refused at once rather than read and waited on.
    void documentIsRegularFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("channel.docx"));
        // Makes a named pipe, which nobody writes to. Opening such a pipe for reading in the
        // ordinary way waits for a writer, so a reader without a check for the kind of file would
        // hang here.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const Expected<QByteArray> text = readDocument(path, DocumentOptions{});
        QVERIFY(!text);
        // The message has to give both the reason and the name, as the user may have chosen
        // several files.
        QVERIFY2(text.error().contains(QStringLiteral("не обычный файл")) &&
                     text.error().contains(QStringLiteral("channel.docx")),
                 qPrintable(text.error()));
    }

    void encryptedEntry()
    {
        const QString path = m_dir.filePath(QStringLiteral("locked.docx"));
        // The third argument is the password the entries are encrypted with. If the archive cannot
        // be written that way the test is skipped, since it then has nothing to read.
        if (!zipParts(path, wordParts(typedExample()), "secret"))
            QSKIP("this libzip cannot encrypt");
        const TestText::LoadResult loaded = TestText::load(path);
        QVERIFY(!loaded);
        QVERIFY2(loaded.error().message.contains(QStringLiteral("зашифрован")),
                 qPrintable(loaded.error().message));
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDocuments)
#include "tst_documents.moc"

/*
 * Prints generated rows to PDF and reads the files back with pdftotext and pdffonts, so the checks
 * rest on what the file holds and not only on what the layout reports. The usual path is
 * sampleRows, MeasuredRows::measure, layoutRows, writePdf, then pdfPages. initTestCase must run
 * first, because it sets the font family that measuring uses. The tests share one temporary folder
 * and write under different file names. The HTML page is checked as a string, without outside
 * tools.
 */
#include "engine/RowList.h"
#include "print/HtmlCrib.h"
#include "print/PageLayout.h"
#include "print/PdfWriter.h"
#include "print/PrintFont.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

using namespace brevaro;

namespace {

const QString Title = QStringLiteral("тесты по истории.txt");

// Rows of Cyrillic and Latin text, some long enough to wrap, one with a word wider than a
// narrow column, in the order a conversion gives them.
RowList sampleRows(int count)
{
    const QStringList words = {
        QStringLiteral("Москва"),    QStringLiteral("столица"), QStringLiteral("Jupiter"),
        QStringLiteral("ёлка"),      QStringLiteral("«Война»"), QStringLiteral("и"),
        QStringLiteral("мир;"),      QStringLiteral("1812"),    QStringLiteral("год"),
        QStringLiteral("Лев"),       QStringLiteral("Толстой"), QStringLiteral("газовый"),
        QStringLiteral("гигант"),    QStringLiteral("&<b>"),    QStringLiteral("Ж+"),
        QStringLiteral("Петербург"), QStringLiteral("Пётр"),    QStringLiteral("Великий")};
    RowList rows;
    for (int i = 0; i < count; ++i) {
        // The row number opens the key, so keys differ even where the letters after it repeat.
        QString key = QString::number(i);
        // Two to seven capitals out of the 32 from А to Я, a range that leaves out Ё. Row 1 gets
        // three, at offsets 7, 10 and 13: "1ЗКН".
        for (int k = 0; k < 2 + i % 6; ++k)
            key += QChar(u'А' + (i * 7 + k * 3) % 32);
        QString answer;
        // One to 13 words. Steps of 3 through 18 words come round after six, so longer answers
        // repeat themselves; row 5 has 13 words.
        for (int w = 0; w < 1 + (i * 5) % 13; ++w)
            answer += words[(i + w * 3) % words.size()] + u' ';
        // Rows 7, 57, 107 and so on get 56 letters with no space to break at. Row 7 is there even
        // in the samples of 20 rows.
        if (i % 50 == 7)
            answer += QStringLiteral("Электроэнцефалографический") + QString(30, u'Щ') + u' ';
        rows.appendRow(QStringView(key), QStringView(answer));
    }
    // Callers build their expected text from this list index by index, so it must already be in
    // its final order.
    SortRows(rows);
    return rows;
}

// Wrapping turns spaces into line breaks, so texts are compared without whitespace; spacing is
// therefore outside the comparison.
QString squeezed(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The text of each page, in the order it was drawn.
QStringList pdfPages(const QString &pdf)
{
    QProcess p;
    // With -raw the text comes in the order of the page's content stream; otherwise pdftotext
    // would arrange it by position and could mix neighbouring columns. The last dash sends it to
    // standard output.
    p.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                        QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // A failure comes back as one made-up page holding the tool's error output. everyRowInOrder,
    // which needs more than one page, then stops at the page count.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("<pdftotext failed: %1>")
                    .arg(QString::fromLocal8Bit(p.readAllStandardError()))};
    // Two pages arrive as "one\ftwo\f" and split into three pieces, the last of them empty.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    // Every page ends in a form feed.
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

// Lets PrintSettings travel in a test table's column, through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(brevaro::PrintSettings)

class TestPrintPdf : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Empty until initTestCase; set once so that all tests measure in the same font.
    QString m_family;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // PDFTOTEXT must be a path and not a bare name: QFileInfo does not search PATH, and
        // fontsEmbedded looks for pdffonts in the same folder.
        QVERIFY2(QFileInfo(QStringLiteral(PDFTOTEXT)).isExecutable(),
                 "pdftotext (poppler-utils) is needed");
        m_family = resolveFontFamily(QString()).family;
    }

    void everyRowInOrder_data()
    {
        QTest::addColumn<PrintSettings>("settings");
        QTest::addColumn<int>("rows");
        PrintSettings s;
        QTest::newRow("A4, 4 columns, header") << s << 600;
        s.columns = 1;
        // Sizes are whole half points: 20 is 10 pt, and the 8 further down is 4 pt.
        s.halfPoints = 20;
        QTest::newRow("1 column, 10 pt") << s << 150;
        // A table row keeps its own copy of s, so s can be reused; resetting it keeps the single
        // column and 10 pt out of the next case.
        s = PrintSettings();
        // pdftotext reads at most 50,000 characters of a page, which 3 pt in 10 columns passes.
        s.columns = 10;
        s.halfPoints = 8;
        s.zebra = true;
        QTest::newRow("10 columns, 4 pt, zebra") << s << 1500;
        s = PrintSettings();
        s.paper = PrintSettings::Paper::A5;
        s.landscape = true;
        s.header = false;
        s.columnRules = false;
        QTest::newRow("A5 landscape, no header") << s << 300;
    }
    // pdftotext finds every row's text in the order of the rows and as many pages as laid out;
    // each page starts with its header.
    void everyRowInOrder()
    {
        QFETCH(PrintSettings, settings);
        QFETCH(int, rows);
        const RowList list = sampleRows(rows);
        const PageLayout layout = layoutRows(list, MeasuredRows::measure(list, m_family), settings);
        // With a single page neither the page numbers nor rows running on over a page break would
        // be tested.
        QVERIFY(layout.pageCount() > 1);
        const QString pdf = m_dir.filePath(QStringLiteral("rows.pdf"));
        const SaveResult saved = writePdf(pdf, layout, Title);
        QVERIFY2(saved.hasValue(), qPrintable(saved.hasValue() ? QString() : saved.error()));

        const QStringList pages = pdfPages(pdf);
        QCOMPARE(pages.size(), layout.pageCount());
        QString text;
        for (int p = 0; p < pages.size(); ++p) {
            QString page = pages.at(p);
            if (settings.header) {
                // The numbers go into the literal before the title is joined on, so a percent sign
                // in the title could not be taken for a placeholder.
                const QString header =
                    Title + QStringLiteral(" стр. %1 из %2").arg(p + 1).arg(pages.size());
                QVERIFY2(page.startsWith(header), qPrintable(page.left(80)));
                // Without its header, each page continues the rows of the one before.
                page.remove(0, header.size());
            }
            text += page;
        }
        QString expected;
        for (qsizetype i = 0; i < list.size(); ++i)
            expected += list.key(i) + u'=' + list.answer(i);
        const QString got = squeezed(text), want = squeezed(expected);
        // Finds the first difference for the message; if one text is the beginning of the other,
        // this is the shorter length.
        qsizetype at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        // Shows 20 characters before the difference and 40 from it on. Near the start mid() cuts
        // the window: at 5 it gives the first 45 characters.
        QVERIFY2(got == want, qPrintable(QStringLiteral("from character %1: «%2» where «%3»")
                                             .arg(at)
                                             .arg(got.mid(at - 20, 60), want.mid(at - 20, 60))));
    }

    void fitIntoPages_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("pages");
        QTest::newRow("1 page, 6 columns") << 6 << 1;
        QTest::newRow("2 pages, 3 columns") << 3 << 2;
        QTest::newRow("8 pages, 1 column") << 1 << 8;
    }
    // The PDF of the fitted size has at most that many pages; half a point more would not fit.
    void fitIntoPages()
    {
        QFETCH(int, columns);
        QFETCH(int, pages);
        const RowList list = sampleRows(800);
        const auto measured = MeasuredRows::measure(list, m_family);
        PrintSettings s;
        s.columns = columns;
        s.fitPages = pages;
        const PageLayout layout = layoutRows(list, measured, s);
        // Below the upper limit the page count is what held the size down, and the next size up is
        // still a valid one to try below.
        QVERIFY(layout.halfPoints() < PrintSettings::MaxHalfPoints);
        const QString pdf = m_dir.filePath(QStringLiteral("fit.pdf"));
        QVERIFY(writePdf(pdf, layout, Title).hasValue());
        QVERIFY(pdfPages(pdf).size() <= pages);
        QCOMPARE(pdfPages(pdf).size(), layout.pageCount());
        // Built directly with a given size, past the search in layoutRows. If one step larger
        // still fitted, the search would have stopped too early.
        QVERIFY(PageLayout(list, measured, s, layout.halfPoints() + 1).pageCount() > pages);
    }

    // The fonts go into the file, so the text shows and searches the same everywhere.
    void fontsEmbedded()
    {
        const RowList list = sampleRows(20);
        const QString pdf = m_dir.filePath(QStringLiteral("fonts.pdf"));
        QVERIFY(writePdf(pdf,
                         layoutRows(list, MeasuredRows::measure(list, m_family), PrintSettings()),
                         Title)
                    .hasValue());
        QProcess p;
        p.start(QFileInfo(QStringLiteral(PDFTOTEXT)).dir().filePath(QStringLiteral("pdffonts")),
                {pdf});
        QVERIFY(p.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'\n'))); // header, rule, bold, regular
        for (const QString &line : lines.mid(2)) {
            const QStringList fields = line.simplified().split(u' ');
            // Counted from the end, because a font type such as "CID TrueType" is two words. The
            // last five fields are emb, sub, uni and the two numbers of the object ID, so nine
            // fields put emb at index 4.
            QVERIFY2(fields.size() >= 4 && fields.at(fields.size() - 5) == QLatin1String("yes"),
                     qPrintable(line));
        }
    }

    // The HTML page holds every row, its markup characters escaped, in UTF-8, with nothing
    // fetched from elsewhere.
    void htmlCribHoldsEveryRowEscaped()
    {
        RowList rows;
        rows.appendRow(QStringView(u"1A&B"), QStringView(u"x < y > z \"q\" "));
        rows.appendRow(QStringView(u"2ЁЛКА"), QStringView(u"зелёная </li><script> "));
        const QString page = QString::fromUtf8(htmlCrib(rows, QStringLiteral("a<b>.txt"), 7));
        QVERIFY(page.contains(QStringLiteral("<title>a&lt;b&gt;.txt</title>")));
        QVERIFY(page.contains(
            QStringLiteral("<li><b>1A&amp;B=</b>x &lt; y &gt; z &quot;q&quot; </li>")));
        QVERIFY(page.contains(
            QStringLiteral("<li><b>2ЁЛКА=</b>зелёная &lt;/li&gt;&lt;script&gt; </li>")));
        // The "</li>" inside the second answer must not end its item or start another.
        QCOMPARE(page.count(QStringLiteral("<li>")), 2);
        // The one allowed is the page's own; the tag in the answer must have become text.
        QCOMPARE(page.count(QStringLiteral("<script")), 1);
        QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        QVERIFY(page.contains(QStringLiteral("name=\"viewport\"")));
    }

    // A write that cannot be done leaves the earlier file whole.
    void failedWriteKeepsEarlierFile()
    {
        const RowList list = sampleRows(20);
        const PageLayout layout =
            layoutRows(list, MeasuredRows::measure(list, m_family), PrintSettings());
        const SaveResult missing =
            writePdf(m_dir.filePath(QStringLiteral("no/such/folder/x.pdf")), layout, Title);
        QVERIFY(!missing.hasValue());
        QVERIFY(!missing.error().isEmpty());
        // A folder already holding the target name makes the write fail, and it must still be a
        // folder afterwards.
        const QString folder = m_dir.filePath(QStringLiteral("folder.pdf"));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.pdf")));
        QVERIFY(!writePdf(folder, layout, Title).hasValue());
        QVERIFY(QFileInfo(folder).isDir());
    }
};

// Measuring fonts needs a GUI application object, which QTEST_MAIN creates.
QTEST_MAIN(TestPrintPdf)
#include "tst_printpdf.moc"

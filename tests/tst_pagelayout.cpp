/*
 * Checks how rows of key and answer are wrapped into lines and placed in columns and pages, and
 * how a font size is chosen for a wanted number of pages. The test rows go through makeRows() into
 * a RowList, which is measured with family(). That measurement then feeds either a PageLayout at a
 * given size, or fitHalfPoints() and layoutRows(), which find the size themselves. Expected places
 * are given in terms of the lines a column holds, worked out at run time, so no test fixes that
 * number.
 */
#include "engine/RowList.h"
#include "print/PageLayout.h"
#include "print/PrintFont.h"

#include <QtTest>

using namespace brevaro;

namespace {

using Rows = QList<std::pair<QString, QString>>;

// A row's place: its index is times * (lines in a column) + plus; a line of -1 is not checked.
struct Place
{
    // With one-line rows, {1, -1} is the last row of the first column and {1, 0} the first row of
    // the second: for 50 lines in a column, rows 49 and 50.
    int times, plus;
    // All three count from 0, as PageLayout::Placement does.
    int page, column, line;
    // Inclusive bounds on the row's line count. They are wide for wrapped rows, whose count
    // depends on the widths of the font, and 1 to 1 for short rows.
    int minLines, maxLines;
};
using PlaceList = QList<Place>;

// Has many spaces, so it can wrap between words.
const QString Long =
    QStringLiteral("Юпитер газовый гигант с бурями и кольцами и множеством спутников, самая "
                   "большая планета Солнечной системы, пятая по счёту от Солнца");
// 66 letters without a space: in a narrow column it can only be broken inside the word.
const QString Huge = QStringLiteral("Электроэнцефалографический") + QString(40, u'Ж');

RowList makeRows(const Rows &rows)
{
    RowList list;
    for (const auto &[key, answer] : rows)
        list.appendRow(QStringView(key), QStringView(answer));
    return list;
}

// Keys are padded to five digits, so number 7 gives "К00007" and the keys stay equally long. The
// layout cases count on each of these rows taking one line, which makes a row's index its line
// number as well.
Rows shortRows(int count, int firstNumber = 0)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("К%1").arg(firstNumber + i, 5, 10, QLatin1Char('0')),
                     QStringLiteral("да ")});
    return rows;
}

// Sizes are in half points: 12 is 6 pt and 72 is 36 pt.
PrintSettings settingsFor(int columns, bool landscape, int halfPoints)
{
    PrintSettings s;
    s.columns = columns;
    s.landscape = landscape;
    s.halfPoints = halfPoints;
    return s;
}

// Rows and the empty list in linesPerColumn() are measured with this one family, so the line count
// used in the expectations belongs to the same font as the layout under test.
QString family()
{
    return resolveFontFamily(QString()).family;
}

// Lines in a column for the settings, whatever the rows.
int linesPerColumn(const PrintSettings &s)
{
    // An empty list will do, as only the geometry is read. The number is copied out before the
    // temporary layout is gone.
    const RowList none;
    return PageLayout(none, MeasuredRows::measure(none, family()), s, s.halfPoints)
        .geometry()
        .linesPerColumn;
}

// Wrapping may drop or move spaces at line ends, so texts are compared without whitespace. Tabs go
// too, as in the answer "нет\tда ".
QString squeezed(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace

// QFETCH and addColumn need these types known to the meta-type system. The aliases also keep the
// comma of std::pair out of the macro arguments.
Q_DECLARE_METATYPE(PlaceList)
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(brevaro::PrintSettings)

class TestPageLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void fitIntoPages_data();
    void fitIntoPages();
    void fitKeepsWordsWhole_data();
    void fitKeepsWordsWhole();
    void emptyListHasOneEmptyPage();
};

// A page count of -1 leaves the number of pages unchecked. Column names and types must match the
// QFETCH lines in layout().
void TestPageLayout::layout_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<PrintSettings>("settings");
    QTest::addColumn<int>("pages");
    QTest::addColumn<PlaceList>("expected");

    {
        const PrintSettings s = settingsFor(4, false, 12);
        auto rows = shortRows(3);
        rows.insert(1, {QStringLiteral("СБПСС"), Long});
        QTest::newRow("one row wider than a column")
            << rows << s << 1
            << PlaceList{{0, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 0, 1, 3, 8}, {0, 3, 0, 0, -1, 1, 1}};
    }
    {
        // Both a key's answer and a key itself are too wide here, so the bold part has to break as
        // well as the regular one.
        const PrintSettings s = settingsFor(10, false, 16);
        QTest::newRow("a word wider than a column")
            << Rows{{QStringLiteral("ЭЭГ"), Huge + u' '}, {Huge, QStringLiteral("ответ ")}} << s
            << 1 << PlaceList{{0, 0, 0, 0, 0, 2, 20}, {0, 1, 0, 0, -1, 2, 20}};
    }
    {
        const PrintSettings s = settingsFor(1, false, 12);
        const int l = linesPerColumn(s);
        QTest::newRow("exactly full column, then the next page")
            << shortRows(l + 1) << s << 2
            << PlaceList{{1, -1, 0, 0, l - 1, 1, 1}, {1, 0, 1, 0, 0, 1, 1}};
    }
    {
        const PrintSettings s = settingsFor(2, false, 12);
        const int l = linesPerColumn(s);
        auto rows = shortRows(l - 1);
        rows.append({QStringLiteral("СБПСС"), Long + u' ' + Long});
        QTest::newRow("a row not fitting below the others moves whole")
            << rows << s << 1 << PlaceList{{1, -1, 0, 1, 0, 2, 12}};
    }
    {
        // The only case where a row is split: it does not fit even a column of its own. It
        // starts at the top of the next column.
        const PrintSettings s = settingsFor(1, false, 72);
        QTest::newRow("a row taller than a whole column runs on")
            << Rows{{QStringLiteral("А"), QStringLiteral("да ")},
                    {QStringLiteral("СБПСС"), (Long + u' ').repeated(12)},
                    {QStringLiteral("Б"), QStringLiteral("нет\tда ")}}
            << s << -1 << PlaceList{{0, 1, 1, 0, 0, 40, 400}};
    }
    {
        const PrintSettings s = settingsFor(3, false, 12);
        const int l = linesPerColumn(s);
        QTest::newRow("last page") << shortRows(6 * l + 3) << s << 3
                                   << PlaceList{{6, 0, 2, 0, 0, 1, 1}, {6, 2, 2, 0, 2, 1, 1}};
    }
    {
        const PrintSettings s = settingsFor(1, false, 12);
        const int l = linesPerColumn(s);
        QTest::newRow("1 column") << shortRows(3 * l) << s << 3
                                  << PlaceList{{1, 5, 1, 0, 5, 1, 1}, {3, -1, 2, 0, l - 1, 1, 1}};
    }
    {
        const PrintSettings s = settingsFor(10, false, 12);
        const int l = linesPerColumn(s);
        QTest::newRow("10 columns") << shortRows(10 * l + 1) << s << 2
                                    << PlaceList{{9, 0, 0, 9, 0, 1, 1}, {10, 0, 1, 0, 0, 1, 1}};
    }
    {
        const PrintSettings s = settingsFor(4, true, 12);
        const int l = linesPerColumn(s);
        // A landscape column must be shorter than a portrait one at the same size. Otherwise the
        // orientation had no effect on the geometry.
        QVERIFY(l < linesPerColumn(settingsFor(4, false, 12)));
        QTest::newRow("landscape")
            << shortRows(4 * l) << s << 1 << PlaceList{{3, 0, 0, 3, 0, 1, 1}};
    }
}

// Checks the places expected, and for every row: its text kept whole and in order, its lines
// inside its column, together and in one column, the first at the column's edge and the others
// indented.
void TestPageLayout::layout()
{
    QFETCH(Rows, rows);
    QFETCH(PrintSettings, settings);
    QFETCH(int, pages);
    QFETCH(PlaceList, expected);

    const RowList list = makeRows(rows);
    const PageLayout layout(list, MeasuredRows::measure(list, family()), settings,
                            settings.halfPoints);
    const PageGeometry &g = layout.geometry();
    const int l = g.linesPerColumn;
    if (pages > 0)
        QCOMPARE(layout.pageCount(), pages);
    if (settings.landscape)
        QVERIFY(g.paper.width() > g.paper.height());

    for (const Place &e : expected) {
        // The multiplier turns into a row index only here, with the line count of the layout being
        // tested.
        const qsizetype row = e.times * l + e.plus;
        const PageLayout::Placement p = layout.placement(row);
        QVERIFY2(p.page == e.page && p.column == e.column && (e.line < 0 || p.line == e.line),
                 qPrintable(QStringLiteral("row %1 at page %2 column %3 line %4")
                                .arg(row)
                                .arg(p.page)
                                .arg(p.column)
                                .arg(p.line)));
        QVERIFY2(p.lineCount >= e.minLines && p.lineCount <= e.maxLines,
                 qPrintable(QString::number(p.lineCount)));
    }

    // One empty string a row, filled as the pages are walked. A row that is never printed stays
    // empty and fails the last comparison, which expects at least "=".
    QStringList text(list.size());
    // These two live across pages, as row order and a row that runs on must be followed over the
    // page break. The column and line counters start afresh on each page.
    qsizetype lastRow = 0;
    int lastLineInRow = 0;
    for (int page = 0; page < layout.pageCount(); ++page) {
        int column = -1, nextLine = 0;
        for (const PageLayout::Line &line : layout.pageLines(page)) {
            QVERIFY(line.row >= lastRow);
            lastRow = line.row;
            if (line.column != column) {
                QVERIFY(line.column > column);
                column = line.column;
                nextLine = 0;
            }
            // Lines must number 0, 1, 2 and so on with no gap, so rows are packed without blank
            // lines between them.
            QCOMPARE(line.line, nextLine++);
            QVERIFY(line.line < l);
            const PageLayout::Placement p = layout.placement(line.row);
            // A row that could fit a column must stand in one: each of its lines has the row's own
            // page and column, and lies lineInRow below its first line. Only taller rows may cross
            // into the next column.
            if (p.lineCount <= l) {
                QCOMPARE(p.page, page);
                QCOMPARE(p.column, line.column);
                QCOMPARE(p.line + line.lineInRow, line.line);
            } else if (line.lineInRow > 0 && line.line == 0) {
                // Run on: the next column starts where the last one ended.
                QCOMPARE(line.lineInRow, lastLineInRow + 1);
            }
            lastLineInRow = line.lineInRow;
            const qreal left = g.columnLeft(line.column);
            // A line with no bold text, such as one that continues an answer, begins at its
            // regular text.
            const qreal start = line.bold.isEmpty() ? line.regularX : line.boldX;
            QCOMPARE(start, line.lineInRow == 0 ? left : left + g.indent);
            // The small allowance absorbs rounding in the summed widths.
            QVERIFY(line.right <= left + g.columnWidth + 1e-3);
            text[line.row] += line.bold + line.regular;
        }
    }
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(squeezed(text[i]), squeezed(list.key(i) + u'=' + list.answer(i)));
}

void TestPageLayout::fitIntoPages_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("pages");
    QTest::newRow("4 columns on 1 page") << 4 << 1;
    QTest::newRow("4 columns on 3 pages") << 4 << 3;
    QTest::newRow("1 column on 2 pages") << 1 << 2;
    QTest::newRow("10 columns on 1 page") << 10 << 1;
}

// The size found fits, half a point more does not.
void TestPageLayout::fitIntoPages()
{
    QFETCH(int, columns);
    QFETCH(int, pages);
    // Every seventh row gets the long answer, 36 of the 250, so the size affects both the height
    // of the lines and how many of them wrap.
    auto rows = shortRows(250);
    for (int i = 0; i < 250; i += 7)
        rows[i].second = Long;
    const RowList list = makeRows(rows);
    const auto measured = MeasuredRows::measure(list, family());
    PrintSettings s = settingsFor(columns, false, 12);
    s.fitPages = pages;
    const int half = fitHalfPoints(list, measured, s, pages);
    // Strictly inside the limits, so that half + 1 is still a permitted size and the pages, not
    // the limits, stopped the search.
    QVERIFY(half > PrintSettings::MinHalfPoints && half < PrintSettings::MaxHalfPoints);
    QVERIFY(PageLayout(list, measured, s, half).pageCount() <= pages);
    QVERIFY(PageLayout(list, measured, s, half + 1).pageCount() > pages);
    // layoutRows() must reach the same size through s.fitPages, so for these rows keeping words
    // whole does not reduce it further.
    const PageLayout fitted = layoutRows(list, measured, s);
    QCOMPARE(fitted.halfPoints(), half);
}

void TestPageLayout::fitKeepsWordsWhole_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("wordsWhole"); // some size that fits keeps every word whole
    // Few short rows leave room to spare on the page, so the width of the longest word can limit
    // the size before the page count does.
    const Rows three = {{QStringLiteral("1КГ"), QStringLiteral("Москва")},
                        {QStringLiteral("2КП"), QStringLiteral("Николаевич")},
                        {QStringLiteral("3ЧТ"), QStringLiteral("восемь планет")}};
    QTest::newRow("three rows, 8 columns, landscape, 1 page") << three << 8 << true << 1 << true;
    QTest::newRow("three rows, 4 columns, 1 page") << three << 4 << false << 1 << true;
    QTest::newRow("three rows, 1 column, 1 page") << three << 1 << false << 1 << true;
    Rows many = shortRows(250);
    for (int i = 0; i < 250; i += 7)
        many[i].second = Long;
    QTest::newRow("many rows, 4 columns, 1 page: the pages decide")
        << many << 4 << false << 1 << true;
    QTest::newRow("a word wider than a column even at 3 pt")
        << Rows{{QStringLiteral("1"), Huge + Huge}} << 10 << false << 1 << false;
}

// The size found is the largest that fits and keeps the words whole: half a point more breaks a
// word or needs another page. Where no size keeps them whole, the largest that fits.
void TestPageLayout::fitKeepsWordsWhole()
{
    QFETCH(Rows, rows);
    QFETCH(int, columns);
    QFETCH(bool, landscape);
    QFETCH(int, pages);
    QFETCH(bool, wordsWhole);
    const RowList list = makeRows(rows);
    const auto measured = MeasuredRows::measure(list, family());
    PrintSettings s = settingsFor(columns, landscape, 12);
    s.fitPages = pages;
    const PageLayout fitted = layoutRows(list, measured, s);
    const int half = fitted.halfPoints();
    QVERIFY(fitted.pageCount() <= pages);
    // The flag and the note for the user must agree: the note is empty exactly when no word is
    // broken.
    QCOMPARE(fitted.breaksWords(), !wordsWhole);
    QCOMPARE(brokenWordsNote(fitted).isEmpty(), wordsWhole);
    // At the largest permitted size there is nothing bigger to compare with.
    if (half < PrintSettings::MaxHalfPoints) {
        const PageLayout larger(list, measured, s, half + 1);
        // Where words cannot be kept whole, broken words are no excuse for a smaller size, and
        // only the page count may stop it.
        QVERIFY(larger.pageCount() > pages || (wordsWhole && larger.breaksWords()));
    }
    // What is printed is whole keys and words where the layout says so.
    if (!wordsWhole)
        return;
    // Page 0 is all there is, as each case asks for one page.
    for (const PageLayout::Line &line : fitted.pageLines(0)) {
        const auto &[key, answer] = rows.at(line.row);
        QVERIFY2(line.bold.isEmpty() || line.bold == key + u'=', qPrintable(line.bold));
        // A piece such as "Никола" is not among the words of the answer, so a word cut at a line
        // end is found here even if breaksWords() missed it.
        const QStringList words = answer.split(u' ', Qt::SkipEmptyParts);
        for (const QString &word : line.regular.split(u' ', Qt::SkipEmptyParts))
            QVERIFY2(words.contains(word), qPrintable(word));
    }
}

// Code that shows or prints page 0 can count on it being there, even with no rows: the page exists
// and has no lines.
void TestPageLayout::emptyListHasOneEmptyPage()
{
    const RowList none;
    const PageLayout layout(none, MeasuredRows::measure(none, family()), PrintSettings(), 12);
    QCOMPARE(layout.pageCount(), 1);
    QVERIFY(layout.pageLines(0).empty());
}

QTEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"

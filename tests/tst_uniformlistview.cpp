// The list of rows of one height: shown at once however many rows, and moved through by keys,
// mouse and scrollTo like any list.

#include "ui/UniformListView.h"

#include <QAbstractListModel>
#include <QScrollBar>
#include <QTest>

using namespace brevaro;

namespace {

// Rows that exist only when asked for.
class NumberModel : public QAbstractListModel
{
public:
    explicit NumberModel(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list must give no children under a valid parent, so the count is reported for the
        // invisible root alone.
        return parent.isValid() ? 0 : m_rows;
    }
    // The text is made from the row number on each call and nothing is stored, so a model of
    // millions of rows takes no more memory than one of ten.
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("строка %1").arg(index.row()))
                                       : QVariant();
    }
    void setRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // The last index announced is inclusive: with 20'000'000 rows, adding 5 announces 20'000'000
    // to 20'000'004. The count must change between the begin and end calls, as attached views read
    // it when the end call signals them. rows must be at least 1.
    void appendRows(int rows)
    {
        beginInsertRows({}, m_rows, m_rows + rows - 1);
        m_rows += rows;
        endInsertRows();
    }
    void removeFirstRows(int rows)
    {
        beginRemoveRows({}, 0, rows - 1);
        m_rows -= rows;
        endRemoveRows();
    }

private:
    int m_rows;
};

// A model and its view, already exposed and laid out when the constructor ends, so tests can read
// geometry at once. The model is declared before the view and is therefore destroyed after it.
struct Shown
{
    explicit Shown(int rows) : model(rows)
    {
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
    }
    // The highest row that can stand at the top with the view still full: 1000 rows with 10 on
    // view give 990. It would go negative for a list shorter than the view.
    int lastFirstRow() const { return model.rowCount() - view.visibleRows(); }
    NumberModel model;
    UniformListView view;
};

} // namespace

class TestUniformListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void millionsOfRowsAtOnce();
    void keys_data();
    void keys();
    void mouseSelection();
    void scrollTo_data();
    void scrollTo();
};

void TestUniformListView::millionsOfRowsAtOnce()
{
    Shown s(10);
    s.model.setRows(20'000'000);
    // One pass of events lays the list out: its scroll range reaches the last row.
    QCoreApplication::processEvents();
    QScrollBar *bar = s.view.verticalScrollBar();
    QCOMPARE(bar->maximum(), s.lastFirstRow());
    // Maximum plus page step equals the row count, so the bar counts in rows, not pixels, and a
    // page step is the number of rows on view.
    QCOMPARE(bar->maximum() + bar->pageStep(), 20'000'000);

    // Rows added or taken away later count as well.
    s.model.appendRows(5);
    QCoreApplication::processEvents();
    QCOMPARE(bar->maximum() + bar->pageStep(), 20'000'005);
    s.model.removeFirstRows(10'000'000);
    QCoreApplication::processEvents();
    QCOMPARE(bar->maximum() + bar->pageStep(), 10'000'005);
    // Two thousand million rows: far more pixels than an int holds, still in their places.
    s.model.setRows(2'000'000'000);
    QCoreApplication::processEvents();
    // The row number still fits an int, whose limit is 2'147'483'647, but multiplied by a row
    // height of even 2 pixels it does not. An overflowed position could wrap to a negative one,
    // which the next check would catch.
    const QModelIndex last = s.model.index(1'999'999'999);
    QVERIFY(s.view.visualRect(last).top() > s.view.viewport()->height());
    s.view.scrollTo(last, QAbstractItemView::PositionAtBottom);
    QCOMPARE(s.view.indexAt(s.view.visualRect(last).center()), last);
    QVERIFY(s.view.visualRect(s.model.index(0)).bottom() < 0);

    s.model.setRows(0);
    QCoreApplication::processEvents();
    // With no rows the range must stop at 0 and not become minus the number of rows on view.
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(!s.view.indexAt(QPoint(5, 5)).isValid());
}

void TestUniformListView::keys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to"); // -1: the last row; -2: a page down

    QTest::newRow("down") << 5 << int(Qt::Key_Down) << 6;
    QTest::newRow("up at the first row stays") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("down at the last row stays") << -1 << int(Qt::Key_Down) << -1;
    QTest::newRow("end") << 3 << int(Qt::Key_End) << -1;
    QTest::newRow("home") << 4000 << int(Qt::Key_Home) << 0;
    QTest::newRow("page down: the rows on view") << 0 << int(Qt::Key_PageDown) << -2;
}

void TestUniformListView::keys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Shown s(5000);
    // The data rows hold -1 and -2 as marks because the page size is known only once a view is
    // shown. A page down from row 0 lands on the row whose number equals visibleRows().
    const auto row = [&](int r) { return r == -1 ? 4999 : r == -2 ? s.view.visibleRows() : r; };
    s.view.setFocus();
    s.view.setCurrentIndex(s.model.index(row(from)));
    QTest::keyClick(&s.view, Qt::Key(key));
    QCOMPARE(s.view.currentIndex().row(), row(to));
    // The current row is on view, whole.
    const QRect shown = s.view.visualRect(s.view.currentIndex());
    QVERIFY(s.view.viewport()->rect().contains(shown.center()));
    // QRect::bottom() is the last pixel inside the rectangle, so in a viewport 200 high a whole
    // row may end at 199 at most.
    QVERIFY(shown.bottom() < s.view.viewport()->height());
}

void TestUniformListView::mouseSelection()
{
    Shown s(1000);
    s.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    s.view.verticalScrollBar()->setValue(100);
    // Rectangles are in viewport coordinates and shift with scrolling, so this is taken after the
    // bar has moved.
    const QRect second = s.view.visualRect(s.model.index(102));
    QCOMPARE(s.view.indexAt(second.center()).row(), 102);
    QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, second.center());
    const QRect fifth = s.view.visualRect(s.model.index(105));
    // The plain click on 102 set the anchor; Shift extends from it to 105, which makes four rows,
    // both ends included.
    QTest::mouseClick(s.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, fifth.center());
    QModelIndexList rows = s.view.selectionModel()->selectedRows();
    // selectedRows() promises no order, so the indexes are sorted before the first and last are
    // compared.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first().row(), 102);
    QCOMPARE(rows.last().row(), 105);
    // Rows below the last one are nothing.
    Shown few(2);
    QVERIFY(!few.view.indexAt(QPoint(5, few.view.viewport()->height() - 2)).isValid());
}

void TestUniformListView::scrollTo_data()
{
    QTest::addColumn<int>("first"); // first row on view before
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("hint");
    QTest::addColumn<QString>("expected"); // "top", "bottom", "center" or "same"

    QTest::newRow("visible: stays")
        << 100 << 101 << int(QAbstractItemView::EnsureVisible) << "same";
    QTest::newRow("above: to the top")
        << 100 << 40 << int(QAbstractItemView::EnsureVisible) << "top";
    QTest::newRow("below: to the bottom")
        << 100 << 900 << int(QAbstractItemView::EnsureVisible) << "bottom";
    QTest::newRow("at the center")
        << 0 << 500 << int(QAbstractItemView::PositionAtCenter) << "center";
    QTest::newRow("at the top") << 0 << 500 << int(QAbstractItemView::PositionAtTop) << "top";
}

void TestUniformListView::scrollTo()
{
    QFETCH(int, first);
    QFETCH(int, row);
    QFETCH(int, hint);
    QFETCH(QString, expected);
    Shown s(1000);
    QScrollBar *bar = s.view.verticalScrollBar();
    bar->setValue(first);
    s.view.scrollTo(s.model.index(row), QAbstractItemView::ScrollHint(hint));
    const int rows = s.view.visibleRows();
    // The bar's value is the row at the top. With 10 rows on view, row 900 at the bottom gives 900
    // - 10 + 1 = 891, and row 500 at the center gives 500 - 5 = 495.
    const int want = expected == "same"     ? first
                     : expected == "top"    ? row
                     : expected == "bottom" ? row - rows + 1
                                            : row - rows / 2;
    QCOMPARE(bar->value(), want);
    QVERIFY(s.view.viewport()->rect().contains(s.view.visualRect(s.model.index(row)).center()));
}

QTEST_MAIN(TestUniformListView)
#include "tst_uniformlistview.moc"

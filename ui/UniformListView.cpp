/*
 * Shows a model as rows of one height and works out positions by arithmetic instead of keeping a
 * layout. updateGeometries() takes the row size from the first row's delegate and sets both scroll
 * bars; the vertical bar's value is then the number of the top row. Painting, hit testing,
 * scrolling and selection go by that number and the row size, so they rely on a height of at least
 * one pixel and on a scroll range that follows the row count.
 */
#include "ui/UniformListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace brevaro {

UniformListView::UniformListView(QWidget *parent) : QAbstractItemView(parent)
{
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
}

int UniformListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformListView::firstRow() const
{
    return verticalScrollBar()->value();
}

int UniformListView::visibleRows() const
{
    // A row cut off at the bottom is not counted: a viewport 105 pixels high with rows of 20 gives
    // 5. The floor of 1 keeps page steps moving when the viewport is lower than a row.
    return std::max(1, viewport()->height() / m_item.height());
}

int UniformListView::rowAtY(int y) const
{
    // Rounded down, also above the viewport.
    const int h = m_item.height();
    // C++ division rounds towards zero, so negative heights are rounded by hand. With row 10 on
    // top and rows of 20 pixels, y = 45 gives 12, y = -1 and y = -20 give 9, and y = -21 gives 8.
    return firstRow() + (y >= 0 ? y / h : -((-y + h - 1) / h));
}

QRect UniformListView::rowRect(int row) const
{
    // A row far from the view may lie more pixels away than an int holds.
    const qint64 y = qint64(row - firstRow()) * m_item.height();
    // Half the int range leaves room for QRect to add the row's height to y without overflowing.
    const qint64 limit = std::numeric_limits<int>::max() / 2;
    return QRect(-horizontalOffset(), int(std::clamp(y, -limit, limit)),
                 std::max(m_item.width(), viewport()->width()), m_item.height());
}

QModelIndex UniformListView::indexOfRow(int row) const
{
    // A row outside the model gives an invalid index, so indexAt() can pass on what rowAtY()
    // returns unclamped.
    return model() && row >= 0 && row < rowCount() ? model()->index(row, 0, rootIndex())
                                                   : QModelIndex();
}

QRect UniformListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    return rowRect(index.row());
}

void UniformListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    // With rows 10 to 14 on view, EnsureVisible for row 17 makes 13 the top row, so 17 is the last
    // one shown; a row already on view moves nothing. Targets before the start or past the end are
    // cut to the bar's range by setValue().
    const int row = index.row(), first = firstRow(), rows = visibleRows();
    int top = first;
    switch (hint) {
    case EnsureVisible:
        if (row < first)
            top = row;
        else if (row >= first + rows)
            top = row - rows + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - rows + 1;
        break;
    case PositionAtCenter:
        top = row - rows / 2;
        break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex UniformListView::indexAt(const QPoint &point) const
{
    if (point.y() < 0 || point.x() < 0 || point.y() >= viewport()->height())
        return {};
    return indexOfRow(rowAtY(point.y()));
}

QModelIndex UniformListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    if (row < 0)
        return indexOfRow(0);
    int next = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - visibleRows();
        break;
    case MovePageDown:
        next = row + visibleRows();
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MoveLeft:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    }
    return indexOfRow(std::clamp(next, 0, rows - 1));
}

void UniformListView::keyboardSearch(const QString &search)
{
    if (!search.isEmpty() && search.front().isPrint())
        Q_EMIT textTyped(search);
}

int UniformListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int UniformListView::verticalOffset() const
{
    // Far down a list of many millions of rows, more pixels than an int holds.
    return int(
        std::min<qint64>(qint64(firstRow()) * m_item.height(), std::numeric_limits<int>::max()));
}

bool UniformListView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void UniformListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const int rows = rowCount();
    if (!selectionModel() || rows == 0)
        return;
    const QRect r = rect.normalized();
    // Both ends are clamped, so a drag past the last row still selects up to it. The two ends make
    // one range, however many rows lie between.
    const int top = std::clamp(rowAtY(r.top()), 0, rows - 1);
    const int bottom = std::clamp(rowAtY(r.bottom()), 0, rows - 1);
    selectionModel()->select(QItemSelection(indexOfRow(top), indexOfRow(bottom)), command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection &selection) const
{
    // Only the rows on view matter; a selection of a million rows is one range.
    const int first = firstRow(), last = first + visibleRows();
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex())
            continue;
        // A selection of rows 0 to 999999, with row 500 on top and 20 whole rows on view, is cut
        // to 500 to 520; the extra row may be one cut off at the bottom edge.
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += rowRect(top).united(rowRect(bottom));
    }
    return region;
}

void UniformListView::updateGeometries()
{
    const int rows = rowCount();
    // Measured before the scroll bars are set, since visibleRows() divides by this height. An
    // empty list keeps the last size, and the lower bound of 1 keeps the divisions here and in
    // rowAtY() from dividing by zero.
    if (rows > 0 && itemDelegateForIndex(indexOfRow(0))) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QSize size = itemDelegateForIndex(indexOfRow(0))->sizeHint(option, indexOfRow(0));
        m_item = QSize(std::max(0, size.width()), std::max(1, size.height()));
    }
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(visibleRows());
    // The range ends at the last top row, not the last row: 100 rows with 10 on view give 0 to 90.
    vertical->setRange(0, std::max(0, rows - visibleRows()));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, rows > 0 ? std::max(0, m_item.width() - viewport()->width()) : 0);
    QAbstractItemView::updateGeometries();
}

void UniformListView::paintEvent(QPaintEvent *event)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const QModelIndex current = currentIndex();
    const QItemSelectionModel *selection = selectionModel();
    const QRect dirty = event->rect();
    const int first = std::max(0, rowAtY(dirty.top()));
    const int last = std::min(rows - 1, rowAtY(dirty.bottom()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = rowRect(row);
        // Set back for each row, or the flags of a selected row would carry over to the next.
        option.state = base;
        if (selection && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (QAbstractItemDelegate *delegate = itemDelegateForIndex(index))
            delegate->paint(&painter, option, index);
    }
}

void UniformListView::scrollContentsBy(int, int)
{
    // The vertical bar counts rows, not pixels: the rows on view are painted afresh.
    viewport()->update();
}

void UniformListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Laid out again once they are gone; inserted rows are seen to by the base.
    scheduleDelayedItemsLayout();
}

} // namespace brevaro

#pragma once

#include <QAbstractItemView>

namespace brevaro {

// A list whose rows all take the size the delegate gives the first row. It keeps nothing per
// row, so a model of millions of rows is shown at once: a QListView lays every row out before it
// knows its scroll range, which holds up the window for a tenth of a second and more. The
// vertical scroll bar counts rows, the horizontal one pixels.
class UniformListView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit UniformListView(QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    // Rows that fit the viewport whole; at least one.
    int visibleRows() const;
    // Text typed into the list is handed on (textTyped) instead of being looked for row by
    // row, which takes seconds in a list of millions of rows.
    void keyboardSearch(const QString &search) override;

Q_SIGNALS:
    void textTyped(const QString &text);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

protected Q_SLOTS:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    int rowCount() const;
    int firstRow() const;
    // The row under a viewport height; rows above the first and below the last included.
    int rowAtY(int y) const;
    QRect rowRect(int row) const;
    QModelIndex indexOfRow(int row) const;

    QSize m_item{0, 1}; // every row's size, from the delegate
};

} // namespace brevaro

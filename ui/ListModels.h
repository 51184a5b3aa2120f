#pragma once

#include "engine/RowList.h"
#include "engine/TestText.h"
#include "text/LineIndex.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

namespace brevaro {

// Roles of both models besides the display text: the whole line (for copying), and on any
// index the number of the longest line, whose width the lists take for all of them.
enum ListRole
{
    WholeTextRole = Qt::UserRole,
    LongestRowRole,
};

// Lays out every item of a uniform list as wide as its longest line, so that the list scrolls
// sideways as far as that line reaches.
class LongestRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The tool-tip with the whole line, only for a line the list does not show whole.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

// The lines of a loaded test file. Only the file's text and where each line starts are kept;
// a line is decoded when a view asks for it, so a file of millions of lines loads quickly.
class TextLineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setText(TestText text);
    // index: LineIndex::of the text, made on any thread.
    void setText(TestText text, LineIndex index);
    void clear();
    const TestText &text() const { return m_text; }
    qsizetype lineCount() const { return m_lineCount; }
    // Line i, cut after maxBytes of the file; -1: all of it.
    QString line(qsizetype i, qsizetype maxBytes = ShownBytes) const;
    // The line that takes the most bytes, -1 when there is none.
    qsizetype longestLine() const { return m_longest; }

    // Enough of a line to fill any list width; the rest of a very long line is not shown.
    static constexpr qsizetype ShownBytes = 4096;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    TestText m_text;
    LineIndex m_lines;
    qsizetype m_lineCount = 0;
    qsizetype m_longest = -1;
};

// The converted rows.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(RowList rows);
    void clear();
    const RowList &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    RowList m_rows;
    qsizetype m_longest = -1;
};

} // namespace brevaro

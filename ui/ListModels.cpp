/*
 * Feeds list views with the lines of a loaded text and with converted rows, and sizes those lines
 * through a shared delegate. Both models work out their longest line when filled and give its
 * number under LongestRowRole; LongestRowDelegate then measures that one line in place of the row
 * asked about. TextLineModel finds and decodes a line at each request, so its text and line index
 * must belong together. Every change of content runs inside a model reset, because views must drop
 * the indexes they hold.
 */
#include "ui/ListModels.h"

#include "text/TestCursor.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>
#include <climits>

namespace brevaro {

namespace {

// Views count rows in int, so rows past INT_MAX are left out instead of wrapping to a negative
// count.
int visibleCount(qsizetype n)
{
    return int(std::min<qsizetype>(n, INT_MAX));
}

// A tool-tip that wraps instead of running off the screen.
QString wrappedTip(const QString &line)
{
    if (line.trimmed().isEmpty())
        return {};
    // Escaping keeps "<" or "&" in a test from being read as markup, and pre-wrap keeps its runs
    // of spaces.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + line.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

void TextLineModel::setText(TestText text)
{
    // The index is made before the call because the order in which arguments are evaluated is not
    // fixed: inside the call it could read a text already moved from.
    LineIndex index = LineIndex::of(text.internal());
    setText(std::move(text), std::move(index));
}

void TextLineModel::setText(TestText text, LineIndex index)
{
    beginResetModel();
    m_text = std::move(text);
    m_lines = std::move(index);
    m_lineCount = m_lines.lineCount();
    m_longest = m_lines.longestLine();
    endResetModel();
}

void TextLineModel::clear()
{
    beginResetModel();
    m_text = TestText();
    m_lines = LineIndex();
    m_lineCount = 0;
    m_longest = -1;
    endResetModel();
}

QString TextLineModel::line(qsizetype i, qsizetype maxBytes) const
{
    if (i < 0 || i >= m_lineCount)
        return {};
    const QByteArrayView all = m_text.internal();
    const qsizetype begin = m_lines.start(all, i);
    const TextLine line = LineCursor::lineAt(all, begin, m_lines.nextStart(all, begin));
    // The limit counts bytes, not characters: with the default, a line of 10000 bytes is decoded
    // only up to its 4096th.
    const qsizetype length =
        maxBytes < 0 ? line.end - line.begin : std::min(line.end - line.begin, maxBytes);
    const QByteArrayView raw = all.sliced(line.begin, length);
    if (line.loneCr)
        return m_text.encoding().decodeToString(LineCursor::cleaned(raw));
    return m_text.encoding().decodeToString(raw);
}

int TextLineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : visibleCount(m_lineCount);
}

QVariant TextLineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return line(index.row());
    case Qt::ToolTipRole:
        return wrappedTip(line(index.row()));
    case WholeTextRole:
        return line(index.row(), -1);
    case LongestRowRole:
        return m_longest;
    default:
        return {};
    }
}

void RowListModel::setRows(RowList rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_longest = -1;
    qsizetype most = -1;
    // Starting from -1 lets a list of empty rows still name row 0, and only a strictly longer row
    // replaces the last find: sizes 3, 7, 7 give row 1.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.bytes(i).size() > most) {
            most = m_rows.bytes(i).size();
            m_longest = i;
        }
    }
    endResetModel();
}

void RowListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_longest = -1;
    endResetModel();
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : visibleCount(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case WholeTextRole:
        return m_rows.text(index.row());
    case Qt::ToolTipRole:
        return wrappedTip(m_rows.text(index.row()));
    case LongestRowRole:
        return m_longest;
    default:
        return {};
    }
}

QSize LongestRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // A model that gives no longest row, or -1, has each row measured by itself.
    const QVariant longest = index.data(LongestRowRole);
    if (longest.isValid() && longest.toLongLong() >= 0 && longest.toLongLong() < INT_MAX)
        return QStyledItemDelegate::sizeHint(
            option, index.model()->index(int(longest.toLongLong()), index.column()));
    return QStyledItemDelegate::sizeHint(option, index);
}

bool LongestRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && view) {
        const int textWidth =
            option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        // Some room for the item's margins.
        const int right =
            option.rect.left() + textWidth + 2 * option.fontMetrics.averageCharWidth();
        // A negative left edge means the list is scrolled sideways and the line's beginning is
        // hidden. With left 0, a text of 180 pixels and an average character of 6, right is 192,
        // so a viewport of 200 shows the line whole and the tip is hidden.
        if (option.rect.left() >= 0 && right <= view->viewport()->width()) {
            QToolTip::hideText();
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace brevaro

#include "ui/ListModels.h"

#include "common/Parallel.h"
#include "conversion/TestCursor.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>
#include <climits>

namespace brevaro {

namespace {

int visibleCount(qsizetype n)
{
    return int(std::min<qsizetype>(n, INT_MAX));
}

// A tool-tip that wraps instead of running off the screen.
QString wrappedTip(const QString &line)
{
    if (line.trimmed().isEmpty())
        return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + line.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

namespace {

// Where each line of part starts, shifted by offset.
std::vector<qsizetype> lineStartsOf(QByteArrayView part, qsizetype offset)
{
    std::vector<qsizetype> starts;
    starts.reserve(size_t(part.count('\n') + 1));
    LineCursor cursor(part);
    TextLine line;
    while (cursor.next(line))
        starts.push_back(offset + line.begin);
    return starts;
}

// Below this, a second thread costs more than it saves.
constexpr qsizetype ParallelIndexMinimum = 8 * 1024 * 1024;

} // namespace

std::vector<qsizetype> TextLineModel::lineStarts(const TestText &text)
{
    const QByteArrayView all = text.internal();
    std::vector<qsizetype> starts;
    // The second half starts after the first line end past the middle.
    const qsizetype lf =
        all.size() >= ParallelIndexMinimum ? all.indexOf('\n', all.size() / 2) : -1;
    if (lf < 0 || lf + 1 >= all.size()) {
        starts = lineStartsOf(all, 0);
    } else {
        std::vector<qsizetype> second;
        inParallel([&] { second = lineStartsOf(all.sliced(lf + 1), lf + 1); },
                   [&] { starts = lineStartsOf(all.first(lf + 1), 0); });
        starts.insert(starts.end(), second.begin(), second.end());
    }
    starts.push_back(all.size());
    return starts;
}

void TextLineModel::setText(TestText text)
{
    std::vector<qsizetype> starts = lineStarts(text);
    setText(std::move(text), std::move(starts));
}

void TextLineModel::setText(TestText text, std::vector<qsizetype> starts)
{
    Q_ASSERT(!starts.empty());
    beginResetModel();
    m_text = std::move(text);
    m_starts = std::move(starts);
    m_lineCount = qsizetype(m_starts.size()) - 1;
    m_longest = -1;
    qsizetype most = -1;
    for (qsizetype i = 0; i < m_lineCount; ++i) {
        const qsizetype bytes = m_starts[size_t(i) + 1] - m_starts[size_t(i)];
        if (bytes > most) {
            most = bytes;
            m_longest = i;
        }
    }
    endResetModel();
}

void TextLineModel::clear()
{
    beginResetModel();
    m_text = TestText();
    m_starts.clear();
    m_lineCount = 0;
    m_longest = -1;
    endResetModel();
}

QString TextLineModel::line(qsizetype i, qsizetype maxBytes) const
{
    if (i < 0 || i >= m_lineCount)
        return {};
    const QByteArrayView all = m_text.internal();
    const TextLine line = LineCursor::lineAt(all, m_starts[size_t(i)], m_starts[size_t(i) + 1]);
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
        if (option.rect.left() >= 0 && right <= view->viewport()->width()) {
            QToolTip::hideText();
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace brevaro

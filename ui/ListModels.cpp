#include "ui/ListModels.h"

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

std::vector<qsizetype> TextLineModel::lineStarts(const TestText &text)
{
    const QByteArrayView all(text.internal());
    std::vector<qsizetype> starts;
    starts.reserve(size_t(std::count(all.begin(), all.end(), '\n') + 2));
    LineCursor cursor(all);
    qsizetype begin = 0, end = 0;
    bool loneCr = false;
    while (cursor.next(begin, end, loneCr))
        starts.push_back(begin);
    starts.push_back(cursor.position());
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
    const QByteArray &all = m_text.internal();
    qsizetype begin = m_starts[size_t(i)];
    qsizetype end = m_starts[size_t(i) + 1];
    if (end > begin && all.at(end - 1) == '\n') {
        --end;
        if (end > begin && all.at(end - 1) == '\r')
            --end;
    }
    const qsizetype length = maxBytes < 0 ? end - begin : std::min(end - begin, maxBytes);
    QByteArrayView raw(all.constData() + begin, length);
    if (raw.contains('\r'))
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

} // namespace brevaro

#include "ui/ListModels.h"

#include <algorithm>
#include <climits>

namespace brevaro {

namespace {

// Enough of a line to fill any list width; the rest of a very long line is not shown.
constexpr qsizetype ShownBytes = 4096;

int visibleCount(qsizetype n)
{
    return int(std::min<qsizetype>(n, INT_MAX));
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
    endResetModel();
}

void TextLineModel::clear()
{
    beginResetModel();
    m_text = TestText();
    m_starts.clear();
    m_lineCount = 0;
    endResetModel();
}

QString TextLineModel::line(qsizetype i) const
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
    QByteArrayView raw(all.constData() + begin, std::min(end - begin, ShownBytes));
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
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return line(index.row());
}

void RowListModel::setRows(RowList rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void RowListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : visibleCount(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return m_rows.text(index.row());
}

} // namespace brevaro

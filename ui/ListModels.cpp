#include "ui/ListModels.h"

#include "conversion/TestCursor.h"

#include <algorithm>
#include <climits>
#include <thread>

namespace brevaro {

namespace {

// Enough of a line to fill any list width; the rest of a very long line is not shown.
constexpr qsizetype ShownBytes = 4096;

int visibleCount(qsizetype n)
{
    return int(std::min<qsizetype>(n, INT_MAX));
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
        std::thread worker([&] { second = lineStartsOf(all.sliced(lf + 1), lf + 1); });
        starts = lineStartsOf(all.first(lf + 1), 0);
        worker.join();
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
    const QByteArrayView all = m_text.internal();
    const TextLine line = LineCursor::lineAt(all, m_starts[size_t(i)], m_starts[size_t(i) + 1]);
    const QByteArrayView raw = all.sliced(line.begin, std::min(line.end - line.begin, ShownBytes));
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

#include "ui/MatchListModel.h"

#include "ui/ListModels.h"

#include <algorithm>
#include <climits>

namespace brevaro {

void MatchListModel::setRows(QAbstractItemModel *source, std::vector<qsizetype> rows)
{
    beginResetModel();
    m_source = source;
    m_rows = std::move(rows);
    endResetModel();
}

qsizetype MatchListModel::sourceRow(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)] : -1;
}

int MatchListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : int(std::min<size_t>(m_rows.size(), INT_MAX));
}

QVariant MatchListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    // The longest row of the source may not be here; each row is measured as it is.
    if (role == LongestRowRole)
        return {};
    const qsizetype row = sourceRow(index.row());
    if (row < 0 || row > INT_MAX)
        return {};
    return m_source->index(int(row), 0).data(role);
}

} // namespace brevaro

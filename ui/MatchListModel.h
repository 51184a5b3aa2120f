#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <vector>

namespace brevaro {

// Only some rows of another list model, in its order: what a search found, when a list shows
// its matches alone. Every role comes from the source row.
class MatchListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit MatchListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // rows: ascending rows of source.
    void setRows(QAbstractItemModel *source, std::vector<qsizetype> rows);
    QAbstractItemModel *source() const { return m_source; }
    // The source row behind a row of this model (-1 past its rows).
    qsizetype sourceRow(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QPointer<QAbstractItemModel> m_source;
    std::vector<qsizetype> m_rows;
};

} // namespace brevaro

#pragma once

#include "ui/ListModels.h"

#include <QList>
#include <QString>
#include <utility>

namespace brevaro {

// Paints the list's lines with what a search found marked: every place that holds the folded
// query (lower case, "ё" as "е", Latin lookalikes as Cyrillic letters).
class MatchDelegate : public LongestRowDelegate
{
    Q_OBJECT

public:
    using LongestRowDelegate::LongestRowDelegate;

    // Empty: nothing is marked. inKey: only where the query lies wholly in the row's key, before
    // its first "=" (a search by question looks nowhere else).
    void setQuery(const QString &query, bool inKey = false);
    // The places of text marked, as (start, length).
    QList<std::pair<qsizetype, qsizetype>> marked(const QString &text) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QString m_folded;
    bool m_inKey = false;
};

} // namespace brevaro

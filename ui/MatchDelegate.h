#pragma once

#include "ui/ListModels.h"

#include <QString>

namespace brevaro {

// Paints the list's lines with what a search found marked: every place that holds the folded
// query (lower case, "ё" as "е", Latin lookalikes as Cyrillic letters).
class MatchDelegate : public LongestRowDelegate
{
    Q_OBJECT

public:
    using LongestRowDelegate::LongestRowDelegate;

    // Empty: nothing is marked.
    void setQuery(const QString &query);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QString m_folded;
};

} // namespace brevaro

/*
 * Paints list rows with the places that match a query highlighted. setQuery keeps the query
 * folded, marked folds each text the same way and looks for it there, and paint colours the places
 * found. setQuery does not ask a view to repaint; that is left to its caller.
 */
#include "ui/MatchDelegate.h"

#include "search/RowSearch.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace brevaro {

void MatchDelegate::setQuery(const QString &query, bool inKey)
{
    m_folded = foldForSearch(query);
    m_inKey = inKey;
}

QList<std::pair<qsizetype, qsizetype>> MatchDelegate::marked(const QString &text) const
{
    QList<std::pair<qsizetype, qsizetype>> places;
    if (m_folded.isEmpty())
        return places;
    // Folding keeps every position, so the places found are the text's own.
    const QString folded = foldForSearch(text);
    // For the query "ab" in "ab=ab" under m_inKey, end is 2, so the place at 0 is kept and the one
    // at 3 is not. A text without "=" gives -1, and nothing is marked.
    const qsizetype end = m_inKey ? text.indexOf(u'=') : text.size();
    for (qsizetype at = folded.indexOf(m_folded); at >= 0 && at + m_folded.size() <= end;
         at = folded.indexOf(m_folded, at + m_folded.size()))
        places.append({at, m_folded.size()});
    return places;
}

void MatchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    if (m_folded.isEmpty()) {
        LongestRowDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The row's own background first, then the marks, then the text over them.
    const QString text = opt.text;
    // With the text taken out, the style draws only the rest of the row; otherwise the marks would
    // cover its text.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The marks and the text use the same margin, which keeps them lined up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QFontMetrics &fm = opt.fontMetrics;
    painter->save();
    // Marks in a line longer than the row must not spill past its text area.
    painter->setClipRect(textRect);
    const QColor mark =
        (opt.state & QStyle::State_Selected) ? QColor(255, 200, 0, 150) : QColor(255, 220, 0, 190);
    for (const auto &[at, length] : marked(text)) {
        const int left = textRect.left() + margin + fm.horizontalAdvance(text.left(at));
        const int width = fm.horizontalAdvance(text.mid(at, length));
        painter->fillRect(QRect(left, textRect.top(), width, textRect.height()), mark);
    }
    painter->restore();

    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
    painter->drawText(textRect.adjusted(margin, 0, -margin, 0),
                      int(opt.displayAlignment | Qt::TextSingleLine), text);
    painter->restore();
}

} // namespace brevaro

/*
 * Collects the text of a list's selected rows in row order, and gives the list commands to copy
 * them and to select everything.
 */
#include "ui/CopyRows.h"

#include "ui/ListModels.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <algorithm>
#include <utility>
#include <vector>

namespace brevaro {

QString selectedRowsText(const QAbstractItemView *view)
{
    const QItemSelectionModel *selection = view->selectionModel();
    if (!selection || !view->model())
        return {};
    // Ranges, not indexes: a million selected rows are one range.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : selection->selection())
        spans.emplace_back(range.top(), range.bottom());
    // Ranges may come in any order and may overlap. Sorted, 2-6 and 5-8 give rows 2 to 6, then
    // next is 7 and the second range adds just 7 and 8, so no row is copied twice.
    std::sort(spans.begin(), spans.end());
    QString text;
    int next = 0;
    for (const auto &[top, bottom] : spans) {
        for (int row = std::max(top, next); row <= bottom; ++row) {
            text += view->model()->index(row, 0).data(WholeTextRole).toString();
            text += u'\n';
        }
        next = std::max(next, bottom + 1);
    }
    return text;
}

void addCopyCommands(QAbstractItemView *view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *copy = new QAction(QStringLiteral("&Копировать"), view);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while this list has the focus, so several lists in one window can
    // each have their own Ctrl+C.
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, view, [view] {
        const QString text = selectedRowsText(view);
        // With nothing selected the clipboard keeps what it held.
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    view->addAction(copy);

    auto *selectAll = new QAction(QStringLiteral("Выделить &всё"), view);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(selectAll, &QAction::triggered, view, &QAbstractItemView::selectAll);
    view->addAction(selectAll);
}

} // namespace brevaro

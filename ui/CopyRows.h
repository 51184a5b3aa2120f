#pragma once

#include <QString>

class QAbstractItemView;

namespace brevaro {

// The selected rows of a list, top to bottom, each followed by a line end.
QString selectedRowsText(const QAbstractItemView *view);

// Gives the list "Копировать" (Ctrl+C: the selected rows to the clipboard) and "Выделить всё"
// (Ctrl+A), in its context menu as well.
void addCopyCommands(QAbstractItemView *view);

} // namespace brevaro

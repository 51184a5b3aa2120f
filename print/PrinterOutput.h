#pragma once

#include "print/PageLayout.h"

class QPrinter;

namespace brevaro {

// Sets the printer's paper and orientation from the settings; the margins are the layout's
// own, so the printer's are none.
void applyToPrinter(QPrinter &printer, const PrintSettings &settings);

// Prints the layout, or the range of pages chosen in the print dialog. False when the printer
// could not be started.
bool printLayout(QPrinter &printer, const PageLayout &layout, const QString &title);

} // namespace brevaro

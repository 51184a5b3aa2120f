#pragma once

#include <QString>

namespace brevaro {

// brevaro-convert itself stays on Qt Core: asked to print, it hands its arguments to
// brevaro-convert-print beside it, the same tool built with the printing part (Qt Gui).

// Whether the arguments ask for a PDF or an HTML page.
bool asksForPrintedOutput(int argc, char **argv);
// Whether they hold any option of the printing part.
bool usesPrintOptions(int argc, char **argv);

// Replaces this process by brevaro-convert-print with the same arguments. Returns only when
// that fails, with the reason.
QString execPrintHelper(char **argv);

} // namespace brevaro

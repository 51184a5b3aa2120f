#pragma once

#include "common/OutputWriter.h"
#include "print/PageLayout.h"

namespace brevaro {

// Writes the layout as a PDF with the fonts embedded, so its text can be selected and
// searched. The pages are painted one after the other and go to the file as they are made;
// the file is replaced only once the whole document is written.
SaveResult writePdf(const QString &path, const PageLayout &layout, const QString &title);

} // namespace brevaro

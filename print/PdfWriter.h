#pragma once

#include "common/OutputWriter.h"
#include "print/PageLayout.h"

#include <atomic>
#include <functional>

namespace brevaro {

// Writes the layout as a PDF with the fonts embedded, so its text can be selected and
// searched. The pages are painted one after the other and go to the file as they are made;
// the file is replaced only once the whole document is written.
struct PdfProgress
{
    // Called before each page is painted, with its number from 0 and the number of pages.
    std::function<void(int page, int pages)> onPage;
    // Set from another thread to give the file up before the next page; an earlier file stays.
    const std::atomic<bool> *cancel = nullptr;
};
// What a save given up by PdfProgress::cancel returns.
QString pdfCancelledText();

SaveResult writePdf(const QString &path, const PageLayout &layout, const QString &title,
                    const PdfProgress &progress = {});

} // namespace brevaro

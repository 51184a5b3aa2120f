#pragma once

#include "documents/PagedDocument.h"

namespace brevaro {

// A PDF (one path) read from its text layer, the pages without text (or all, or none, as the
// options say) recognised; image files (every page of a TIFF) recognised as the pages of one
// document. Pages are recognised on as many threads as there are cores, up to four, one page
// each.
Expected<PagedText> readPages(const QStringList &paths, DocumentKind kind,
                              const DocumentOptions &options, const ReadControl &control);

// Makes readPages() the reader of PDFs and images for this program.
void installPageReader();

} // namespace brevaro

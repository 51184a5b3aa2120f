#pragma once

#include "documents/PagedDocument.h"

namespace brevaro {

// A PDF (one path) read from its text layer, the pages without text (or all, or none, as the
// options say) recognised; image files (every page of a TIFF) recognised as the pages of one
// document. Pages are recognised on as many threads as there are cores, up to four, one page
// each. A text layer is read once, each page measured and kept for the flow in less room than
// its lines take, while the kept pages fit in KeptPagesBytes; the pages past that are read again.
Expected<PagedText> readPages(const QStringList &paths, DocumentKind kind,
                              const DocumentOptions &options, const ReadControl &control);
constexpr qsizetype KeptPagesBytes = qsizetype(32) << 20;
// The same keeping pages up to keepBytes: 0 reads every text-layer page twice, the plain way,
// which the suites compare with the kept pages.
Expected<PagedText> readPagesKeeping(const QStringList &paths, DocumentKind kind,
                                     const DocumentOptions &options, const ReadControl &control,
                                     qsizetype keepBytes);

// Makes readPages() the reader of PDFs and images for this program.
void installPageReader();

} // namespace brevaro

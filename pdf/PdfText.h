#pragma once

#include "common/Expected.h"
#include "documents/DocumentText.h"
#include "pdf/PdfFile.h"

#include <functional>
#include <optional>
#include <vector>

namespace brevaro {

// Reads the text layers of pages [from, to) on a thread a core (each with the file opened
// again), handing each page to sink, one call at a time, in no set order; a page without text
// has no lines. The error names the file and the page; a stop gives an empty error.
// Without fonts, no line is bold (enough to measure a document), and pages are read faster.
std::optional<QString> readTextLayers(const PdfFile &file, int from, int to,
                                      const ReadControl &control,
                                      const std::function<void(PlacedPage &&)> &sink,
                                      bool fonts = true);

// Why a marking cannot be told in a PDF (only bold is) or a picture (none is), or nothing.
std::optional<QString> unknownMarking(MarkedBy marking, bool picture, const QString &shown);

} // namespace brevaro

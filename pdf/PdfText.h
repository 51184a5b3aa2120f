#pragma once

#include "common/Expected.h"
#include "documents/DocumentText.h"
#include "pdf/PdfFile.h"

#include <optional>
#include <vector>

namespace brevaro {

// The text layers of the file's pages in order; a page without text has no lines. The error
// names the file and the page; a stop gives an empty error.
Expected<std::vector<PlacedPage>> readTextLayers(const PdfFile &file, const ReadControl &control);

// Why a marking cannot be told in a PDF or a picture (only bold is), or nothing.
std::optional<QString> unknownMarking(MarkedBy marking, const QString &shown);

} // namespace brevaro

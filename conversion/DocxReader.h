#pragma once

#include "conversion/DocumentText.h"
#include "conversion/ZipArchive.h"

namespace brevaro {

// Bodies at least this large are read in two halves at once.
inline constexpr qint64 HalvesMinimum = 8 * 1024 * 1024;

// The lines of a Word document (word/document.xml with its styles and numbering). The error is
// a reason without the file's name. A body of halvesFrom bytes or more is read in two halves at
// once.
Expected<QByteArray> readDocx(const ZipArchive &zip, const DocumentOptions &options,
                              qint64 halvesFrom = HalvesMinimum);

} // namespace brevaro

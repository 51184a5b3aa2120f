#pragma once

#include "documents/DocumentOptions.h"
#include "documents/DocxReading.h"
#include "documents/ZipArchive.h"

namespace brevaro {

// The lines of a Word document (word/document.xml with its styles and numbering). The error is
// a reason without the file's name.
Expected<QByteArray> readDocx(const ZipArchive &zip, const DocumentOptions &options,
                              const DocxReading &reading = {});

} // namespace brevaro

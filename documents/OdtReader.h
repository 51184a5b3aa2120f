#pragma once

#include "documents/DocumentOptions.h"
#include "documents/ZipArchive.h"

namespace brevaro {

// The lines of an OpenDocument text (content.xml with the styles of styles.xml). The error is
// a reason without the file's name.
Expected<QByteArray> readOdt(const ZipArchive &zip, const DocumentOptions &options);

} // namespace brevaro

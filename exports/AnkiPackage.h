#pragma once

#include "exports/Exports.h"

namespace brevaro::anki {

// An Anki package: a zip holding collection.anki2 (see collection(), which pagedMinimum is
// passed to) and an empty media list.
// A collection of quickDeflateMinimum bytes or more is deflated by ISA-L in two halves at once,
// where it is installed; a smaller one, or any without it, by libzip.
Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               qsizetype quickDeflateMinimum = 1 << 20, size_t pagedMinimum = 2000);

} // namespace brevaro::anki

#pragma once

#include "exports/Exports.h"

namespace brevaro::anki {

// An Anki package: a zip holding collection.anki2 (see collection(), which pagedMinimum is
// passed to) and an empty media list.
// With quickDeflate, where ISA-L is installed, the collection is deflated by it a few megabytes
// at a time as its pages are done, and never held whole; else libzip deflates it whole.
Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               bool quickDeflate = true, size_t pagedMinimum = 2000);

} // namespace brevaro::anki

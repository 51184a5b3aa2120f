#pragma once

#include "exports/Exports.h"

namespace brevaro::anki {

// An Anki package: a zip holding collection.anki2 (SQLite, schema version 11, which every Anki
// client opens) and an empty media list. One deck named after the bank, one note type of our
// own with a card that shows the question and its options, then the answer.
// A collection of quickDeflateMinimum bytes or more is deflated by ISA-L in two halves at once,
// where it is installed; a smaller one, or any without it, by libzip.
Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               qsizetype quickDeflateMinimum = 1 << 20);

} // namespace brevaro::anki

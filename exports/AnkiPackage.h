#pragma once

#include "exports/Exports.h"

namespace brevaro::anki {

// An Anki package: a zip holding collection.anki2 (SQLite, schema version 11, which every Anki
// client opens) and an empty media list. One deck named after the bank, one note type of our
// own with a card that shows the question and its options, then the answer.
Expected<ExportedBank> package(const RecordList &bank, const QString &bankName);

} // namespace brevaro::anki

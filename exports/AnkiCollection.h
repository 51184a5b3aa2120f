#pragma once

#include "common/Expected.h"
#include "engine/TestRecords.h"

#include <QByteArray>
#include <QString>

namespace brevaro::anki {

// The bytes of collection.anki2: SQLite, schema version 11, which every Anki client opens. One
// deck named after the bank, one note type of our own with a card that shows the question and
// its options, then the answer; a note and a new card a test.
// From pagedMinimum tests on, SQLite makes the file with its schema and the collection's row,
// and the notes, cards and indexes are written as pages (sqlitefile): SQLite's own inserts cost
// several times more. Below, SQLite inserts them: the plain twin, which gives the same rows.
// The error is a Russian message.
Expected<QByteArray> collection(const RecordList &bank, const QString &bankName,
                                size_t pagedMinimum = 2000);

} // namespace brevaro::anki

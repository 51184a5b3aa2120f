#pragma once

#include "common/Expected.h"
#include "engine/TestRecords.h"
#include "exports/Exports.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace brevaro::anki {

// Takes the collection as it is made, so that it is never held whole: first the pages after
// those SQLite made, in the file's order, as they are done, then the file's first pages (page
// 1 with the page count), which come before them.
struct CollectionSink
{
    std::function<void(QByteArrayView pages)> pages;
    std::function<void(QByteArrayView head)> head;
    // Called between notes by both threads that make them: work of the sink's own, done while
    // there is some; false when there is none. May be empty.
    std::function<bool()> help;
};

// Writes collection.anki2 into the sink: SQLite, schema version 11, which every Anki client
// opens. One deck named after the bank, one note type of our own with a card that shows the
// question and its options, then the answer; a note and a new card a test.
// From pagedMinimum tests on, SQLite makes the file with its schema and the collection's row,
// and the notes, cards and indexes are written as pages (sqlitefile): SQLite's own inserts cost
// several times more. Below, SQLite inserts them: the plain twin, which gives the same rows,
// and the whole file is the head. The error is a Russian message.
Expected<void> writeCollection(const RecordList &bank, const QString &bankName,
                               const CollectionSink &sink, size_t pagedMinimum = 2000);
// The same of the bank's text, read as records under the settings: its records counted first,
// then, written as pages, read a piece at a time as the notes are made, so that they are never
// all in memory. reading gets what reading them found (readProblems, records, withoutRight).
Expected<void> writeCollection(const TestText &text, const ConversionSettings &settings,
                               const QString &bankName, const CollectionSink &sink,
                               ExportedBank &reading, qsizetype pieceBytes = ExportPieceBytes,
                               size_t pagedMinimum = 2000);

// One of the above with its bank given.
using CollectionWriter = std::function<Expected<void>(const CollectionSink &)>;
// The collection's bytes whole, from what write makes.
Expected<QByteArray> wholeCollection(const CollectionWriter &write);

} // namespace brevaro::anki

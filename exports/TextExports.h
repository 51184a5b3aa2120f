#pragma once

#include "exports/ByteBuffer.h"
#include "exports/ByteSet.h"
#include "exports/Exports.h"

#include <cstring>
#include <functional>

// The text formats, one function each; every one writes UTF-8.
namespace brevaro::textexports {

// A text format: what comes before the tests and after them, and each test. test appends the
// record (the index-th) to out and says whether it did; a test left out is noted in made's
// problems. test is called from two threads at once, on different records.
struct TextFormat
{
    QByteArray head, tail;
    std::function<bool(const TestRecord &record, size_t index, ByteBuffer &out, ExportedBank &made)>
        test;
    // May be empty. Called on the writing thread, block after block in the bank's order, with
    // the records [first, end) of a block made: true when the block is to be made again, on
    // that thread, before it is written.
    std::function<bool(size_t first, size_t end)> recheck;
};

// fieldSeparator ',' for CSV (with a header row), '\t' for TSV (none: Quizlet would take it for a
// card). The formats refer to bank, which must outlive them.
TextFormat table(const RecordList &bank, char fieldSeparator);
TextFormat ankiText(const RecordList &bank, const QString &bankName);
TextFormat gift(const RecordList &bank);
TextFormat aiken(const RecordList &bank);
TextFormat moodleXml(const RecordList &bank);

// The bank in the format into the sink, blockTests tests a block: blocks are made on two
// threads and written in order, a few ahead at most, so that no copy of the whole file is made.
// With one block (blockTests at least the bank's size) the tests are written one after the
// other on this thread: the plain order the blocks must agree with.
ExportedBank writeTests(const RecordList &bank, const TextFormat &format, const ByteSink &sink,
                        size_t blockTests);

// The escapes, on UTF-8 bytes, appended to out. Scan::Plain looks for the bytes to escape one
// at a time: the plain form of the quick scan, for the tests that compare them.
// A field quoted as RFC 4180 has it when it holds the separator, a quote or a line break.
void appendQuoted(ByteBuffer &out, QByteArrayView field, char separator,
                  ByteSet::Scan scan = ByteSet::Scan::Quick);
enum class Escapes
{
    // A whole text (a question, an answer) for GIFT: a backslash before ~ = # { } : and the
    // backslash itself, and "[moodle]" before a text that would read as a comment ("//") or a
    // format ("[html]") at its line's start.
    Gift,
    // Text for XML content and attribute values; characters XML cannot hold are left out.
    Xml,
    // Text for HTML: & < > and " as entities; the unit separator, which parts Anki's fields,
    // left out.
    Html,
    // Both: HTML held in XML.
    XmlOfHtml
};
void appendEscaped(ByteBuffer &out, QByteArrayView text, Escapes kind,
                   ByteSet::Scan scan = ByteSet::Scan::Quick);
// The weight of each of n right options in percent, as Moodle lists them ("33.33333"); empty
// when Moodle has no such weight.
QByteArrayView rightFraction(int n);

} // namespace brevaro::textexports

#pragma once

#include "exports/ByteBuffer.h"
#include "exports/ByteSet.h"
#include "exports/Exports.h"
#include "exports/RecordBlocks.h"

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

// The text formats, one function each; every one writes UTF-8.
namespace brevaro::textexports {

// A block of tests being made: its records, its bytes, the warnings of its tests, and what a
// format keeps of its tests until the block is written.
struct TestBlock
{
    RecordBlock records;
    ByteBuffer bytes;
    ExportedBank made;
    // The numbers of the tests and lines of a piece of the text go on from those before the
    // piece, known only when the block is taken: a block that wrote a number before is then
    // made again. Problems hold the piece's own numbers; the writer numbers them on.
    qint64 testBase = 0, lineBase = 0;
    bool numbered = false;
    qint64 testNumber(const TestRecord &record)
    {
        numbered = true;
        return testBase + record.test;
    }
    qint64 optionLine(const TestRecord &record, size_t k)
    {
        numbered = true;
        return lineBase + RecordList::optionLine(record, k);
    }
    // The Anki text's GUID values, one a record of the block, and those its taking changed.
    std::vector<quint64> values;
    std::vector<std::optional<quint64>> taken;
};

// A text format: what comes before the tests and after them, and each test. test appends the
// k-th record of the block (record, of list) to block.bytes and says whether it did; a test
// left out is noted in block.made's problems. test is called from two threads at once, on
// different blocks.
struct TextFormat
{
    QByteArray head, tail;
    std::function<bool(const RecordList &list, const TestRecord &record, size_t k,
                       TestBlock &block)>
        test;
    // May be empty. Called on the writing thread, block after block in the bank's order, with a
    // block made: true when the block is to be made again, on that thread, before it is written.
    std::function<bool(TestBlock &block)> recheck;
};

// fieldSeparator ',' for CSV (with a header row), '\t' for TSV (none: Quizlet would take it for a
// card).
TextFormat table(char fieldSeparator);
TextFormat ankiText(const QString &bankName);
TextFormat gift();
TextFormat aiken();
TextFormat moodleXml();

// The bank in the format into the sink, a block at a time: blocks are made on two threads and
// written in order, a few ahead at most, so that no copy of the whole file is made. With one
// block (a whole list, blockTests at least its size) the tests are written one after the other
// on this thread: the plain order the blocks, and the pieces of a text, must agree with.
ExportedBank writeTests(const RecordBlocks &blocks, const TextFormat &format, const ByteSink &sink);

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
// Returns whether the text held a tab or a line break, which the escapes of XML and HTML keep.
bool appendEscaped(ByteBuffer &out, QByteArrayView text, Escapes kind,
                   ByteSet::Scan scan = ByteSet::Scan::Quick);
// The weight of each of n right options in percent, as Moodle lists them ("33.33333"); empty
// when Moodle has no such weight.
QByteArrayView rightFraction(int n);

} // namespace brevaro::textexports

#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestRecords.h"
#include "exports/Exports.h"

#include <vector>

namespace brevaro {

// The records of one block of an export.
struct RecordBlock
{
    const RecordList *list = nullptr;
    size_t first = 0, end = 0; // the block's records in *list
    qint64 lines = 0;          // the lines of a piece of the text
    RecordList own;            // the records of a piece of the text, its room kept
};

// Where an export's records come from, a block at a time: a list read whole, cut into blocks of
// blockTests records; or the bank's text read a piece at a time as the blocks are made, so that
// the records of a large bank are never all in memory. A piece's tests, lines and problems
// count from its start: the writer numbers them on.
class RecordBlocks
{
public:
    RecordBlocks(const RecordList &whole, size_t blockTests);
    RecordBlocks(const TestText &text, const ConversionSettings &settings, qsizetype pieceBytes);

    size_t count() const;
    // Block k's records, on any thread; a piece is read into block.own.
    void read(size_t k, RecordBlock &block) const;

private:
    const RecordList *m_whole = nullptr;
    size_t m_blockTests = 1;
    const TestText *m_text = nullptr;
    const ConversionSettings *m_settings = nullptr;
    std::vector<QByteArrayView> m_pieces;
};

// The tests and lines before the block the writing thread takes next, so that a piece's
// numbers, which count from its start, are numbered on; 0 for the blocks of a list read whole,
// whose numbers are the bank's already.
struct PieceNumbers
{
    qint64 tests = 0, lines = 0;

    // Moves problems counted from the block's start into out, numbered on.
    void numberOn(std::vector<RecordProblem> &problems, std::vector<RecordProblem> &out) const;
    // Notes what reading the block found in bank (records, withoutRight, readProblems) and
    // moves past it.
    void take(RecordBlock &block, ExportedBank &bank);
};

} // namespace brevaro

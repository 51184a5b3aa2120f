/*
 * Serves an export's records by block number from one of two sources: ranges of a shared list,
 * which are not copied, or pieces of text parsed into the block's own list. read() is const and
 * fills the caller's block, so blocks can be made out of order. PieceNumbers::take() must then get
 * them in the bank's order, as it sums the tests and lines that came before.
 */
#include "exports/RecordBlocks.h"

#include <algorithm>

namespace brevaro {

RecordBlocks::RecordBlocks(const RecordList &whole, size_t blockTests)
    : m_whole(&whole), m_blockTests(std::max<size_t>(blockTests, 1))
{
}

RecordBlocks::RecordBlocks(const TestText &text, const ConversionSettings &settings,
                           qsizetype pieceBytes)
    : m_text(&text), m_settings(&settings), m_pieces(recordPieces(text, pieceBytes))
{
}

size_t RecordBlocks::count() const
{
    // Rounds up: 5000 records in blocks of 2048 make 3 blocks, an empty list none.
    if (m_whole)
        return (m_whole->records.size() + m_blockTests - 1) / m_blockTests;
    return m_pieces.size();
}

void RecordBlocks::read(size_t k, RecordBlock &block) const
{
    if (m_whole) {
        block.list = m_whole;
        block.first = k * m_blockTests;
        block.end = std::min(m_whole->records.size(), (k + 1) * m_blockTests);
        block.lines = 0;
        return;
    }
    block.lines = readRecordsInto(*m_text, *m_settings, m_pieces[k], block.own);
    block.list = &block.own;
    block.first = 0;
    block.end = block.own.records.size();
}

void PieceNumbers::numberOn(std::vector<RecordProblem> &problems,
                            std::vector<RecordProblem> &out) const
{
    for (RecordProblem &p : problems) {
        p.test += tests;
        p.line += lines;
        out.push_back(std::move(p));
    }
    problems.clear();
}

void PieceNumbers::take(RecordBlock &block, ExportedBank &bank)
{
    bank.records += qint64(block.end - block.first);
    for (size_t i = block.first; i < block.end; ++i)
        bank.withoutRight += block.list->records[i].rights == 0;
    // Before the counters move on: these problems count from this block's start.
    numberOn(block.own.problems, bank.readProblems);
    tests += block.own.testCount;
    lines += block.lines;
}

} // namespace brevaro

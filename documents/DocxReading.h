#pragma once

#include "documents/XmlPart.h"

#include <functional>
#include <limits>

namespace brevaro {

// The fast paths of reading a Word body. Each must give the lines the plain path gives (one
// reader, no pieces, no skipping): tst_documents' pieces and the fuzz target
// fuzz_differential compare them.
struct DocxReading
{
    // A body at least splitFrom bytes large is read in pieces by two threads at once; no piece
    // split off is smaller than smallestPiece.
    qint64 splitFrom = 8 * 1024 * 1024;
    qint64 smallestPiece = 2 * 1024 * 1024;
    // For tests: runs on a piece's thread before it reads the piece.
    std::function<void(int piece)> beforeReading;
    // Paragraph and run properties that repeat ones read before are skipped (see KnownContents).
    bool skipRepeated = true;
    // How much a piece's reader reads at a time; tests make it small to split small bodies.
    qint64 chunkSize = XmlPart::ChunkSize;

    static DocxReading plain()
    {
        DocxReading r;
        r.splitFrom = std::numeric_limits<qint64>::max();
        r.skipRepeated = false;
        return r;
    }
};

} // namespace brevaro

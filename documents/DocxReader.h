#pragma once

#include "documents/DocumentOptions.h"
#include "documents/ZipArchive.h"

#include <functional>

namespace brevaro {

// A body at least `from` bytes large is read in pieces by two threads at once; no piece split
// off is smaller than smallestPiece.
struct Splitting
{
    qint64 from = 8 * 1024 * 1024;
    qint64 smallestPiece = 2 * 1024 * 1024;
    // For tests: runs on a piece's thread before it reads the piece.
    std::function<void(int piece)> beforeReading;
};

// The lines of a Word document (word/document.xml with its styles and numbering). The error is
// a reason without the file's name.
Expected<QByteArray> readDocx(const ZipArchive &zip, const DocumentOptions &options,
                              const Splitting &splitting = {});

} // namespace brevaro

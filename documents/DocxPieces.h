#pragma once

#include "documents/DocxDefinitions.h"
#include "documents/DocxReading.h"

#include <vector>

// The piece driver of the Word body: a large body is read in pieces by two threads at once
// (see PartPieces), each piece by a BodyReader of its own whose list numbers are marked and put
// in once the numbers before are known. The body reader knows nothing of it.
namespace brevaro::docx {

// The names of the root and the body, as written, when the main part is UTF-8 and its first
// chunk holds them; empty otherwise, and the body is then read by one reader.
std::vector<QByteArray> bodyStart(const ZipArchive &zip);

// Reads the body of part, which starts inside the elements `inside` names, in pieces. Gives
// the lines one reader gives: when a piece cannot be joined, the body is read again by one.
Expected<QByteArray> readBodyInPieces(const ZipArchive &zip, ZipArchive::Part part,
                                      std::vector<QByteArray> inside, const Definitions &defs,
                                      const DocumentOptions &options, const DocxReading &reading);

} // namespace brevaro::docx

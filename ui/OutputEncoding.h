#pragma once

#include "common/Expected.h"
#include "engine/RowList.h"

#include <QString>
#include <optional>

namespace brevaro {

// The encoding the rows are saved in.
enum class OutputEncoding
{
    AsTestFile, // the test file's own, with its byte-order mark
    Utf8,
    Windows1251,
};

// The name kept in Settings.ini, and back (nullopt for a name not known).
QString outputEncodingKey(OutputEncoding encoding);
std::optional<OutputEncoding> outputEncodingFromKey(QStringView key);
// As the menu and the status bar say it.
QString outputEncodingCaption(OutputEncoding encoding);

// The encoding the rows are written in (RowList::writeFile), or an error naming the first row
// that it cannot hold: no character is replaced without a word.
Expected<TextEncoding> savedEncoding(const RowList &rows, OutputEncoding encoding);

} // namespace brevaro

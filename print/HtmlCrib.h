#pragma once

#include "common/OutputWriter.h"
#include "engine/RowList.h"

#include <QByteArray>
#include <QString>

namespace brevaro {

// The rows as one self-contained UTF-8 HTML page (no outside files, scripts or fonts): the key
// in bold, the answer after it, and a search box that hides the rows not holding what is
// typed, or, "по вопросу", those whose key does not hold the key of the question typed, made
// with keyLetters (the letter limit the rows were made with). Laid out for a phone's screen as
// well as a desktop's.
QByteArray htmlCrib(const RowList &rows, const QString &title, int keyLetters);

// Writes htmlCrib() to path, replacing an earlier file only once the new one is whole.
SaveResult writeHtmlCrib(const QString &path, const RowList &rows, const QString &title,
                         int keyLetters);

} // namespace brevaro

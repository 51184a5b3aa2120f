#pragma once

#include "common/OutputWriter.h"
#include "documents/DocumentOptions.h"

#include <QString>

namespace brevaro {

// How documents (.docx, .odt) are read: kept in Settings.ini in the section "Documents",
// beside the conversion settings but not among them.
struct DocumentSettings
{
    // "правильный ответ выделен в документе"
    bool markedInDocument = false;
    // The formatting chosen, remembered while the box is off.
    MarkedBy markedBy = MarkedBy::Bold;

    MarkedBy effective() const { return markedInDocument ? markedBy : MarkedBy::None; }
    friend bool operator==(const DocumentSettings &, const DocumentSettings &) = default;
};

// Keys absent or not understood leave their fields as they were.
void LoadDocumentSettings(DocumentSettings &settings, const QString &path);
SaveResult SaveDocumentSettings(const DocumentSettings &settings, const QString &path);

} // namespace brevaro

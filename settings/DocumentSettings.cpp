/*
 * Carries the document settings between their struct and one ini section: loading replaces just
 * the fields whose keys can be understood, and saving sets two keys among the file's existing
 * lines.
 */
#include "settings/DocumentSettings.h"

#include "common/IntegerText.h"
#include "settings/IniFile.h"

namespace brevaro {

namespace {

const QString Section = QStringLiteral("Documents");
const QString MarkedKey = QStringLiteral("MarkedInDocument");
const QString MarkedByKey = QStringLiteral("MarkedBy");

} // namespace

void LoadDocumentSettings(DocumentSettings &settings, const QString &path)
{
    const Expected<IniFile> ini = IniFile::read(path);
    // A missing file is no error: it reads as an empty one, so the lookups below find nothing.
    if (!ini)
        return;
    if (const auto text = ini->value(Section, MarkedKey)) {
        // Any nonzero integer counts as on: "2" loads as true and is saved back as "1".
        if (const auto number = readIntegerText(*text))
            settings.markedInDocument = *number != 0;
    }
    if (const auto text = ini->value(Section, MarkedByKey)) {
        // None is refused even if the file names it, since effective() would then give None with
        // the box on.
        if (const auto marking = markedByFromName(*text); marking && *marking != MarkedBy::None)
            settings.markedBy = *marking;
    }
}

SaveResult SaveDocumentSettings(const DocumentSettings &settings, const QString &path)
{
    // The edit runs under the save lock on freshly read lines; if it returns false, nothing is
    // written.
    return updateIniFile(path, [&settings](IniFile &ini) {
        return ini.setValue(Section, MarkedKey,
                            settings.markedInDocument ? QStringLiteral("1")
                                                      : QStringLiteral("0")) &&
               ini.setValue(Section, MarkedByKey, markedByName(settings.markedBy));
    });
}

} // namespace brevaro

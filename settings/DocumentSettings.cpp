#include "settings/DocumentSettings.h"

#include "common/IntegerText.h"
#include "settings/IniFile.h"

namespace brevaro {

namespace {

const QString Section = QStringLiteral("Documents");
const QString MarkedKey = QStringLiteral("MarkedInDocument");
const QString MarkedByKey = QStringLiteral("MarkedBy");

const struct
{
    MarkedBy marking;
    const char *name;
} Names[] = {{MarkedBy::None, "none"},
             {MarkedBy::Bold, "bold"},
             {MarkedBy::Underline, "underline"},
             {MarkedBy::Highlight, "highlight"},
             {MarkedBy::Color, "color"}};

} // namespace

QString markedByName(MarkedBy marking)
{
    for (const auto &n : Names) {
        if (n.marking == marking)
            return QLatin1String(n.name);
    }
    return QStringLiteral("none");
}

std::optional<MarkedBy> markedByFromName(QStringView name)
{
    for (const auto &n : Names) {
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.marking;
    }
    return std::nullopt;
}

void LoadDocumentSettings(DocumentSettings &settings, const QString &path)
{
    const Expected<IniFile> ini = IniFile::read(path);
    if (!ini)
        return;
    if (const auto text = ini->value(Section, MarkedKey)) {
        if (const auto number = readIntegerText(*text))
            settings.markedInDocument = *number != 0;
    }
    if (const auto text = ini->value(Section, MarkedByKey)) {
        if (const auto marking = markedByFromName(*text); marking && *marking != MarkedBy::None)
            settings.markedBy = *marking;
    }
}

SaveResult SaveDocumentSettings(const DocumentSettings &settings, const QString &path)
{
    return updateIniFile(path, [&settings](IniFile &ini) {
        return ini.setValue(Section, MarkedKey,
                            settings.markedInDocument ? QStringLiteral("1")
                                                      : QStringLiteral("0")) &&
               ini.setValue(Section, MarkedByKey, markedByName(settings.markedBy));
    });
}

} // namespace brevaro

/*
 * Reads and writes the single setting for skipping faulty tests, as one key in its own section of
 * an INI file.
 */
#include "ui/CheckSettings.h"

#include "common/IntegerText.h"
#include "settings/IniFile.h"

namespace brevaro {

namespace {

const QString CheckSection = QStringLiteral("Check");
const QString SkipFaultyKey = QStringLiteral("SkipFaulty");

} // namespace

bool loadSkipFaulty(const QString &path)
{
    const Expected<IniFile> ini = IniFile::read(path);
    if (!ini)
        return false;
    const std::optional<QString> value = ini->value(CheckSection, SkipFaultyKey);
    // A missing value, or text that gives no number, counts as 0; a nonzero number such as 2 also
    // means on.
    return value && readIntegerText(*value).value_or(0) != 0;
}

SaveResult saveSkipFaulty(bool skip, const QString &path)
{
    return updateIniFile(path, [skip](IniFile &ini) {
        return ini.setValue(CheckSection, SkipFaultyKey,
                            skip ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

} // namespace brevaro

/*
 * Chooses where the settings file lies and moves a settings record to and from one INI section.
 * Loading reads the whole file first, then fills the fields one by one, so a failed read touches
 * none of them. Saving turns the fields into text, checks all of it, and only then lets
 * updateIniFile change the file. Both directions spell out the same key names, which must stay in
 * step.
 */
#include "settings/SettingsFile.h"

#include "common/IntegerText.h"
#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace brevaro {

namespace {

const QString Section = QStringLiteral("Options");

void loadInteger(int &field, const IniFile &ini, QStringView key)
{
    // Both the key and a readable number are needed before the field is assigned, so the caller's
    // value serves as the fallback.
    if (const auto text = ini.value(Section, key)) {
        if (const auto number = readIntegerText(*text))
            field = *number;
    }
}

void loadText(QString &field, const IniFile &ini, QStringView key)
{
    // A key present with empty text still overwrites the field; only an absent key keeps it.
    if (auto text = ini.value(Section, key))
        field = std::move(*text);
}

} // namespace

QString settingsFilePath()
{
    return settingsFilePath(QCoreApplication::applicationDirPath(),
                            QStringLiteral(BREVARO_INSTALL_BINDIR));
}

QString settingsFilePath(const QString &programFolder, const QString &installedFolder)
{
    const QString besideProgram = programFolder + QStringLiteral("/Settings.ini");
    // Canonical paths resolve links, so a program started through /bin counts as installed where
    // /bin links to /usr/bin.
    const bool installed = QFileInfo(programFolder).canonicalFilePath() ==
                           QFileInfo(installedFolder).canonicalFilePath();
    if (!installed && (QFileInfo::exists(besideProgram) || QFileInfo(programFolder).isWritable()))
        return besideProgram;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/Settings.ini");
}

Expected<void> LoadSettings(ConversionSettings &settings, const QString &path)
{
    const Expected<IniFile> ini = IniFile::read(path);
    // The message speaks of defaults, which holds when the caller passes a record still at its
    // start values.
    if (!ini)
        return Unexpected{QStringLiteral("Файл настроек «%1» не прочитан: %2; действуют "
                                         "настройки по умолчанию.")
                              .arg(QDir::toNativeSeparators(path), ini.error())};
    loadInteger(settings.Format, *ini, u"Format");
    loadText(settings.KB, *ini, u"KB");
    loadText(settings.KS, *ini, u"KS");
    loadText(settings.Znak, *ini, u"Znak");
    loadInteger(settings.SY, *ini, u"SY");
    loadInteger(settings.KV, *ini, u"KV");
    loadInteger(settings.Number, *ini, u"Number");
    return Expected<void>::success();
}

SaveResult SaveSettings(const ConversionSettings &settings, const QString &path)
{
    const std::pair<QString, QString> keys[] = {
        {QStringLiteral("Format"), QString::number(settings.Format)},
        {QStringLiteral("KB"), settings.KB},
        {QStringLiteral("KS"), settings.KS},
        {QStringLiteral("Znak"), settings.Znak},
        {QStringLiteral("KV"), QString::number(settings.KV)},
        {QStringLiteral("SY"), QString::number(settings.SY)},
        {QStringLiteral("Number"), QString::number(settings.Number)},
    };
    // Checked before the file is touched, because the edit below ignores setValue's result: a
    // refused value would otherwise be dropped silently while the others were saved.
    for (const auto &[key, value] : keys) {
        if (holdsLineBreak(value))
            return Unexpected{
                QStringLiteral("Не удалось записать файл настроек «%1»: значение «%2» "
                               "содержит перевод строки")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), key)};
    }
    return updateIniFile(path, [&keys](IniFile &ini) {
        for (const auto &[key, value] : keys)
            ini.setValue(Section, key, value);
        return true;
    });
}

} // namespace brevaro

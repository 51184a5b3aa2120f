/*
 * Loads and saves the window's state as text values in two sections of an ini file. Loading checks
 * each value separately and overwrites a field only when its key is usable, so the caller's
 * defaults survive the rest. Saving edits the ini content inside the callback given to
 * updateIniFile, whose result goes back to the caller. Both directions share the key names below
 * and must agree on the format of each value.
 */
#include "ui/WindowSettings.h"

#include "settings/IniFile.h"
#include "ui/RecentFiles.h"

namespace brevaro {

namespace {

const QString RecentSection = QStringLiteral("Recent files");
const QString WindowSection = QStringLiteral("Window");
const QString SplitterKey = QStringLiteral("Splitter");
const QString EncodingKey = QStringLiteral("OutputEncoding");
const QString MaximizedKey = QStringLiteral("Maximized");
const QString PrintSizeKey = QStringLiteral("PrintDialogSize");
const QString PrintZoomKey = QStringLiteral("PrintZoom");

// Indexes count from 0 but keys from 1: index 0 gives "File1".
QString fileKey(int i)
{
    return QStringLiteral("File%1").arg(i + 1);
}

} // namespace

void loadWindowSettings(WindowSettings &settings, const QString &path)
{
    const Expected<IniFile> ini = IniFile::read(path);
    if (!ini)
        return;
    QStringList recent;
    // A missing number is skipped rather than ending the list, so File1 and File3 alone still give
    // two entries.
    for (int i = 0; i < RecentFiles::Limit; ++i) {
        if (const auto file = ini->value(RecentSection, fileKey(i)))
            recent.append(*file);
    }
    if (!recent.isEmpty())
        settings.recentFiles = recent;
    // The state is binary, so it is kept as Base64, which is plain Latin-1 text.
    if (const auto state = ini->value(WindowSection, SplitterKey))
        settings.splitterState = QByteArray::fromBase64(state->toLatin1());
    if (const auto key = ini->value(WindowSection, EncodingKey)) {
        if (const auto encoding = outputEncodingFromKey(*key))
            settings.outputEncoding = *encoding;
    }
    // Any value other than "1" reads as false; only a missing key keeps the field.
    if (const auto key = ini->value(WindowSection, MaximizedKey))
        settings.maximized = *key == QLatin1String("1");
    // "width x height", as saved.
    if (const auto key = ini->value(WindowSection, PrintSizeKey)) {
        // "640x480" gives two parts and is taken; "640", "640x" and "0x480" are all dropped, as is
        // any side of 100000 or more.
        const QStringList parts = key->split(u'x');
        bool w = false, h = false;
        if (parts.size() == 2) {
            const QSize size(parts[0].toInt(&w), parts[1].toInt(&h));
            if (w && h && size.width() > 0 && size.height() > 0 && size.width() < 100000 &&
                size.height() < 100000)
                settings.printDialogSize = size;
        }
    }
    if (const auto key = ini->value(WindowSection, PrintZoomKey)) {
        bool ok = false;
        const int zoom = key->toInt(&ok);
        if (ok && zoom >= 0)
            settings.printZoom = zoom;
    }
}

SaveResult saveWindowSettings(const WindowSettings &settings, const QString &path)
{
    return updateIniFile(path, [&settings](IniFile &ini) {
        // Clears the old entries first, or a list that has become shorter would leave stale names
        // behind its end.
        for (int i = 0; i < RecentFiles::Limit; ++i)
            ini.removeKey(RecentSection, fileKey(i));
        // A name holding a line break cannot be stored; it is left out of the list.
        int stored = 0;
        // The number advances only when a name is stored, so the keys have no gaps: if the second
        // of three names is refused, the third becomes File2.
        for (const QString &file : settings.recentFiles) {
            if (stored < RecentFiles::Limit && ini.setValue(RecentSection, fileKey(stored), file))
                ++stored;
        }
        ini.setValue(WindowSection, SplitterKey,
                     QString::fromLatin1(settings.splitterState.toBase64()));
        ini.setValue(WindowSection, EncodingKey, outputEncodingKey(settings.outputEncoding));
        ini.setValue(WindowSection, MaximizedKey,
                     settings.maximized ? QStringLiteral("1") : QStringLiteral("0"));
        // Without a usable size the key is not touched, so a size saved earlier stays in the file.
        if (settings.printDialogSize.isValid() && !settings.printDialogSize.isEmpty())
            ini.setValue(WindowSection, PrintSizeKey,
                         QStringLiteral("%1x%2")
                             .arg(settings.printDialogSize.width())
                             .arg(settings.printDialogSize.height()));
        ini.setValue(WindowSection, PrintZoomKey, QString::number(settings.printZoom));
        return true;
    });
}

} // namespace brevaro

#pragma once

#include "common/OutputWriter.h"
#include "ui/OutputEncoding.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace brevaro {

// What the main window keeps in Settings.ini besides the conversion settings, each in a section
// of its own so that "Options" stays as it is: the recent files ("Recent files", File1 to File8)
// and the layout and save encoding ("Window").
struct WindowSettings
{
    QStringList recentFiles;
    QByteArray splitterState;
    OutputEncoding outputEncoding = OutputEncoding::AsTestFile;
    bool maximized = false;
    // The print dialog's size and zoom when it was last closed; an empty size for none.
    QSize printDialogSize;
    int printZoom = 0;
};

// A missing or unreadable file, or a key that does not read, leaves its field as it was.
void loadWindowSettings(WindowSettings &settings, const QString &path);
// Replaces the file as a whole, keeping everything else in it.
SaveResult saveWindowSettings(const WindowSettings &settings, const QString &path);

} // namespace brevaro

#pragma once

#include "common/OutputWriter.h"
#include "engine/ConversionSettings.h"

#include <QString>

namespace brevaro {

// "Settings.ini" beside the executable when that file already exists there or that folder is
// writable; otherwise "Settings.ini" in the per-user configuration folder of the application.
// A program installed into the system's folder of programs (as the package puts it in /usr/bin)
// always uses the configuration folder: that folder is the system's, even where root may write.
QString settingsFilePath();
// The same for a program in programFolder, where installedFolder is the system's.
QString settingsFilePath(const QString &programFolder, const QString &installedFolder);

// Reads the section "Options" of an INI file into the record. A key that is absent, or an
// integer key whose text is not an integer, leaves its field as it was; a missing file changes
// nothing. A file that exists but cannot be read changes nothing either, and the Russian
// message says why, naming the file.
Expected<void> LoadSettings(ConversionSettings &settings, const QString &path);

// Writes the seven settings into the section "Options", keeping everything else of the file.
// The file is replaced as a whole, so a failed save leaves the earlier file as it was; the
// error then names the file and says why.
SaveResult SaveSettings(const ConversionSettings &settings, const QString &path);

} // namespace brevaro

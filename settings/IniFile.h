#pragma once

#include "common/Expected.h"
#include "common/OutputWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace brevaro {

// A small INI file read and written by the usual profile-file rules: names match without
// regard to case or surrounding spaces, the first copy of a repeated key counts, and a value
// loses surrounding characters of code 32 or less, then one pair of enclosing quotes, then
// anything past 2047 characters. Every line that is not changed is kept as it was.
class IniFile
{
public:
    // Each line that is valid UTF-8 is read as UTF-8, any other as Windows-1251; a byte-order
    // mark at the start is left out. Linear in the size.
    static IniFile fromBytes(const QByteArray &bytes);
    // A missing file, or a link to one, reads as an empty one; one that exists but cannot be
    // read, is no regular file (a FIFO, a device) or is larger than a few MB is an error.
    static Expected<IniFile> read(const QString &path);

    std::optional<QString> value(QStringView section, QStringView key) const;
    // Replaces the first copy of the key, or adds it after the last key of the section's first
    // copy, adding the section at the end when there is none. The value is quoted where it would
    // not read back unchanged. False, changing nothing, for a value holding a line break.
    bool setValue(const QString &section, const QString &key, const QString &value);
    // Removes every copy of the key in the section.
    void removeKey(QStringView section, QStringView key);

    QByteArray toUtf8() const;

private:
    qsizetype find(QStringView section, QStringView key) const;

    QStringList m_lines;
    QString m_lineEnd = QStringLiteral("\r\n");
};

// Reads the file at path, lets edit change it, and replaces the file as a whole (a link's
// target, made when it is missing); an existing file that cannot be read is left alone. The
// error names the file by its full path, then gives the reason on a line of its own. Saves
// from several processes at once are taken one after the other (a lock file beside the
// target), so that each keeps the keys the others changed.
SaveResult updateIniFile(const QString &path, const std::function<bool(IniFile &)> &edit);

// Whether the text ends the file's lines: such a value cannot be stored.
bool holdsLineBreak(QStringView value);

} // namespace brevaro

#pragma once

#include "common/SystemErrors.h"

#include <QString>
#include <cstdio>

namespace brevaro {

// brevaro-convert's exit statuses.
enum ExitCode
{
    Converted = 0,
    RunStopped = 1,
    UsageError = 2,
    InputUnreadable = 3,
    OutputUnwritable = 4,
};

// A message on standard error, after the program's name.
inline void say(const QString &message)
{
    const QByteArray text =
        QStringLiteral("brevaro-convert: %1\n").arg(inRussian(message)).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

// A line on standard error without the program's name, as compilers write theirs.
inline void sayPlain(const QString &line)
{
    const QByteArray text = (inRussian(line) + u'\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

} // namespace brevaro

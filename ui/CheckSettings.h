#pragma once

#include "common/OutputWriter.h"

#include <QString>

namespace brevaro {

// Whether runs skip faulty tests, kept in Settings.ini in a section of its own ("Check",
// key SkipFaulty, 0 or 1) so that "Options" stays as it is. Off when missing or unreadable.
bool loadSkipFaulty(const QString &path);
SaveResult saveSkipFaulty(bool skip, const QString &path);

} // namespace brevaro

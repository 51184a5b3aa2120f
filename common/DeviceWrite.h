#pragma once

#include "common/AtomicSave.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

namespace brevaro {

// Writes all the source's bytes to an open device, checking every write, then
// flushes: a full disk or a closed pipe shows as the system's reason.
SaveResult writeAll(QFileDevice &device, const ByteSource &source);

// Saves the source's bytes at path: a regular file (or a new one) is replaced
// atomically; an existing device or FIFO, which cannot be replaced, is written
// directly.
SaveResult saveOutput(const QString &path, const ByteSource &source);

} // namespace brevaro

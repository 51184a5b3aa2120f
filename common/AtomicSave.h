#pragma once

#include "common/Expected.h"

#include <QByteArrayView>
#include <QString>

namespace brevaro {

// Success, or the system's reason for the failure.
using SaveResult = Expected<void, QString>;

// Replaces the file at path by bytes as a whole: they go to a temporary file
// that is renamed over the old one only when all of it was written, so a
// failure leaves the earlier file as it was.
SaveResult saveFileAtomically(const QString &path, QByteArrayView bytes);

} // namespace brevaro

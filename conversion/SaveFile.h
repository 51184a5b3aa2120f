#pragma once

#include <QByteArrayView>
#include <QString>

namespace brevaro {

struct SaveResult
{
    bool ok = true;
    QString errorString;
};

// Replaces the file at path by bytes as a whole: they go to a temporary file
// that is renamed over the old one only when all of it was written, so a
// failure leaves the earlier file as it was. errorString is the system's reason.
SaveResult saveFileAtomically(const QString &path, QByteArrayView bytes);

} // namespace brevaro

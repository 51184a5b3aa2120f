#pragma once

#include <QIODevice>
#include <QString>

namespace brevaro {

// Writes all of bytes, however many calls it takes; a write that fails or
// writes nothing sets failure to the device's reason. Does nothing once
// failure is set.
inline bool writeChecked(QIODevice &device, QByteArrayView bytes, QString &failure)
{
    qsizetype written = 0;
    while (failure.isEmpty() && written < bytes.size()) {
        const qint64 n = device.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            failure = device.errorString();
        else
            written += qsizetype(n);
    }
    return failure.isEmpty();
}

} // namespace brevaro

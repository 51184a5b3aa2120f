#include "common/DeviceWrite.h"

#include <QFile>
#include <QFileInfo>

namespace brevaro {

SaveResult writeAll(QFileDevice &device, QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = device.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            return Unexpected{device.errorString()};
        written += qsizetype(n);
    }
    if (!device.flush())
        return Unexpected{device.errorString()};
    return SaveResult::success();
}

SaveResult saveOutput(const QString &path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile() || info.isDir())
        return saveFileAtomically(path, bytes);
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Unexpected{device.errorString()};
    SaveResult written = writeAll(device, bytes);
    device.close();
    if (written && device.error() != QFileDevice::NoError)
        return Unexpected{device.errorString()};
    return written;
}

} // namespace brevaro

/*
 * Sends a source's bytes either through the atomic save or straight to an existing device, keeping
 * the first write failure as the result.
 */
#include "common/DeviceWrite.h"

#include "common/CheckedWrite.h"

#include <QFile>
#include <QFileInfo>

namespace brevaro {

SaveResult writeAll(QFileDevice &device, const ByteSource &source)
{
    QString failure;
    source([&](QByteArrayView bytes) { return writeChecked(device, bytes, failure); });
    if (!failure.isEmpty())
        return Unexpected{failure};
    if (!device.flush())
        return Unexpected{device.errorString()};
    return SaveResult::success();
}

SaveResult saveOutput(const QString &path, const ByteSource &source)
{
    const QFileInfo info(path);
    // A link to a missing file counts as not existing and is saved atomically too.
    if (!info.exists() || info.isFile() || info.isDir())
        return saveFileAtomically(path, source);
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Unexpected{device.errorString()};
    SaveResult written = writeAll(device, source);
    device.close();
    // The error after closing matters only if the writes went well; otherwise their reason stands.
    if (written && device.error() != QFileDevice::NoError)
        return Unexpected{device.errorString()};
    return written;
}

} // namespace brevaro

#include "conversion/SaveFile.h"

#include <QSaveFile>

namespace brevaro {

SaveResult saveFileAtomically(const QString &path, QByteArrayView bytes)
{
    QSaveFile file(path);
    // Unbuffered, so a short write shows in the count: a buffered QSaveFile can
    // lose the error of a short write while flushing and then commit a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, file.errorString()};
    // A short write sets no error; writing the rest then fails with the system's
    // reason (a full disk, a file-size limit).
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return {false, reason};
        }
        written += qsizetype(n);
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {};
}

} // namespace brevaro

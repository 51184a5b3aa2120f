#include "common/AtomicSave.h"

#include <QSaveFile>

namespace brevaro {

SaveResult saveFileAtomically(const QString &path, QByteArrayView bytes, SaveOption option)
{
    QSaveFile file(path);
    // QSaveFile falls back only when the temporary file is refused for want of permission.
    file.setDirectWriteFallback(option == SaveOption::DirectWriteFallback);
    // Unbuffered, so a short write shows in the count: a buffered QSaveFile can
    // lose the error of a short write while flushing and then commit a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Unexpected{file.errorString()};
    // A short write sets no error; writing the rest then fails with the system's
    // reason (a full disk, a file-size limit).
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return Unexpected{reason};
        }
        written += qsizetype(n);
    }
    if (!file.commit())
        return Unexpected{file.errorString()};
    return SaveResult::success();
}

} // namespace brevaro

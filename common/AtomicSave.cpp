#include "common/AtomicSave.h"

#include "common/CheckedWrite.h"

#include <QSaveFile>

namespace brevaro {

SaveResult saveFileAtomically(const QString &path, QByteArrayView bytes, SaveOption option)
{
    return saveFileAtomically(
        path, [bytes](const ByteSink &sink) { sink(bytes); }, option);
}

SaveResult saveFileAtomically(const QString &path, const ByteSource &source, SaveOption option)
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
    QString failure;
    source([&](QByteArrayView bytes) { return writeChecked(file, bytes, failure); });
    if (!failure.isEmpty()) {
        file.cancelWriting();
        return Unexpected{failure};
    }
    if (!file.commit())
        return Unexpected{file.errorString()};
    return SaveResult::success();
}

} // namespace brevaro

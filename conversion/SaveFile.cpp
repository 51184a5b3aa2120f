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
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, reason};
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {};
}

} // namespace brevaro

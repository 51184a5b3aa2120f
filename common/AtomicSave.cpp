#include "common/AtomicSave.h"

#include "common/CheckedWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace brevaro {

namespace {

// The rename that replaced the file is an entry of its folder: the folder is
// flushed too, so that a power cut right after a save cannot bring back the
// earlier file or none at all.
void syncFolderOf(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    const QString file = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

constexpr qint64 WritebackStep = 8 * 1024 * 1024;

void startWriteback(int fd, qint64 offset, qint64 length)
{
#if defined(Q_OS_LINUX) && defined(SYNC_FILE_RANGE_WRITE)
    if (fd >= 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

} // namespace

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
    qint64 written = 0, handedOn = 0;
    source([&](QByteArrayView bytes) {
        if (!writeChecked(file, bytes, failure))
            return false;
        written += bytes.size();
        // Large files start going to the disk while the rest is still being written, so the
        // flush at the commit has less to wait for.
        if (written - handedOn >= WritebackStep) {
            startWriteback(file.handle(), handedOn, written - handedOn);
            handedOn = written;
        }
        return true;
    });
    if (!failure.isEmpty()) {
        file.cancelWriting();
        return Unexpected{failure};
    }
    if (!file.commit())
        return Unexpected{file.errorString()};
    syncFolderOf(path);
    return SaveResult::success();
}

} // namespace brevaro

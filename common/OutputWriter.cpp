/*
 * Writes output through a file descriptor and, for a regular file, normally puts the new contents
 * in place only when they are complete. open() chooses the way: an existing pipe or device is
 * written directly, while a regular or new file gets a temporary file beside it, which commit()
 * flushes, closes and renames over the target. The first failure stays in m_error, so later writes
 * refuse and commit() returns that reason. A writer destroyed without a successful commit()
 * removes its temporary file. The free functions wrap these steps around a source of bytes, or
 * compare files by identity.
 */
#include "common/OutputWriter.h"

#include "common/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brevaro {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Large files start going to the disk while the rest is still being written, so the flush at
// the commit has less to wait for.
constexpr qint64 WritebackStep = 2 * 1024 * 1024;

// Starts the transfer without waiting for it and promises nothing about what has reached the disk;
// commit() still needs its fsync.
void startWriteback(int fd, qint64 offset, qint64 length)
{
#if defined(Q_OS_LINUX) && defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

// The rename that replaced the file is an entry of its folder: the folder is flushed too, so
// that a power cut right after a save cannot bring back the earlier file or none at all.
void syncFolder(const QString &folder)
{
    // A failure here is not reported: the rename has already happened and the new file is in
    // place.
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The file a regular-file target's bytes live in: links are followed, and a link to a file
// that does not exist yet stands for that file.
QString resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // exists() follows links, so a link to a missing file gets here. open() has already turned
    // away a loop of links, whose stat fails with ELOOP, so the recursion comes to an end.
    if (info.isSymLink())
        return resolvedTarget(info.symLinkTarget());
    return info.absoluteFilePath();
}

// Creates the temporary file in the target's own folder, because rename works only within one file
// system. For /data/a.txt and the random number 0x2a the name is /data/.a.txt.0000002a.tmp. O_EXCL
// refuses a name already in use, and only that refusal leads to another try; on other errors the
// caller reads errno.
int openTemporary(const QString &target, QString &temporary)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                    QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                  QLatin1Char('0'));
        const int fd =
            ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

QString systemErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на устройстве не осталось места");
    case EDQUOT:
        return QStringLiteral("превышена квота на диске");
    case EFBIG:
        return QStringLiteral("файл слишком велик (превышен предел размера файла)");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("файловая система только для чтения");
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case ENOTDIR:
        return QStringLiteral("часть пути — не папка");
    case EISDIR:
        return QStringLiteral("это папка");
    case EPIPE:
        return QStringLiteral("читающая сторона канала закрыта");
    case EBADF:
        return QStringLiteral("поток закрыт");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("нет такого устройства");
    case ELOOP:
        return QStringLiteral("слишком много ссылок в пути");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    case EAGAIN:
        return QStringLiteral("ресурс временно недоступен");
    case EINVAL:
        return QStringLiteral("недопустимая операция для этого файла");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    default:
        // Codes without a text of their own take the system's wording, passed through inRussian.
        return inRussian(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// The source is left with no descriptor and no temporary name, so its destructor neither closes
// the file nor deletes the one now owned here. The name is cleared explicitly because a moved-from
// string need not be empty.
OutputWriter::OutputWriter(OutputWriter &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_ownsFd(other.m_ownsFd),
      m_target(std::move(other.m_target)), m_temporary(std::move(other.m_temporary)),
      m_error(std::move(other.m_error)), m_written(other.m_written), m_handedOn(other.m_handedOn),
      m_seekable(other.m_seekable)
{
    other.m_temporary.clear();
}

OutputWriter::~OutputWriter()
{
    // Standard output is not owned and stays open. A successful commit() has cleared both members,
    // so nothing is left to do after it.
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(encoded(m_temporary).constData());
}

Expected<OutputWriter> OutputWriter::open(const QString &path, SaveOption option)
{
    if (path.isEmpty())
        return Unexpected{QStringLiteral("не указан путь")};
    OutputWriter w;
    struct stat st;
    const bool exists = ::stat(encoded(path).constData(), &st) == 0;
    // ENOENT is no failure yet: the file may be new. A missing folder gives the same code and is
    // caught further down.
    if (!exists && errno != ENOENT)
        return Unexpected{systemErrorText(errno)};
    if (exists && S_ISDIR(st.st_mode))
        return Unexpected{QStringLiteral("это папка")};
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a device, a terminal, a socket or a pipe (through /proc/self/fd): written
        // where it is, never replaced.
        w.m_fd = ::open(encoded(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (w.m_fd < 0)
            return Unexpected{systemErrorText(errno)};
        return w;
    }
    w.m_target = resolvedTarget(path);
    const QString folder = QFileInfo(w.m_target).absolutePath();
    if (!QFileInfo(folder).isDir())
        return Unexpected{QStringLiteral("папка «%1» не существует").arg(shown(folder))};
    w.m_fd = openTemporary(w.m_target, w.m_temporary);
    if (w.m_fd < 0) {
        // Kept at once, as the calls that follow may change errno.
        const int error = errno;
        // The file was not created by this writer, so the destructor must not unlink that name.
        w.m_temporary.clear();
        if (option == SaveOption::DirectWriteFallback && exists &&
            (error == EACCES || error == EPERM)) {
            // O_TRUNC empties the earlier file right here, so its contents are lost even if a
            // later write fails.
            w.m_fd =
                ::open(encoded(w.m_target).constData(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
            if (w.m_fd < 0)
                return Unexpected{systemErrorText(errno)};
            w.m_seekable = true;
            return w;
        }
        // A folder that exists but takes no files (/proc, /sys) says "no such file": that
        // would read as if the target itself were missing.
        if (error == ENOENT)
            return Unexpected{
                QStringLiteral("в папке «%1» нельзя создать файл").arg(shown(folder))};
        return Unexpected{QStringLiteral("в папке «%1» не создаётся временный файл: %2")
                              .arg(shown(folder), systemErrorText(error))};
    }
    // The new file keeps the earlier one's permissions.
    if (exists)
        ::fchmod(w.m_fd, st.st_mode & 07777);
    w.m_seekable = true;
    return w;
}

Expected<OutputWriter> OutputWriter::standardOutput()
{
    struct stat st;
    // fstat serves only to find out whether the descriptor is open.
    if (::fstat(STDOUT_FILENO, &st) != 0)
        return Unexpected{QStringLiteral("стандартный вывод закрыт")};
    OutputWriter w;
    w.m_fd = STDOUT_FILENO;
    w.m_ownsFd = false;
    return w;
}

// Keeps the first reason, since later failures are mostly its consequences, and returns false so
// that callers can pass it straight on.
bool OutputWriter::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

bool OutputWriter::write(QByteArrayView bytes)
{
    if (!m_error.isEmpty())
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write sets no error; writing the rest then fails with the reason.
        if (n < 0)
            return fail(systemErrorText(errno));
        // Writing nothing sets no errno; without this the loop could go on forever.
        if (n == 0)
            return fail(systemErrorText(EIO));
        done += n;
    }
    m_written += bytes.size();
    // With pieces of 1.5 MiB the first stays below the 2 MiB step; the second brings the total to
    // 3 MiB, and the range from 0 to 3 MiB is handed on in one go.
    if (replaces() && m_written - m_handedOn >= WritebackStep) {
        startWriteback(m_fd, m_handedOn, m_written - m_handedOn);
        m_handedOn = m_written;
    }
    return true;
}

// Overwrites bytes already written, for instance a header whose values are known only at the end.
// pwrite leaves the file position alone, so write() goes on where it stopped.
bool OutputWriter::writeAt(qint64 offset, QByteArrayView bytes)
{
    if (!m_error.isEmpty())
        return false;
    // The range must end within what was written: with 100 bytes written, 4 bytes at offset 96
    // pass and 5 do not. A refused range counts as a failure of the whole output, so commit()
    // fails too.
    if (!m_seekable || offset < 0 || offset + bytes.size() > m_written)
        return fail(systemErrorText(EINVAL));
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(systemErrorText(n < 0 ? errno : EIO));
        done += n;
    }
    return true;
}

SaveResult OutputWriter::commit()
{
    if (!m_error.isEmpty())
        return Unexpected{m_error};
    if (m_fd < 0)
        return Unexpected{QStringLiteral("вывод уже завершён")};
    // Taken out first, so that neither a second commit() nor the destructor closes the descriptor
    // again.
    const int fd = std::exchange(m_fd, -1);
    int error = 0;
    // A pipe or a terminal cannot be flushed to a disk; a file or a block device can, and its
    // late write errors show only here.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        error = errno;
    // The descriptor is closed even after a failed flush, but the flush's error is the one kept.
    if (m_ownsFd && ::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    // The rename comes last and only without an error, so the target's name does not pass to
    // contents that failed to flush.
    if (error == 0 && replaces() &&
        ::rename(encoded(m_temporary).constData(), encoded(m_target).constData()) != 0)
        error = errno;
    if (error != 0) {
        // m_temporary stays set here, which lets the destructor delete the unfinished file.
        fail(systemErrorText(error));
        return Unexpected{m_error};
    }
    if (replaces()) {
        // The temporary name no longer exists after the rename; cleared, it is not unlinked later.
        m_temporary.clear();
        syncFolder(QFileInfo(m_target).absolutePath());
    }
    return SaveResult::success();
}

SaveResult writeOutput(const QString &path, QByteArrayView bytes, SaveOption option)
{
    return writeOutput(
        path, [bytes](const ByteSink &sink) { sink(bytes); }, option);
}

namespace {

SaveResult writeThrough(Expected<OutputWriter> opened, const ByteSource &source)
{
    // A failed open ends here, before the source has produced anything.
    if (!opened)
        return Unexpected{opened.error()};
    OutputWriter &w = *opened;
    // The false result lets a source stop early. One that ignores it does no harm to the outcome,
    // as the writer refuses further bytes and commit() reports the failure.
    source([&w](QByteArrayView bytes) { return w.write(bytes); });
    return w.commit();
}

} // namespace

SaveResult writeOutput(const QString &path, const ByteSource &source, SaveOption option)
{
    return writeThrough(OutputWriter::open(path, option), source);
}

// Hands the source the writer itself, so that it can use writeAt() as well as write().
SaveResult writeOutputWith(const QString &path, const std::function<void(OutputWriter &)> &source,
                           SaveOption option)
{
    Expected<OutputWriter> opened = OutputWriter::open(path, option);
    if (!opened)
        return Unexpected{opened.error()};
    source(*opened);
    return opened->commit();
}

SaveResult writeStandardOutput(const ByteSource &source)
{
    return writeThrough(OutputWriter::standardOutput(), source);
}

namespace {

std::optional<FileIdentity> identityOfRegular(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    // Device and inode together name a file, so paths that differ through links still compare
    // equal.
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace

std::optional<FileIdentity> regularFileIdentityOf(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return identityOfRegular(st);
}

std::optional<FileIdentity> regularFileIdentity(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return identityOfRegular(st);
}

bool isSameFile(const QString &a, const QString &b)
{
    const std::optional<FileIdentity> first = regularFileIdentity(a);
    // The first identity must exist: two missing files both give nullopt, which would compare
    // equal.
    return first && first == regularFileIdentity(b);
}

// Only words the message; whether output and input are one file is not checked here.
QString replacesInputReason(const QString &output)
{
    return QStringLiteral("файл результата «%1» — это сам файл с тестами: тесты были бы "
                          "заменены строками")
        .arg(shown(output));
}

} // namespace brevaro

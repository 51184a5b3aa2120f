#pragma once

#include "common/Expected.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace brevaro {

// Success, or a Russian reason for the failure.
using SaveResult = Expected<void, QString>;

// Takes an output's bytes piece by piece; false once a write has failed.
using ByteSink = std::function<bool(QByteArrayView)>;
// Writes an output's bytes into a sink.
using ByteSource = std::function<void(const ByteSink &)>;

enum class SaveOption
{
    None = 0,
    // When the folder does not let the temporary file be created (no write permission on it),
    // write the file in place instead, as an editor would. Only then is the earlier file not
    // kept whole on a failure.
    DirectWriteFallback = 1,
};

// The one way every output of the program reaches its target. The writer, not its callers,
// decides how:
// - a regular file (through any links, or a new one) is replaced as a whole: the bytes go to
//   a temporary file beside it that is renamed over it once all of it is written and flushed,
//   then the folder is flushed; a failure leaves the earlier file as it was;
// - anything else that takes bytes (a FIFO, a device, a terminal, a pipe, standard output) is
//   written directly, never replaced, and every write is checked.
class OutputWriter
{
public:
    static Expected<OutputWriter> open(const QString &path, SaveOption option = SaveOption::None);
    static Expected<OutputWriter> standardOutput();

    OutputWriter(OutputWriter &&other) noexcept;
    OutputWriter &operator=(OutputWriter &&) = delete;
    OutputWriter(const OutputWriter &) = delete;
    // An output that was not committed is given up: a temporary file is removed, the target
    // stays as it was.
    ~OutputWriter();

    // Writes all of bytes; false once any write has failed (error() then says why), after
    // which nothing more is written.
    bool write(QByteArrayView bytes);
    // Flushes what was written and, for a regular file, puts it in the target's place.
    SaveResult commit();
    const QString &error() const { return m_error; }
    // Whether the target is a regular file that is replaced (else it is written directly).
    bool replaces() const { return !m_temporary.isEmpty(); }
    // Whether bytes written may be written again (a regular file): writeAt then does, for a
    // format that fills in a header once what follows it is written.
    bool seekable() const { return m_seekable; }
    // Writes bytes again at offset, within what was written; false as write.
    bool writeAt(qint64 offset, QByteArrayView bytes);
    qint64 written() const { return m_written; }

private:
    OutputWriter() = default;
    bool fail(const QString &reason);

    int m_fd = -1;
    bool m_ownsFd = true;
    QString m_target;    // the file the temporary one replaces
    QString m_temporary; // empty when written directly
    QString m_error;
    qint64 m_written = 0;
    qint64 m_handedOn = 0;
    bool m_seekable = false;
};

// Writes the bytes to path through an OutputWriter.
SaveResult writeOutput(const QString &path, QByteArrayView bytes,
                       SaveOption option = SaveOption::None);
SaveResult writeOutput(const QString &path, const ByteSource &source,
                       SaveOption option = SaveOption::None);
// The same for a source that writes through the writer itself, where it may write again.
SaveResult writeOutputWith(const QString &path, const std::function<void(OutputWriter &)> &source,
                           SaveOption option = SaveOption::None);
// The same to standard output.
SaveResult writeStandardOutput(const ByteSource &source);

// Which file a path or an open stream is: its device and inode.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &) const = default;
};
// Of a regular file, through links; nothing for a missing file, a FIFO, a device: only a
// regular file would be replaced by an output.
std::optional<FileIdentity> regularFileIdentity(const QString &path);
std::optional<FileIdentity> regularFileIdentityOf(int fd);
// Whether two paths name the same regular file, through links and hard links alike.
bool isSameFile(const QString &a, const QString &b);

// The reason a save over the loaded test file is refused, naming the output.
QString replacesInputReason(const QString &output);

// The system's error number in Russian words.
QString systemErrorText(int error);

} // namespace brevaro

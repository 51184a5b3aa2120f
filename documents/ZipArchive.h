#pragma once

#include "common/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

struct zip;
struct zip_file;

namespace brevaro {

// A zip archive opened for reading (libzip). Parts are read in bounded pieces: a part
// that would expand beyond MaxPartSize, or beyond MaxRatio times its packed size once
// past RatioFloor, is refused, and so is an encrypted one. Errors are Russian reasons
// without the archive's name, which the caller adds.
class ZipArchive
{
public:
    // Parts are streamed, so their size does not bound memory (the text kept is bounded on its
    // own); this bound only ends a read that would never end. A LibreOffice bank takes about
    // 1.5 KB of document.xml a test.
    static constexpr qint64 MaxPartSize = qint64(4) * 1024 * 1024 * 1024;
    static constexpr qint64 MaxRatio = 100;
    // Small parts may pack better than MaxRatio without being a threat.
    static constexpr qint64 RatioFloor = 1024 * 1024;
    // Parts whose definitions are all kept (styles, list numbering): a real one takes a few
    // hundred kilobytes, and what is kept grows with it.
    static constexpr qint64 MaxDefinitionsSize = 64 * 1024 * 1024;

    class Part;

    static Expected<ZipArchive> open(const QString &path);
    // The archive in memory; bytes must outlive the archive.
    static Expected<ZipArchive> fromBytes(QByteArrayView bytes);
    // Whether the bytes begin as a zip archive does.
    static bool hasZipSignature(QByteArrayView head);

    ZipArchive(ZipArchive &&) noexcept;
    ZipArchive &operator=(ZipArchive &&) noexcept;
    ~ZipArchive();

    // The same archive opened once more: one archive is read by one thread at a time.
    Expected<ZipArchive> reopen() const;
    // Whether the part name has the same sizes and checksum here and in other.
    bool sameEntry(const ZipArchive &other, const char *name) const;

    bool contains(const char *name) const;
    Expected<Part> openPart(const char *name) const;

private:
    struct Closer
    {
        void operator()(zip *archive) const;
    };
    ZipArchive(zip *archive, QString path, QByteArrayView bytes);
    std::unique_ptr<zip, Closer> m_zip;
    // Where it was opened from, for reopen().
    QString m_path;
    QByteArrayView m_bytes;
};

// One part being unpacked.
class ZipArchive::Part
{
public:
    Part(Part &&) noexcept;
    Part &operator=(Part &&) noexcept;
    ~Part();

    // Up to max bytes into data; 0 at the end; -1 on an error, which error() then tells.
    qint64 read(char *data, qint64 max);
    const QString &error() const { return m_error; }
    // The size the archive declares for the part, unpacked.
    qint64 declaredSize() const { return m_declared; }
    // For a part that is small in any real document: it fails once it is declared or found
    // larger than bytes, long before MaxPartSize.
    void limitTo(qint64 bytes);

private:
    friend class ZipArchive;
    struct Closer
    {
        void operator()(zip_file *file) const;
    };
    Part(zip_file *file, QString name, qint64 packed, qint64 declared);
    // Unpacking of our own, where a faster inflater than libzip's is at hand: m_file then gives
    // the packed bytes.
    struct Inflater;
    qint64 inflate(char *data, qint64 max);
    bool fail(const QString &reason);
    QString overLimit() const;

    std::unique_ptr<zip_file, Closer> m_file;
    std::unique_ptr<Inflater> m_inflater;
    QString m_name;
    qint64 m_packed = 0;
    qint64 m_declared = 0;
    qint64 m_read = 0;
    qint64 m_limit = MaxPartSize;
    QString m_error;
};

} // namespace brevaro

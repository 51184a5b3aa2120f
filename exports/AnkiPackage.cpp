#include "exports/AnkiPackage.h"

#include "exports/AnkiCollection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <zip.h>

#ifdef BREVARO_HAVE_ISAL
#include "common/Parallel.h"

#include <deque>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <mutex>
#include <zlib.h>
#endif

namespace brevaro::anki {

// The collection deflated already, in parts one after another, which libzip copies into the
// archive as they are.
struct Deflated
{
    std::vector<QByteArray> parts;
    zip_uint64_t size = 0; // unpacked
    quint32 crc = 0;
    size_t readPart = 0;
    qsizetype readAt = 0;

    zip_uint64_t deflatedSize() const
    {
        zip_uint64_t bytes = 0;
        for (const QByteArray &part : parts)
            bytes += zip_uint64_t(part.size());
        return bytes;
    }
};

namespace {

class Failed
{
public:
    explicit Failed(QString why) : message(std::move(why)) {}
    QString message;
};

QString zipError(zip_t *archive)
{
    return QStringLiteral("архив: %1").arg(QString::fromLocal8Bit(zip_strerror(archive)));
}

zip_int64_t deflatedSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *d = static_cast<Deflated *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        d->readPart = 0;
        d->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        auto *out = static_cast<char *>(data);
        zip_uint64_t read = 0;
        while (read < length && d->readPart < d->parts.size()) {
            const QByteArray &part = d->parts[d->readPart];
            const qsizetype n = std::min(qsizetype(length - read), part.size() - d->readAt);
            std::memcpy(out + read, part.constData() + d->readAt, size_t(n));
            read += zip_uint64_t(n);
            d->readAt += n;
            if (d->readAt == part.size()) {
                ++d->readPart;
                d->readAt = 0;
            }
        }
        return zip_int64_t(read);
    }
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        // A method and sizes of its own tell libzip the bytes are compressed already.
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                      ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = d->size;
        stat->comp_size = d->deflatedSize();
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->crc = d->crc;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
        auto *codes = static_cast<int *>(data);
        codes[0] = codes[1] = 0;
        return 2 * sizeof(int);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

#ifdef BREVARO_HAVE_ISAL
// Raw deflate of in by ISA-L at its quickest level, appended to out: it ends on a byte and is
// not final, so that such parts joined in order are one stream.
void appendDeflated(QByteArrayView in, QByteArray &out)
{
    thread_local std::vector<uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
    // ISA-L takes at most 4 GB a call.
    constexpr qsizetype Call = qsizetype(1) << 30;
    for (qsizetype at = 0; at < in.size(); at += Call) {
        const QByteArrayView piece = in.sliced(at, std::min(in.size() - at, Call));
        // Deflated in place after what out holds: stored blocks at worst, each with its few
        // bytes of header.
        const qsizetype before = out.size();
        out.resize(before + piece.size() + piece.size() / 1024 + 4096);
        isal_zstream s;
        isal_deflate_init(&s);
        s.level = 1;
        s.level_buf = level.data();
        s.level_buf_size = uint32_t(level.size());
        s.end_of_stream = 0;
        s.flush = FULL_FLUSH;
        s.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(piece.data()));
        s.avail_in = uint32_t(piece.size());
        s.next_out = reinterpret_cast<uint8_t *>(out.data() + before);
        s.avail_out = uint32_t(out.size() - before);
        if (isal_deflate(&s) != COMP_OK || s.avail_in != 0)
            throw Failed(QStringLiteral("база не сжата"));
        out.truncate(before + qsizetype(s.total_out));
    }
}

quint32 crcOf(QByteArrayView bytes)
{
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(bytes.data()),
                           uint64_t(bytes.size()));
}

// The collection deflated as it comes, by both threads: each piece of pages is copied, so that
// the file's memory goes on to later pages, and deflated by whichever thread has a moment
// (help(), between the notes it makes), into a part of one deflate stream. The file's first
// pages come last and go first; an empty final block ends the stream.
class PieceDeflater
{
public:
    // On the thread that writes the pages.
    void pages(QByteArrayView bytes)
    {
        QByteArray copy;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                copy = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        // Copied outside the lock, so that the deflating thread is not kept waiting.
        copy.resize(bytes.size());
        std::memcpy(copy.data(), bytes.data(), size_t(bytes.size()));
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back({m_parts.size(), std::move(copy)});
        m_parts.emplace_back();
    }

    // Deflates a waiting piece, if there is one; on any thread. False when none was waiting.
    bool help()
    {
        Waiting piece;
        {
            const std::lock_guard lock(m_mutex);
            if (m_waiting.empty())
                return false;
            piece = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        Part part;
        part.size = piece.bytes.size();
        part.crc = crcOf(piece.bytes);
        appendDeflated(piece.bytes, part.deflated);
        const std::lock_guard lock(m_mutex);
        m_parts[piece.part] = std::move(part);
        m_spare.push_back(std::move(piece.bytes));
        return true;
    }

    Deflated finish(QByteArrayView head)
    {
        // What is still waiting, on two threads.
        inParallel(
            [this] {
                while (help()) {
                }
            },
            [this] {
                while (help()) {
                }
            });
        Deflated d;
        d.parts.reserve(m_parts.size() + 2);
        d.parts.emplace_back();
        appendDeflated(head, d.parts.back());
        d.crc = crcOf(head);
        d.size = zip_uint64_t(head.size());
        for (Part &part : m_parts) {
            d.crc = quint32(crc32_combine(d.crc, part.crc, z_off_t(part.size)));
            d.size += zip_uint64_t(part.size);
            d.parts.push_back(std::move(part.deflated));
        }
        // An empty stored block, the last.
        d.parts.push_back(QByteArray("\x01\x00\x00\xff\xff", 5));
        return d;
    }

private:
    struct Waiting
    {
        size_t part = 0;
        QByteArray bytes;
    };
    struct Part
    {
        QByteArray deflated;
        qsizetype size = 0;
        quint32 crc = 0;
    };
    std::mutex m_mutex;
    std::deque<Waiting> m_waiting;
    std::vector<Part> m_parts;
    std::vector<QByteArray> m_spare;
};
#endif

struct SourceFree
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

// Zips the collection (deflated already, or whole for libzip to deflate) and the media list
// into out, which libzip takes.
void zipInto(zip_source_t *out, Deflated *deflated, QByteArrayView collection)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_t *archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(out);
        throw Failed(QStringLiteral("архив не создан (код %1)").arg(zip_error_code_zip(&error)));
    }
    static const char media[] = "{}";
    zip_source_t *db = deflated ? zip_source_function(archive, deflatedSource, deflated)
                                : zip_source_buffer(archive, collection.data(),
                                                    zip_uint64_t(collection.size()), 0);
    zip_source_t *list = zip_source_buffer(archive, media, sizeof media - 1, 0);
    zip_int64_t dbIndex = -1;
    if (db)
        dbIndex = zip_file_add(archive, "collection.anki2", db, ZIP_FL_ENC_UTF_8);
    if (dbIndex < 0 && db)
        zip_source_free(db);
    const zip_int64_t listIndex = list ? zip_file_add(archive, "media", list, 0) : -1;
    if (listIndex < 0 && list)
        zip_source_free(list);
    // The collection is mostly text that deflates well; the quickest level costs a fraction of
    // the time for a few per cent more bytes.
    if (dbIndex < 0 || listIndex < 0 ||
        (!deflated &&
         zip_set_file_compression(archive, zip_uint64_t(dbIndex), ZIP_CM_DEFLATE, 1) < 0)) {
        const QString why = zipError(archive);
        zip_discard(archive);
        throw Failed(why);
    }
    if (zip_close(archive) < 0) {
        const QString why = zipError(archive);
        zip_discard(archive);
        throw Failed(why);
    }
}

// The package zipped in memory.
std::shared_ptr<zip_source_t> zippedInMemory(Deflated *deflated, QByteArrayView collection)
{
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> out(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!out)
        throw Failed(QStringLiteral("архив не создан в памяти"));
    // Kept past zip_close, which writes into it.
    zip_source_keep(out.get());
    zipInto(out.get(), deflated, collection);
    return std::shared_ptr<zip_source_t>(out.release(), SourceFree());
}

// libzip's output written straight into a writer that can write again what it wrote: libzip
// fills in each entry's header once the entry's data is written. libzip hands over a few
// kilobytes at a time: they are gathered into writes of a megabyte.
struct WriterTarget
{
    static constexpr qsizetype Gathered = 1 << 20;
    OutputWriter *out = nullptr;
    QByteArray pending; // after what out has
    qint64 at = 0;
    zip_error_t error{};

    qint64 size() const { return out->written() + pending.size(); }
    bool flush()
    {
        const bool done = pending.isEmpty() || out->write(pending);
        pending.truncate(0);
        return done;
    }
    // The bytes at at, again over what was written and on at its end.
    bool write(QByteArrayView bytes)
    {
        const qint64 flushed = out->written();
        if (at < flushed) {
            const qsizetype n = qsizetype(std::min<qint64>(flushed - at, bytes.size()));
            if (!out->writeAt(at, bytes.first(n)))
                return false;
            at += n;
            bytes = bytes.sliced(n);
        }
        if (at < size()) {
            const qsizetype n = qsizetype(std::min<qint64>(size() - at, bytes.size()));
            std::memcpy(pending.data() + (at - flushed), bytes.data(), size_t(n));
            at += n;
            bytes = bytes.sliced(n);
        }
        if (bytes.isEmpty())
            return true;
        if (at != size())
            return false;
        pending.append(bytes.data(), bytes.size());
        at += bytes.size();
        return pending.size() < Gathered || flush();
    }
};

zip_int64_t writerTarget(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *t = static_cast<WriterTarget *>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: { // an empty archive to begin with
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE;
        stat->size = 0;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        return 0;
    case ZIP_SOURCE_COMMIT_WRITE:
        if (t->flush())
            return 0;
        zip_error_set(&t->error, ZIP_ER_WRITE, 0);
        return -1;
    case ZIP_SOURCE_TELL_WRITE:
        return t->at;
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(
            zip_uint64_t(t->at), zip_uint64_t(t->size()), data, length, &t->error);
        if (to < 0)
            return -1;
        t->at = to;
        return 0;
    }
    case ZIP_SOURCE_WRITE:
        if (!t->write(QByteArrayView(static_cast<const char *>(data), qsizetype(length)))) {
            zip_error_set(&t->error, ZIP_ER_WRITE, 0);
            return -1;
        }
        return zip_int64_t(length);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&t->error, data, length);
    default:
        zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

void Package::writeTo(const ByteSink &sink) const
{
    std::shared_ptr<zip_source_t> zipped;
    try {
        zipped = zippedInMemory(m_deflated.get(), m_collection);
    } catch (const Failed &failure) {
        throw PackageUnreadable{failure.message};
    }
    zip_source_t *source = zipped.get();
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(source) != 0)
        throw PackageUnreadable{QStringLiteral("архив не прочитан из памяти")};
    QByteArray piece(1 << 20, Qt::Uninitialized);
    zip_uint64_t left = stat.size;
    while (left > 0) {
        const zip_int64_t read =
            zip_source_read(source, piece.data(), std::min(left, zip_uint64_t(piece.size())));
        if (read <= 0) {
            zip_source_close(source);
            throw PackageUnreadable{QStringLiteral("архив не прочитан из памяти")};
        }
        left -= zip_uint64_t(read);
        if (!sink(QByteArrayView(piece.constData(), qsizetype(read))))
            break;
    }
    zip_source_close(source);
}

void Package::writeTo(OutputWriter &out) const
{
    // A device or a FIFO takes the archive made whole in memory first.
    if (!out.seekable()) {
        writeTo([&out](QByteArrayView bytes) { return out.write(bytes); });
        return;
    }
    WriterTarget target;
    target.out = &out;
    target.pending.reserve(WriterTarget::Gathered);
    zip_error_init(&target.error);
    try {
        zip_source_t *source = zip_source_function_create(writerTarget, &target, nullptr);
        if (!source)
            throw Failed(QStringLiteral("архив не создан"));
        zipInto(source, m_deflated.get(), m_collection);
    } catch (const Failed &failure) {
        // A write that failed is the writer's to tell; else the archive itself failed.
        zip_error_fini(&target.error);
        if (out.error().isEmpty())
            throw PackageUnreadable{failure.message};
        return;
    }
    zip_error_fini(&target.error);
}

// Makes packages.
struct PackageMaker
{
    // The package of the collection write() makes into a sink, of tests notes.
    static Expected<Package> of(qint64 tests, bool quickDeflate, const CollectionWriter &write);
};

Expected<Package> PackageMaker::of(qint64 tests, bool quickDeflate, const CollectionWriter &write)
{
    Package out;
    out.tests = tests;
    try {
#ifdef BREVARO_HAVE_ISAL
        if (quickDeflate) {
            PieceDeflater deflater;
            std::optional<Deflated> deflated;
            const Expected<void> made =
                write({[&deflater](QByteArrayView pages) { deflater.pages(pages); },
                       [&](QByteArrayView head) { deflated = deflater.finish(head); },
                       [&deflater] { return deflater.help(); }});
            if (!made)
                return Unexpected{made.error()};
            out.m_deflated = std::make_shared<Deflated>(std::move(*deflated));
            return out;
        }
#else
        Q_UNUSED(quickDeflate)
#endif
        Expected<QByteArray> whole = wholeCollection(write);
        if (!whole)
            return Unexpected{whole.error()};
        out.m_collection = std::move(*whole);
    } catch (const Failed &failure) {
        return Unexpected{failure.message};
    }
    return out;
}

Expected<Package> makePackage(const RecordList &bank, const QString &bankName, bool quickDeflate,
                              size_t pagedMinimum)
{
    return PackageMaker::of(qint64(bank.records.size()), quickDeflate,
                            [&](const CollectionSink &sink) {
                                return writeCollection(bank, bankName, sink, pagedMinimum);
                            });
}

Expected<Package> makePackage(const TestText &text, const ConversionSettings &settings,
                              const QString &bankName, ExportedBank &reading, bool quickDeflate,
                              qsizetype pieceBytes, size_t pagedMinimum)
{
    Expected<Package> made = PackageMaker::of(0, quickDeflate, [&](const CollectionSink &sink) {
        return writeCollection(text, settings, bankName, sink, reading, pieceBytes, pagedMinimum);
    });
    if (made)
        made->tests = reading.records;
    return made;
}

namespace {

// The package's bytes in memory.
Expected<ExportedBank> inMemory(const Expected<Package> &made)
{
    if (!made)
        return Unexpected{made.error()};
    ExportedBank out;
    try {
        made->writeTo([&out](QByteArrayView piece) {
            out.bytes += piece;
            return true;
        });
    } catch (const PackageUnreadable &failure) {
        return Unexpected{failure.message};
    }
    out.written = made->tests;
    return out;
}

} // namespace

Expected<ExportedBank> package(const RecordList &bank, const QString &bankName, bool quickDeflate,
                               size_t pagedMinimum)
{
    return inMemory(makePackage(bank, bankName, quickDeflate, pagedMinimum));
}

Expected<ExportedBank> package(const TestText &text, const ConversionSettings &settings,
                               const QString &bankName, bool quickDeflate, qsizetype pieceBytes,
                               size_t pagedMinimum)
{
    ExportedBank reading;
    Expected<ExportedBank> made = inMemory(
        makePackage(text, settings, bankName, reading, quickDeflate, pieceBytes, pagedMinimum));
    if (made)
        made->takeReading(std::move(reading));
    return made;
}

} // namespace brevaro::anki

#include "exports/AnkiPackage.h"

#include "exports/AnkiCollection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <zip.h>

#ifdef BREVARO_HAVE_ISAL
#include "common/Parallel.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>
#endif

namespace brevaro::anki {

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

// The collection deflated already, which libzip copies into the archive as it is.
struct Deflated
{
    QByteArray bytes;
    zip_uint64_t size = 0; // unpacked
    quint32 crc = 0;
    qsizetype read = 0;
};

zip_int64_t deflatedSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *d = static_cast<Deflated *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        d->read = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qsizetype n = std::min(qsizetype(length), d->bytes.size() - d->read);
        std::memcpy(data, d->bytes.constData() + d->read, size_t(n));
        d->read += n;
        return n;
    }
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        // A method and sizes of its own tell libzip the bytes are compressed already.
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                      ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = d->size;
        stat->comp_size = zip_uint64_t(d->bytes.size());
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
// Stored blocks at worst, each with its few bytes of header.
qsizetype deflateBound(qsizetype bytes)
{
    return bytes + bytes / 1024 + 4096;
}

// Raw deflate at ISA-L's quickest level into out, which holds deflateBound(in) bytes; gives
// the bytes written, or -1. A part that is not the last ends on a byte and is not final, so that
// the parts joined are one stream.
qsizetype deflatePart(QByteArrayView in, bool last, char *out)
{
    isal_zstream s;
    isal_deflate_init(&s);
    std::vector<uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
    s.level = 1;
    s.level_buf = level.data();
    s.level_buf_size = uint32_t(level.size());
    s.end_of_stream = last ? 1 : 0;
    s.flush = last ? NO_FLUSH : FULL_FLUSH;
    s.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(in.data()));
    s.avail_in = uint32_t(in.size());
    s.next_out = reinterpret_cast<uint8_t *>(out);
    s.avail_out = uint32_t(deflateBound(in.size()));
    if (isal_deflate(&s) != COMP_OK || s.avail_in != 0 ||
        (last && s.internal_state.state != ZSTATE_END))
        return -1;
    return qsizetype(s.total_out);
}

quint32 crcOf(QByteArrayView bytes)
{
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(bytes.data()),
                           uint64_t(bytes.size()));
}

// The bytes deflated by two threads, each its half and its check sum, into one buffer;
// nothing where ISA-L failed.
std::optional<Deflated> deflatedInTwo(QByteArrayView bytes)
{
    const qsizetype half = bytes.size() / 2;
    const qsizetype secondAt = deflateBound(half);
    Deflated d;
    d.bytes.resize(secondAt + deflateBound(bytes.size() - half));
    qsizetype first = -1, second = -1;
    quint32 firstCrc = 0, secondCrc = 0;
    inParallel(
        [&] {
            first = deflatePart(bytes.first(half), false, d.bytes.data());
            firstCrc = crcOf(bytes.first(half));
        },
        [&] {
            second = deflatePart(bytes.sliced(half), true, d.bytes.data() + secondAt);
            secondCrc = crcOf(bytes.sliced(half));
        });
    if (first < 0 || second < 0)
        return std::nullopt;
    std::memmove(d.bytes.data() + first, d.bytes.constData() + secondAt, size_t(second));
    d.bytes.truncate(first + second);
    d.size = zip_uint64_t(bytes.size());
    d.crc = quint32(crc32_combine(firstCrc, secondCrc, z_off_t(bytes.size() - half)));
    return d;
}
#endif

struct SourceFree
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

// The package: the collection and the media list, zipped in memory.
QByteArray writePackage(QByteArrayView collection, qsizetype quickDeflateMinimum)
{
    std::optional<Deflated> deflated;
#ifdef BREVARO_HAVE_ISAL
    // ISA-L takes at most 4 GB a call.
    if (collection.size() >= quickDeflateMinimum && collection.size() < (qsizetype(1) << 32))
        deflated = deflatedInTwo(collection);
#else
    Q_UNUSED(quickDeflateMinimum)
#endif
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_source_t, SourceFree> out(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!out)
        throw Failed(QStringLiteral("архив не создан в памяти"));
    // Kept past zip_close, which writes into it.
    zip_source_keep(out.get());
    zip_t *archive = zip_open_from_source(out.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(out.get());
        throw Failed(QStringLiteral("архив не создан (код %1)").arg(zip_error_code_zip(&error)));
    }
    static const char media[] = "{}";
    zip_source_t *db = deflated ? zip_source_function(archive, deflatedSource, &*deflated)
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
    zip_stat_t stat;
    QByteArray bytes;
    if (zip_source_stat(out.get(), &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
        zip_source_open(out.get()) == 0) {
        bytes.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(out.get(), bytes.data(), stat.size);
        zip_source_close(out.get());
        if (read == zip_int64_t(stat.size))
            return bytes;
    }
    throw Failed(QStringLiteral("архив не прочитан из памяти"));
}

} // namespace

Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               qsizetype quickDeflateMinimum, size_t pagedMinimum)
{
    ExportedBank out;
    const Expected<QByteArray> made = collection(bank, bankName, pagedMinimum);
    if (!made)
        return Unexpected{made.error()};
    try {
        out.bytes = writePackage(*made, quickDeflateMinimum);
    } catch (const Failed &failure) {
        return Unexpected{failure.message};
    }
    out.written = qint64(bank.records.size());
    return out;
}

} // namespace brevaro::anki

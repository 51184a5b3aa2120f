/*
 * Reads single parts out of a zip archive as bounded streams, giving failures as Russian messages.
 * An archive comes from a path or from memory and remembers which, so that it can be opened again;
 * openPart() checks encryption and declared sizes before it hands out a Part. Part::read() then
 * takes bytes either from libzip, which unpacks them, or from inflate(), which unpacks libzip's
 * raw bytes with ISA-L, and measures what really came out against the same bounds. The first error
 * stays in the Part and ends its reading. A Part does not own the archive, which has to stay open
 * while the Part is read.
 */
#include "documents/ZipArchive.h"

#include <QFile>
#include <algorithm>
#include <zip.h>

#ifdef BREVARO_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace brevaro {

namespace {

// libzip's reason for an error, in Russian; the code for one it has no text for here.
QString reason(int code)
{
    switch (code) {
    case ZIP_ER_MULTIDISK:
        return QStringLiteral("архив из нескольких томов не поддерживается");
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        return QStringLiteral("ошибка перехода по файлу");
    case ZIP_ER_READ:
        return QStringLiteral("ошибка чтения");
    case ZIP_ER_CRC:
        return QStringLiteral("не сходится контрольная сумма");
    case ZIP_ER_NOENT:
        return QStringLiteral("нет такой части");
    case ZIP_ER_OPEN:
        return QStringLiteral("файл не открывается");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("сжатые данные повреждены");
    case ZIP_ER_MEMORY:
        return QStringLiteral("не хватает памяти");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("способ сжатия не поддерживается");
    case ZIP_ER_EOF:
        return QStringLiteral("файл обрывается раньше конца");
    case ZIP_ER_NOZIP:
        return QStringLiteral("это не zip-архив");
    case ZIP_ER_INCONS:
        return QStringLiteral("оглавление архива не согласуется с его содержимым");
    case ZIP_ER_ENCRNOTSUPP:
        return QStringLiteral("способ шифрования не поддерживается");
    default:
        // The password errors have no text here, since openPart() and Part::read() answer them
        // with encrypted().
        return QStringLiteral("ошибка libzip %1").arg(code);
    }
}

QString damaged(int code)
{
    return QStringLiteral("файл повреждён или это не архив документа (%1)").arg(reason(code));
}

QString encrypted()
{
    return QStringLiteral("документ зашифрован паролем; сохраните его без пароля и откройте снова");
}

QString tooLarge(const QString &name)
{
    return QStringLiteral("часть %1 распаковывается в слишком большой объём "
                          "(больше %2 МБ или в %3 раз больше сжатой) — это похоже на зип-бомбу")
        .arg(name)
        .arg(ZipArchive::MaxPartSize / (1024 * 1024))
        .arg(ZipArchive::MaxRatio);
}

// The ratio counts only above RatioFloor: 1 MB out of 10 bytes passes. Above it the division
// rounds down, so with 20000 packed bytes a size of 2000099 passes (20000 is not more than 20000)
// and 2000100 is refused. Dividing size instead of multiplying packed also keeps a huge packed
// size from overflowing. A packed size of 0 refuses whatever is above the floor.
bool overBounds(qint64 size, qint64 packed)
{
    return size > ZipArchive::MaxPartSize ||
           (size > ZipArchive::RatioFloor && size / ZipArchive::MaxRatio > packed);
}

} // namespace

#ifdef BREVARO_HAVE_ISAL
struct ZipArchive::Part::Inflater
{
    static constexpr zip_uint64_t InputSize = 64 * 1024;

    // The state starts out for raw deflate, which is how zip stores it, without a gzip or zlib
    // header. ISA-L therefore checks no checksum itself, and crc and running below do that work.
    Inflater() { isal_inflate_init(&state); }

    inflate_state state;
    std::unique_ptr<unsigned char[]> input{new unsigned char[InputSize]};
    bool inputEnded = false;
    quint32 crc = 0;     // what the archive says
    quint32 running = 0; // of what came out so far
};
#else
// An empty type is enough here: unique_ptr needs a complete one to destroy it, though none is ever
// made.
struct ZipArchive::Part::Inflater
{
};
#endif

void ZipArchive::Closer::operator()(zip *archive) const
{
    // The archive is only read, so it is dropped without the writing that zip_close() could do.
    zip_discard(archive);
}

void ZipArchive::Part::Closer::operator()(zip_file *file) const
{
    zip_fclose(file);
}

ZipArchive::ZipArchive(zip *archive, QString path, QByteArrayView bytes)
    : m_zip(archive), m_path(std::move(path)), m_bytes(bytes)
{
}
ZipArchive::ZipArchive(ZipArchive &&) noexcept = default;
ZipArchive &ZipArchive::operator=(ZipArchive &&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Expected<ZipArchive> ZipArchive::open(const QString &path)
{
    int code = ZIP_ER_OK;
    zip *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return Unexpected{damaged(code)};
    // The path is kept and the bytes stay empty, which is how reopen() tells this archive from one
    // in memory.
    return ZipArchive(archive, path, {});
}

Expected<ZipArchive> ZipArchive::fromBytes(QByteArrayView bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it stays the caller's, and libzip reads from it
    // in place.
    zip_source_t *source =
        zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return Unexpected{damaged(code)};
    }
    zip *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // The code is taken out before zip_error_fini() clears the error. A failed open leaves the
        // source with us, so it is freed here; after a successful one the archive owns it.
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        return Unexpected{damaged(code)};
    }
    zip_error_fini(&error);
    return ZipArchive(archive, {}, bytes);
}

Expected<ZipArchive> ZipArchive::reopen() const
{
    // An archive reopened from memory views the same bytes, so they must outlive it as well.
    return m_path.isEmpty() ? fromBytes(m_bytes) : open(m_path);
}

bool ZipArchive::sameEntry(const ZipArchive &other, const char *name) const
{
    zip_stat_t mine, theirs;
    zip_stat_init(&mine);
    zip_stat_init(&theirs);
    if (zip_stat(m_zip.get(), name, 0, &mine) != 0 ||
        zip_stat(other.m_zip.get(), name, 0, &theirs) != 0)
        return false;
    // An entry that lacks one of these fields counts as different, because the fields libzip left
    // unset say nothing. The contents themselves are not compared.
    constexpr zip_uint64_t Needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    return (mine.valid & Needed) == Needed && (theirs.valid & Needed) == Needed &&
           mine.size == theirs.size && mine.comp_size == theirs.comp_size && mine.crc == theirs.crc;
}

bool ZipArchive::hasZipSignature(QByteArrayView head)
{
    // The first is the header of an entry; the second is the closing record, with which an archive
    // without entries begins.
    return head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06");
}

bool ZipArchive::contains(const char *name) const
{
    return zip_name_locate(m_zip.get(), name, 0) >= 0;
}

Expected<ZipArchive::Part> ZipArchive::openPart(const char *name) const
{
    const QString shown = QString::fromUtf8(name);
    const zip_int64_t index = zip_name_locate(m_zip.get(), name, 0);
    if (index < 0)
        return Unexpected{QStringLiteral("в нём нет части %1").arg(shown)};
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &stat) != 0)
        return Unexpected{damaged(zip_error_code_zip(zip_get_error(m_zip.get())))};
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return Unexpected{encrypted()};
    // An unknown packed size becomes 0, the strictest case for overBounds(). An unknown unpacked
    // size passes as 0 here and is left to the checks in Part::read().
    const qint64 packed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
    // A declared size too big for qint64 turns negative in the conversion and is refused here too.
    if (declared < 0 || overBounds(declared, packed))
        return Unexpected{tooLarge(shown)};
#ifdef BREVARO_HAVE_ISAL
    constexpr zip_uint64_t Known = ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_SIZE;
    // Our own unpacking needs the checksum from the archive, since libzip does not verify an entry
    // read with ZIP_FL_COMPRESSED. Entries stored in another way go through libzip.
    const bool ownInflate = (stat.valid & Known) == Known && stat.comp_method == ZIP_CM_DEFLATE;
#else
    const bool ownInflate = false;
#endif
    zip_file *file =
        zip_fopen_index(m_zip.get(), zip_uint64_t(index), ownInflate ? ZIP_FL_COMPRESSED : 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(m_zip.get()));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
            return Unexpected{encrypted()};
        return Unexpected{damaged(code)};
    }
    Part part(file, shown, packed, declared);
#ifdef BREVARO_HAVE_ISAL
    if (ownInflate) {
        part.m_inflater = std::make_unique<Part::Inflater>();
        part.m_inflater->crc = quint32(stat.crc);
    }
#endif
    return part;
}

ZipArchive::Part::Part(zip_file *file, QString name, qint64 packed, qint64 declared)
    : m_file(file), m_name(std::move(name)), m_packed(packed), m_declared(declared)
{
}
// These are defaulted here and not in the header, where Inflater is still an incomplete type that
// unique_ptr could not destroy.
ZipArchive::Part::Part(Part &&) noexcept = default;
ZipArchive::Part &ZipArchive::Part::operator=(Part &&) noexcept = default;
ZipArchive::Part::~Part() = default;

qint64 ZipArchive::Part::read(char *data, qint64 max)
{
    // An error is final: each later call fails with the same message, and limitTo() can set one
    // before the first read.
    if (!m_error.isEmpty())
        return -1;
    // One byte past the bound is enough to know that the part overflows it.
    const qint64 room = m_limit + 1 - m_read;
    const qint64 n = m_inflater ? inflate(data, std::min(max, room))
                                : zip_fread(m_file.get(), data, zip_uint64_t(std::min(max, room)));
    // inflate() has already written its own reason; without one, the failure is libzip's and its
    // code is read from the file below.
    if (n < 0 && !m_error.isEmpty())
        return -1;
    if (n < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(m_file.get()));
        m_error = QStringLiteral("часть %1 не распаковывается: %2").arg(m_name, reason(code));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
            m_error = encrypted();
        return -1;
    }
    m_read += n;
    // With a limit of 10 and 10 bytes read, room is 1: a result of 0 means the part ended exactly
    // at the limit, and a result of 1 makes m_read 11 and fails here.
    if (m_read > m_limit) {
        m_error = overLimit();
        return -1;
    }
    // The declared size is only the archive's claim, so the ratio is checked again on what came
    // out. The size bound cannot trip here, as m_limit is at most MaxPartSize.
    if (overBounds(m_read, m_packed)) {
        m_error = tooLarge(m_name);
        return -1;
    }
    return n;
}

void ZipArchive::Part::limitTo(qint64 bytes)
{
    // However large bytes is, MaxPartSize still holds. A part declared above the limit fails at
    // once, before anything is unpacked, but an earlier error keeps its message.
    m_limit = std::min(bytes, MaxPartSize);
    if (m_declared > m_limit && m_error.isEmpty())
        m_error = overLimit();
}

QString ZipArchive::Part::overLimit() const
{
    return QStringLiteral("часть %1 больше %2 МБ, а в настоящем документе она во много раз "
                          "меньше — документ повреждён")
        .arg(m_name)
        .arg(m_limit / (1024 * 1024));
}

bool ZipArchive::Part::fail(const QString &reason)
{
    m_error = QStringLiteral("часть %1 не распаковывается: %2").arg(m_name, reason);
    return false;
}

qint64 ZipArchive::Part::inflate(char *data, qint64 max)
{
#ifdef BREVARO_HAVE_ISAL
    Inflater &f = *m_inflater;
    inflate_state &s = f.state;
    // The stream ended in an earlier call and its checksum matched, so this is the 0 that tells
    // the caller of the end.
    if (s.block_state == ISAL_BLOCK_FINISH)
        return 0;
    s.next_out = reinterpret_cast<uint8_t *>(data);
    s.avail_out = uint32_t(std::min<qint64>(max, 1 << 30));
    // The loop goes on until the output is full or the stream ends, so running out of packed input
    // midway does not look like the end of the part.
    while (s.avail_out > 0 && s.block_state != ISAL_BLOCK_FINISH) {
        // Input left over from the last call is used up first; next_in still points into f.input,
        // which must not be overwritten before that.
        if (s.avail_in == 0 && !f.inputEnded) {
            const zip_int64_t got = zip_fread(m_file.get(), f.input.get(), Inflater::InputSize);
            if (got < 0)
                return -1; // libzip's reason, as read() gives it
            f.inputEnded = got == 0;
            s.next_in = f.input.get();
            s.avail_in = uint32_t(got);
        }
        // Only negative results are errors; needing more input is reported by a positive one.
        if (isal_inflate(&s) < 0) {
            fail(QStringLiteral("сжатые данные повреждены"));
            return -1;
        }
        // Out of input with room left and the stream not finished: it was cut short. (With no
        // room left, what the inflater holds comes out on the next call.)
        if (s.avail_in == 0 && f.inputEnded && s.avail_out > 0 &&
            s.block_state != ISAL_BLOCK_FINISH) {
            fail(QStringLiteral("сжатые данные оборваны"));
            return -1;
        }
    }
    const qint64 n = max - qint64(s.avail_out);
    // The checksum carries on from the previous piece, so it covers the whole part however the
    // reads divide it.
    f.running =
        crc32_gzip_refl(f.running, reinterpret_cast<const unsigned char *>(data), uint64_t(n));
    // The checksum can be judged only at the end of the stream. Earlier pieces have been handed
    // out by then, so a caller can rely on the part only after read() has returned 0.
    if (s.block_state == ISAL_BLOCK_FINISH && f.running != f.crc) {
        fail(QStringLiteral("контрольная сумма не совпадает"));
        return -1;
    }
    return n;
#else
    Q_UNUSED(data);
    Q_UNUSED(max);
    // Not reached: without ISA-L openPart() never sets m_inflater, and the body is here because
    // read() names the function.
    return -1;
#endif
}

} // namespace brevaro

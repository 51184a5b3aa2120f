/*
 * Unpacks a zip part into fixed-size pieces on one thread and feeds them, or bytes read straight
 * from the archive, to an XML scanner on the reader's thread. The reader loops through take() and
 * release(), and the scanner asks for more by reporting that it needs data. One mutex guards the
 * pipe's positions and one condition variable announces their changes. A large part can be split:
 * unpacking ends and holds the first reader at a midpoint, setCut() moves that stop to a start
 * tag, and a second reader goes on from there without the lock.
 */
#include "conversion/XmlPart.h"

#include "common/LargePages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace brevaro {

namespace {

constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 HeadSize = 64 * 1024;

// The encoding the start of a part shows or declares, when it is not UTF-8.
QByteArray otherEncoding(QByteArrayView head)
{
    // Without a mark, UTF-16 shows in its first two characters, "<?". The length 4 is given
    // because the literal holds zero bytes, which would otherwise end it.
    if (head.startsWith("\xFE\xFF") || head.startsWith(QByteArrayView("\0<\0?", 4)))
        return "UTF-16BE";
    if (head.startsWith("\xFF\xFE") || head.startsWith(QByteArrayView("<\0?\0", 4)))
        return "UTF-16LE";
    if (!head.startsWith("<?xml"))
        return {};
    const qsizetype close = head.indexOf("?>");
    // A declaration with no "?>" in these bytes becomes an empty view, so no encoding is found and
    // the text is read as UTF-8.
    const QByteArrayView declaration = head.first(close < 0 ? 0 : close);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype p = at + 8;
    while (p < declaration.size() && (declaration[p] == ' ' || declaration[p] == '='))
        ++p;
    if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\''))
        return {};
    // The closing quote must be the same character as the opening one: encoding='koi8-r' gives
    // KOI8-R.
    const qsizetype end = declaration.indexOf(declaration[p], p + 1);
    if (end < 0)
        return {};
    const QByteArray name = declaration.sliced(p + 1, end - p - 1).toByteArray().toUpper();
    // Bytes that read as ASCII cannot be UTF-16 whatever the declaration says.
    if (name == "UTF-8" || name == "UTF8" || name.startsWith("UTF-16"))
        return {};
    return name;
}

} // namespace

// Storage from an aligned operator new must be given back with the same alignment.
void PartPipe::PieceDeleter::operator()(char *piece) const
{
    ::operator delete(piece, std::align_val_t(PieceSize));
}

// After the full pieces comes one more: the short tail or, when the size is an exact multiple of
// PieceSize, an empty piece that only marks the end. The table is sized at once, so a piece can be
// stored while others are being read.
PartPipe::PartPipe(ZipArchive::Part part)
    : m_part(std::move(part)), m_pieces(size_t(ZipArchive::MaxPartSize / PieceSize + 2))
{
}

PartPipe::~PartPipe() = default;

// Fills each piece outside the lock and publishes it under the lock, so m_unpacked covers finished
// bytes only. close() is noticed between pieces: one already begun is still filled.
bool PartPipe::unpack(bool forCut)
{
    for (size_t i = 0;; ++i) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
        }
        Piece piece;
        qint64 filled = 0, n = 0;
        try {
            if (i >= m_pieces.size())
                throw std::bad_alloc(); // the archive refuses a part this large before
            // Aligned, so that the system may back a piece with one large page.
            piece.reset(
                static_cast<char *>(::operator new(PieceSize, std::align_val_t(PieceSize))));
            preferLargePages(piece.get(), PieceSize);
            while (filled < PieceSize &&
                   (n = m_part.read(piece.get() + filled, PieceSize - filled)) > 0)
                filled += n;
            // A copy, since the first piece may be let go long before setCut() looks at the head.
            if (i == 0)
                m_head = QByteArray(piece.get(), std::min<qint64>(filled, HeadSize));
        } catch (...) {
            // Memory ran out: the reader stops here, and the failure goes on to the caller.
            {
                const std::lock_guard lock(m_mutex);
                m_error = QStringLiteral("не хватило памяти");
                m_failed = true;
            }
            m_changed.notify_all();
            throw;
        }
        // A piece filled to the brim does not tell whether more follows; the next round then reads
        // 0 bytes and ends with an empty piece.
        const bool ended = n <= 0 && filled < PieceSize;
        {
            const std::lock_guard lock(m_mutex);
            m_pieces[i] = std::move(piece);
            m_unpacked += filled;
            if (n < 0) {
                m_error = m_part.error();
                m_failed = true;
            } else if (ended) {
                m_ended = true;
                // Half of what the first reader has left is for a second one.
                const qint64 at = m_taken + m_given;
                if (forCut && m_unpacked - at >= 2 * PieceSize)
                    m_limit = at + (m_unpacked - at) / 2;
            }
        }
        m_changed.notify_all();
        if (n < 0 || ended)
            return n == 0;
    }
}

// Searches without the lock: unpacking is over, and the first reader cannot pass m_limit, so the
// pieces from there on stay in place. The cut is never before that limit, so the reader cannot
// have overrun it.
qint64 PartPipe::setCut(QByteArrayView element, std::vector<QByteArray> inside)
{
    qint64 from = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_limit == NoLimit || m_cutSet || m_closed)
            return -1;
        from = m_limit;
    }
    // A second reader scans bytes as UTF-8 from the cut on.
    qint64 cut = -1;
    if (!element.isEmpty() && otherEncoding(m_head).isEmpty()) {
        const QByteArray tag = '<' + element.toByteArray();
        for (qint64 at = from; cut < 0;) {
            const QByteArrayView piece = unpackedFrom(at);
            if (piece.isEmpty())
                break;
            // A tag across two pieces is passed over: the next one will do.
            for (qsizetype found = piece.indexOf(tag); found >= 0 && cut < 0;
                 found = piece.indexOf(tag, found + 1)) {
                // The character after the name must end it, or "<row" would also match
                // "<rowBreaks".
                const qsizetype after = found + tag.size();
                if (after < piece.size() && QByteArrayView(" \t\r\n>/").contains(piece[after]))
                    cut = at + found;
            }
            at += piece.size();
        }
    }
    if (cut < 0) {
        noCut();
        return -1;
    }
    {
        const std::lock_guard lock(m_mutex);
        // The cut and its open elements change together under the lock, before the held reader is
        // woken to use them.
        m_limit = cut;
        m_cutSet = true;
        m_inside = std::move(inside);
    }
    m_changed.notify_all();
    return cut;
}

void PartPipe::noCut() noexcept
{
    {
        const std::lock_guard lock(m_mutex);
        // A cut already set stays, as a second reader may have started from it.
        if (!m_cutSet)
            m_limit = NoLimit;
    }
    m_changed.notify_all();
}

// Gives at most the rest of one piece, as pieces are not adjacent in memory. With 5 MiB taken and
// plenty unpacked, that is piece 2 from its 1 MiB mark, 1 MiB long. Bytes at hand go out before a
// failure or the end is reported, so text ahead of an error is still read. A reader at a limit
// that is not yet a cut waits here for setCut() or noCut().
qint64 PartPipe::take(const char *&data)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const qint64 available = std::min(m_unpacked, m_limit);
        if (m_taken < available) {
            const qint64 i = m_taken / PieceSize;
            data = m_pieces[size_t(i)].get() + (m_taken - i * PieceSize);
            m_given = std::min(available, (i + 1) * PieceSize) - m_taken;
            return m_given;
        }
        if (m_cutSet && !m_cutDropped && m_taken == m_limit)
            return AtCut;
        if (m_failed)
            return -1;
        if (m_ended && m_taken == m_unpacked)
            return 0;
        m_changed.wait(lock);
    }
}

void PartPipe::release()
{
    // Declared outside the locked block, so the memory is freed after the mutex is released and
    // the unpacking thread need not wait for it.
    std::vector<Piece> passed;
    {
        const std::lock_guard lock(m_mutex);
        m_taken += m_given;
        m_given = 0;
        // Pieces wholly passed go, unless a second reader may still be on them.
        if (!m_cutDropped) {
            // A piece goes only when its last byte is passed. As m_taken stops at the cut, the
            // piece the cut lies in stays for the second reader unless the cut is at its very
            // start, and then it is not passed at all.
            for (; (m_passed + 1) * PieceSize <= m_taken; ++m_passed)
                passed.push_back(std::move(m_pieces[size_t(m_passed)]));
        }
    }
}

void PartPipe::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_stopSecond = true;
    }
    m_changed.notify_all();
}

void PartPipe::dropCut()
{
    {
        // From here on release() frees no more pieces, because a second reader may take a moment
        // to see m_stopSecond; they live until the pipe is destroyed.
        const std::lock_guard lock(m_mutex);
        m_cutDropped = true;
        m_limit = NoLimit;
        m_stopSecond = true;
    }
    m_changed.notify_all();
}

// Takes no lock, so it relies on unpack() having ended and on the offset being at or after the
// place where the first reader is held.
QByteArrayView PartPipe::unpackedFrom(qint64 offset) const
{
    if (offset >= m_unpacked)
        return {};
    const qint64 i = offset / PieceSize;
    const qint64 pieceEnd = std::min(m_unpacked, (i + 1) * PieceSize);
    return QByteArrayView(m_pieces[size_t(i)].get() + (offset - i * PieceSize), pieceEnd - offset);
}

// The size is asked of m_part, not of the moved-from argument; this needs m_part to be declared
// before m_declaredSize.
XmlPart::XmlPart(ZipArchive::Part part, QString name)
    : m_part(std::move(part)), m_declaredSize(m_part->declaredSize()), m_name(std::move(name))
{
}

XmlPart::XmlPart(PartPipe &pipe, QString name)
    : m_pipe(&pipe), m_declaredSize(pipe.declaredSize()), m_name(std::move(name))
{
}

XmlPart::XmlPart(PartPipe &pipe, QString name, qint64 from)
    : m_pipe(&pipe), m_from(from), m_declaredSize(pipe.declaredSize()), m_name(std::move(name))
{
    // The scanner starts as if the enclosing elements had been opened, and m_depth counts them, so
    // depths agree with those of a reader from the start. There is no encoding to look for in
    // mid-text: setCut() sets a cut in UTF-8 parts only.
    m_xml.continueInside(pipe.cutInside());
    m_depth = int(pipe.cutInside().size());
    m_sniffed = true;
}

void XmlPart::goPastCut()
{
    m_atCut = false;
    m_pipe->dropCut();
}

bool XmlPart::fail(QString reason)
{
    m_error = std::move(reason);
    return false;
}

// Starts from the token next() has just met and moves on only after handling it. A false without
// an error means the end of the document or a stop at the cut.
bool XmlPart::nextSlowly()
{
    for (;;) {
        switch (m_xml.token()) {
        case XmlScanner::Token::NeedData:
            // After a failure nothing more is fed, so further calls keep returning false with the
            // first reason.
            if (!m_error.isEmpty() || !feed())
                return false;
            break;
        case XmlScanner::Token::StartElement:
            ++m_depth;
            return true;
        case XmlScanner::Token::EndElement:
            --m_depth;
            return true;
        case XmlScanner::Token::Characters:
            return true;
        case XmlScanner::Token::EndDocument:
            return false;
        case XmlScanner::Token::Invalid:
            if (m_error.isEmpty())
                fail(QStringLiteral("часть %1 повреждена: %2 (строка %3, позиция %4)")
                         .arg(m_name, m_xml.errorString())
                         .arg(m_xml.lineNumber())
                         .arg(m_xml.columnNumber()));
            return false;
        }
        m_xml.next();
    }
}

bool XmlPart::feed()
{
    if (m_pipe && m_from >= 0) {
        if (!m_pipe->secondMayGoOn())
            return fail(QStringLiteral("чтение части %1 со середины прервано").arg(m_name));
        const QByteArrayView piece = m_pipe->unpackedFrom(m_from);
        m_from += piece.size();
        return hand(piece.data(), piece.size(), false);
    }
    if (m_pipe) {
        for (;;) {
            const char *data = nullptr;
            const qint64 n = m_pipe->take(data);
            if (n == PartPipe::AtCut) {
                // Stopping is right only if the scanner's open elements are those the cut was set
                // with; a tag found by byte search could lie in a comment, for instance. Otherwise
                // the cut is dropped and take() is asked again, which now gives the bytes beyond
                // it.
                if (m_xml.restsInside(m_pipe->cutInside()) && m_mayStop && m_mayStop()) {
                    m_atCut = true;
                    return false;
                }
                m_pipe->dropCut();
                continue;
            }
            if (n < 0)
                return fail(m_pipe->error());
            const bool handed = hand(data, n, false);
            // The end stays taken: there is nothing after it to unpack.
            if (n > 0)
                m_pipe->release();
            return handed;
        }
    }
    // Encoded bytes wait in m_raw, since the scanner's room is for UTF-8.
    if (m_decoder) {
        m_raw.resize(ChunkSize);
        const qint64 n = m_part->read(m_raw.data(), ChunkSize);
        if (n < 0)
            return fail(m_part->error());
        return hand(m_raw.constData(), n, false);
    }
    // Straight into the scanner's room, with no copy between.
    char *const to = m_xml.space(ChunkSize);
    const qint64 n = m_part->read(to, ChunkSize);
    if (n < 0)
        return fail(m_part->error());
    return hand(to, n, true);
}

bool XmlPart::hand(const char *data, qint64 n, bool inScannerSpace)
{
    // The first bytes alone decide the encoding, before any of them is passed to the scanner.
    if (!m_sniffed) {
        m_sniffed = true;
        m_encoding = otherEncoding(QByteArrayView(data, n));
        if (!m_encoding.isEmpty()) {
            m_decoder.emplace(m_encoding.constData());
            if (!m_decoder->isValid())
                return fail(QStringLiteral("часть %1 в кодировке %2, которая не поддерживается")
                                .arg(m_name, QString::fromLatin1(m_encoding)));
        }
    }
    if (n == 0) {
        // Still a success: the scanner itself then reports whether the document ended properly.
        m_xml.finish();
        return true;
    }
    if (m_decoder)
        return transcode(QByteArrayView(data, n));
    if (!inScannerSpace)
        std::memcpy(m_xml.space(n), data, size_t(n));
    m_xml.added(n);
    return true;
}

bool XmlPart::transcode(QByteArrayView bytes)
{
    // The decoder keeps a character split between two chunks for the next call. The whole chunk is
    // decoded before addData() touches the scanner, because the first chunk may lie in the
    // scanner's own room.
    const QString text = (*m_decoder)(bytes);
    if (m_decoder->hasError())
        return fail(QStringLiteral("часть %1 повреждена: текст не в кодировке %2")
                        .arg(m_name, QString::fromLatin1(m_encoding)));
    m_xml.addData(text.toUtf8());
    return true;
}

bool XmlPart::skipElement()
{
    // The start tag is already counted: read at depth 3, it is skipped once the depth is 2, with
    // its end tag consumed and nested elements passed on the way.
    const int depth = m_depth - 1;
    while (m_depth > depth) {
        if (!next())
            return false;
    }
    return true;
}

} // namespace brevaro

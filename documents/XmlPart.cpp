/*
 * Feeds the XML scanner from a part of an archive and counts element depth on the way. When the
 * scanner runs dry, nextSlowly() calls feed(), which takes bytes from a pipe, from a start
 * unpacked earlier or from the part's own stream, and passes them to hand(). The first block
 * decides the encoding; from then on bytes go to the scanner as they are or through transcode(). A
 * PartPipe passes two buffers back and forth between threads, with take() and release() called in
 * turn. The first failure is kept in m_error, and the reading ends there.
 */
#include "documents/XmlPart.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace brevaro {

namespace {

constexpr qint64 ChunkSize = XmlPart::ChunkSize;

// The encoding the start of a part shows or declares, when it is not UTF-8.
QByteArray otherEncoding(QByteArrayView head)
{
    // The UTF-16 forms without a byte order mark hold zero bytes, so their length is given: as
    // plain C strings they would end at the first zero.
    if (head.startsWith("\xFE\xFF") || head.startsWith(QByteArrayView("\0<\0?", 4)))
        return "UTF-16BE";
    if (head.startsWith("\xFF\xFE") || head.startsWith(QByteArrayView("<\0?\0", 4)))
        return "UTF-16LE";
    if (!head.startsWith("<?xml"))
        return {};
    const qsizetype close = head.indexOf("?>");
    // A declaration not closed within head gives an empty view; no encoding is found in it and the
    // part is taken as UTF-8.
    const QByteArrayView declaration = head.first(close < 0 ? 0 : close);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype p = at + 8;
    while (p < declaration.size() && (declaration[p] == ' ' || declaration[p] == '='))
        ++p;
    if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\''))
        return {};
    const qsizetype end = declaration.indexOf(declaration[p], p + 1);
    if (end < 0)
        return {};
    const QByteArray name = declaration.sliced(p + 1, end - p - 1).toByteArray().toUpper();
    // Bytes that read as ASCII cannot be UTF-16 whatever the declaration says.
    if (name == "UTF-8" || name == "UTF8" || name.startsWith("UTF-16"))
        return {};
    return name;
}

// The encodings a part may be in besides UTF-8 and UTF-16: the Cyrillic code pages and Latin-1.
// Anything else the system converter happens to know (UTF-7, say) is refused: documents are not
// written in them, and each is one more decoder that a crafted part could reach.
bool isAllowedEncoding(const QByteArray &name)
{
    static const char *const Allowed[] = {
        "UTF-16BE", "UTF-16LE",     "WINDOWS-1251",  "CP1251",     "KOI8-R",
        "KOI8-U",   "IBM866",       "CP866",         "ISO-8859-5", "ISO-8859-1",
        "LATIN1",   "WINDOWS-1252", "X-MAC-CYRILLIC"};
    return std::any_of(std::begin(Allowed), std::end(Allowed),
                       [&name](const char *allowed) { return name == allowed; });
}

} // namespace

void PartPipe::unpack()
{
    // Buffers are filled in the order 0, 1, 0, 1, the same turn that m_next takes in release(), so
    // pieces arrive in the order of the part.
    for (int i = 0;; i ^= 1) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_closed || m_sizes[i] == Free; });
            if (m_closed)
                return;
        }
        // A free piece is this thread's alone.
        qint64 n = -1;
        try {
            m_pieces[i].resize(ChunkSize);
            n = m_part.read(m_pieces[i].data(), ChunkSize);
        } catch (...) {
            // Memory ran out: the reader stops here, and the failure goes on to the caller.
            {
                const std::lock_guard lock(m_mutex);
                m_error = QStringLiteral("не хватило памяти");
                m_sizes[i] = -1;
            }
            m_changed.notify_all();
            throw;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (n < 0)
                m_error = m_part.error();
            // Any negative result becomes -1: a -2 would read as Free, and take() would wait for a
            // piece that is not coming.
            m_sizes[i] = std::max<qint64>(n, -1);
        }
        m_changed.notify_all();
        if (n <= 0)
            return;
    }
}

qint64 PartPipe::take(const char *&data)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_sizes[m_next] != Free; });
    data = m_pieces[m_next].constData();
    return m_sizes[m_next];
}

void PartPipe::release()
{
    {
        const std::lock_guard lock(m_mutex);
        // From here the unpacking thread may overwrite the buffer, so what take() pointed to must
        // be done with by now.
        m_sizes[m_next] = Free;
        m_next ^= 1;
    }
    m_changed.notify_all();
}

void PartPipe::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

XmlPart::XmlPart(ZipArchive::Part part, QString name)
    : m_part(std::move(part)), m_declaredSize(m_part->declaredSize()), m_name(std::move(name))
{
}

XmlPart::XmlPart(PartPipe &pipe, QString name)
    : m_pipe(&pipe), m_declaredSize(pipe.declaredSize()), m_name(std::move(name))
{
}

XmlPart::XmlPart(ZipArchive::Part part, QString name, PartPieces &pieces)
    : XmlPart(std::move(part), std::move(name))
{
    m_pieces = &pieces;
}

XmlPart::XmlPart(ZipArchive::Part part, QString name, QByteArray start, qint64 at,
                 PartPieces &pieces, int piece)
    : XmlPart(std::move(part), std::move(name))
{
    m_pieces = &pieces;
    m_piece = piece;
    // The bytes in start count as read although the scanner has not had them yet: at 1000 with 200
    // bytes in start, the stream stands at 1200.
    m_read = at + start.size();
    m_start = std::move(start);
    // A piece from the middle has no byte order mark or declaration to look at; its bytes go to
    // the scanner as UTF-8.
    m_sniffed = true;
    m_xml.continueInside(pieces.inside());
    m_depth = int(pieces.inside().size());
}

bool XmlPart::isUtf8(QByteArrayView head)
{
    return otherEncoding(head).isEmpty();
}

ZipArchive::Part XmlPart::takePart()
{
    ZipArchive::Part part = std::move(*m_part);
    m_part.reset();
    return part;
}

qint64 XmlPart::readable()
{
    if (!m_pieces)
        return ChunkSize;
    // Stopping needs the scanner to have used up its data with just the expected elements open.
    // Otherwise a token or an element would be torn between two readers.
    return m_pieces->readable(m_piece, m_read, m_chunkSize, [&] {
        return m_xml.restsInside(m_pieces->inside()) && m_mayStop && m_mayStop();
    });
}

bool XmlPart::fail(QString reason)
{
    m_error = std::move(reason);
    return false;
}

bool XmlPart::nextSlowly()
{
    for (;;) {
        switch (m_xml.token()) {
        case XmlScanner::Token::NeedData:
            // A recorded error stops further feeding, so calling next() again after a failure
            // gives false again.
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
    if (m_pipe) {
        const char *data = nullptr;
        const qint64 n = m_pipe->take(data);
        if (n < 0)
            return fail(m_pipe->error());
        // The piece must be handed over before release(), because hand() copies or decodes out of
        // the pipe's own buffer.
        const bool handed = hand(data, n, false);
        // The end stays taken: there is nothing after it to unpack.
        if (n > 0)
            m_pipe->release();
        return handed;
    }
    if (!m_start.isEmpty()) {
        const QByteArray start = std::exchange(m_start, QByteArray());
        return hand(start.constData(), start.size(), false);
    }
    const qint64 room = readable();
    if (room == PartPieces::Dropped)
        return fail(QStringLiteral("чтение части %1 с середины прервано").arg(m_name));
    // Zero room means the start of the next piece. The end of the part shows differently, as a
    // read that gives 0 bytes.
    if (room == 0) {
        m_atCut = true;
        return false;
    }
    if (m_decoder) {
        // Transcoded text differs in size from its source, so the raw bytes go into a buffer of
        // their own first.
        m_raw.resize(room);
        const qint64 n = m_part->read(m_raw.data(), room);
        if (n < 0)
            return fail(m_part->error());
        m_read += n;
        return hand(m_raw.constData(), n, false);
    }
    // Straight into the scanner's room, with no copy between.
    char *const to = m_xml.space(room);
    const qint64 n = m_part->read(to, room);
    if (n < 0)
        return fail(m_part->error());
    m_read += n;
    return hand(to, n, true);
}

bool XmlPart::hand(const char *data, qint64 n, bool inScannerSpace)
{
    if (!m_sniffed) {
        m_sniffed = true;
        m_encoding = otherEncoding(QByteArrayView(data, n));
        if (!m_encoding.isEmpty()) {
            if (isAllowedEncoding(m_encoding))
                m_decoder.emplace(m_encoding.constData());
            if (!m_decoder || !m_decoder->isValid())
                return fail(QStringLiteral("часть %1 в кодировке %2, которая не поддерживается")
                                .arg(m_name, QString::fromLatin1(m_encoding)));
        }
    }
    if (n == 0) {
        if (!m_heldSurrogate.isNull())
            return unpairedSurrogate();
        m_xml.finish();
        return true;
    }
    // On the first read the bytes may still lie in the scanner's space. They were not announced
    // with added(), and transcode() has turned them into a QString before addData() writes there.
    if (m_decoder)
        return transcode(QByteArrayView(data, n));
    if (!inScannerSpace)
        std::memcpy(m_xml.space(n), data, size_t(n));
    m_xml.added(n);
    return true;
}

bool XmlPart::transcode(QByteArrayView bytes)
{
    QString text = (*m_decoder)(bytes);
    if (m_decoder->hasError())
        return fail(QStringLiteral("часть %1 повреждена: текст не в кодировке %2")
                        .arg(m_name, QString::fromLatin1(m_encoding)));
    // A UTF-16 decoder passes a surrogate without its pair through, which UTF-8 cannot hold.
    if (!m_heldSurrogate.isNull()) {
        // If one piece ends in D83D and the next begins with DE00, the two halves are joined here
        // and become one character of four UTF-8 bytes.
        text.prepend(m_heldSurrogate);
        m_heldSurrogate = QChar();
    }
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        m_heldSurrogate = text.back(); // its pair may come with the next piece
        text.chop(1);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper pair is stepped over as one character, so it adds one to the column, not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return unpairedSurrogate();
        if (c == u'\n') {
            ++m_transcodedLine;
            m_transcodedColumn = 0;
        } else {
            ++m_transcodedColumn;
        }
    }
    m_xml.addData(text.toUtf8());
    return true;
}

bool XmlPart::unpairedSurrogate()
{
    return fail(QStringLiteral("часть %1 повреждена: знак UTF-16 без пары (суррогат) "
                               "(строка %2, позиция %3)")
                    .arg(m_name)
                    .arg(m_transcodedLine)
                    .arg(m_transcodedColumn + 1));
}

bool XmlPart::skipElement()
{
    // m_depth already counts the start tag just read. If that tag brought it to 3, the loop ends
    // once the matching end tag brings it down to 2; nested elements go up and come back in
    // between.
    const int depth = m_depth - 1;
    while (m_depth > depth) {
        if (!next())
            return false;
    }
    return true;
}

} // namespace brevaro

#pragma once

#include "common/Parallel.h"
#include "documents/PartPieces.h"
#include "documents/XmlScanner.h"
#include "documents/ZipArchive.h"

#include <QStringDecoder>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brevaro {

// A part unpacked piece by piece on one thread for its reader on another: the next piece is
// unpacked while the reader scans this one. Two pieces are held at most.
class PartPipe
{
public:
    explicit PartPipe(ZipArchive::Part part) : m_part(std::move(part)) {}
    qint64 declaredSize() const { return m_part.declaredSize(); }

    // Unpacks the part up to its end, an error, or close(). Runs on the unpacking thread.
    void unpack();
    // The next piece: its size, 0 at the end, -1 on an error (error() then tells). The piece
    // stays the reader's until release().
    qint64 take(const char *&data);
    void release();
    const QString &error() const { return m_error; } // once take() gave -1
    // The reader is done: unpack() returns.
    void close();

private:
    static constexpr qint64 Free = -2;

    ZipArchive::Part m_part;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<QByteArray, 2> m_pieces;
    std::array<qint64, 2> m_sizes{Free, Free};
    int m_next = 0; // the piece the reader takes next
    bool m_closed = false;
    QString m_error;
};

// A part of a zip archive read as XML while it is being unpacked: only one piece of the
// unpacked text is held at a time. A part in another encoding than UTF-8 is turned into
// UTF-8 piece by piece on the way.
class XmlPart
{
public:
    XmlPart(ZipArchive::Part part, QString name);
    // Reads what pipe unpacks on another thread.
    XmlPart(PartPipe &pipe, QString name);
    // Reads part from its start as the first of pieces. When the reading comes to the start of
    // the next piece, the function set by setStopAtCut() says whether it stops there: then next()
    // gives false and atCut() says so. Otherwise it reads on.
    XmlPart(ZipArchive::Part part, QString name, PartPieces &pieces);
    void setStopAtCut(std::function<bool()> mayStop) { m_mayStop = std::move(mayStop); }
    // How much a piece's reader reads at a time: less than ChunkSize only for tests, whose
    // small parts are then split as large ones are.
    void setChunkSize(qint64 size) { m_chunkSize = size; }
    // Reads part as one of pieces from at, a place inside pieces.inside(): start holds the bytes
    // from there that were unpacked already, and the rest comes from part.
    XmlPart(ZipArchive::Part part, QString name, QByteArray start, qint64 at, PartPieces &pieces,
            int piece);

    bool atCut() const { return m_atCut; }
    // The part's stream, standing where the reading stopped, for a reader of another piece.
    ZipArchive::Part takePart();
    // How far the part was read, from its start.
    qint64 readSoFar() const { return m_read; }

    // Reads the next token; false at the end of the document or on an error.
    bool next()
    {
        // Inline for the usual tokens: a document is millions of them.
        switch (m_xml.next()) {
        case XmlScanner::Token::StartElement:
            ++m_depth;
            return true;
        case XmlScanner::Token::EndElement:
            --m_depth;
            return true;
        case XmlScanner::Token::Characters:
            return true;
        default:
            return nextSlowly();
        }
    }
    const XmlScanner &xml() const { return m_xml; }
    // The size the archive declares for the part, unpacked.
    qint64 declaredSize() const { return m_declaredSize; }
    // Empty while all is well; the reason once unpacking or parsing failed.
    const QString &error() const { return m_error; }
    // Skips the rest of the element whose start was just read.
    bool skipElement();
    // Skips n bytes of whole elements after the start tag just read: see
    // XmlScanner::skipContent(). False, skipping nothing, when there are not so many.
    bool skipContent(qsizetype n) { return m_xml.skipContent(n); }
    // Skips the rest of the element whose start was just read, known to be its next n bytes:
    // see XmlScanner::skipElementRest(). False, skipping nothing, when they do not fit.
    bool skipElementRest(qsizetype n, qsizetype endTag)
    {
        if (!m_xml.skipElementRest(n, endTag))
            return false;
        --m_depth;
        return true;
    }
    // Whether a part that begins so is read as UTF-8 as it stands.
    static bool isUtf8(QByteArrayView head);
    // How much a part is read at a time.
    static constexpr qint64 ChunkSize = 256 * 1024;

private:
    bool fail(QString reason);
    // next() for what needs more data, ends or fails.
    bool nextSlowly();
    // Gives the scanner the next piece of the part; false on an error.
    bool feed();
    // Gives the scanner n bytes of the part at data, which may be in its own space; 0 at the end.
    bool hand(const char *data, qint64 n, bool inScannerSpace);
    bool transcode(QByteArrayView bytes);
    bool unpairedSurrogate();

    // The room to ask the part for in one read: 0 at the start of the next piece, where the
    // reading stops; PartPieces::Dropped when this piece was dropped.
    qint64 readable();

    std::optional<ZipArchive::Part> m_part;
    PartPipe *m_pipe = nullptr;
    PartPieces *m_pieces = nullptr;
    int m_piece = 0;
    std::function<bool()> m_mayStop;
    bool m_atCut = false;
    qint64 m_chunkSize = ChunkSize;
    qint64 m_read = 0; // bytes of the part read so far, from the start
    QByteArray m_start;
    qint64 m_declaredSize = 0;
    QString m_name;
    XmlScanner m_xml;
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_encoding;
    QByteArray m_raw;
    QChar m_heldSurrogate; // the last one transcoded, until its pair comes
    // Where transcoding stands, for a message: the line from 1, characters before on it.
    qint64 m_transcodedLine = 1;
    qint64 m_transcodedColumn = 0;
    QString m_error;
    int m_depth = 0;
    bool m_sniffed = false;
};

// Parts at least this large are unpacked on another thread while they are read.
inline constexpr qint64 ReadAheadMinimum = 1024 * 1024;

// What read(XmlPart &) gives for the part, which is unpacked on another thread meanwhile when it
// is large.
template <class Read> auto readPart(ZipArchive::Part part, const QString &name, Read read)
{
    if (part.declaredSize() < ReadAheadMinimum) {
        XmlPart xml(std::move(part), name);
        return read(xml);
    }
    PartPipe pipe(std::move(part));
    XmlPart xml(pipe, name);
    std::optional<decltype(read(xml))> result;
    inParallel([&] { pipe.unpack(); },
               [&] {
                   // The unpacking ends with the reading, however that ends.
                   const std::unique_ptr<PartPipe, void (*)(PartPipe *)> closer(
                       &pipe, [](PartPipe *p) { p->close(); });
                   result.emplace(read(xml));
               });
    return std::move(*result);
}

} // namespace brevaro

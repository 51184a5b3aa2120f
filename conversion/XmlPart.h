#pragma once

#include "common/Parallel.h"
#include "conversion/XmlScanner.h"
#include "conversion/ZipArchive.h"

#include <QStringDecoder>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brevaro {

// A part unpacked on one thread for readers on others. The unpacking runs ahead of the first
// reader, which reads from the start; what it has passed is let go. Once the whole part is
// unpacked, a cut may be set: the first reader stops there, and a second reader reads on from it
// to the end meanwhile.
class PartPipe
{
public:
    static constexpr qint64 PieceSize = 2 * 1024 * 1024;
    // take() gives this when the first reader has come to the cut.
    static constexpr qint64 AtCut = -2;

    explicit PartPipe(ZipArchive::Part part);
    ~PartPipe();
    qint64 declaredSize() const { return m_part.declaredSize(); }

    // Unpacks the part up to its end, an error, or close(); runs on the unpacking thread. With
    // forCut, the first reader is held halfway through what it has left once all is unpacked,
    // until setCut() says where it stops. True when the whole part was unpacked.
    bool unpack(bool forCut);
    // The first bytes of the part, once unpack() has returned.
    QByteArrayView head() const { return m_head; }

    // The first reader's next bytes: their size, 0 at the end, -1 on an error (error() then tells),
    // AtCut at the cut. They stay the reader's until release().
    qint64 take(const char *&data);
    void release();
    const QString &error() const { return m_error; } // once take() gave -1
    // The first reader is done: unpack() returns, and so does a second reader.
    void close();

    // After unpack(true): sets the cut at the first start tag of element (its name as written)
    // from where the first reader is held on, and lets it go on up to there; the data there lies
    // inside the open elements given. -1 when there is no such tag: the first reader reads all.
    qint64 setCut(QByteArrayView element, std::vector<QByteArray> inside);
    // After unpack(true): lets the first reader read all, when no cut is set.
    void noCut() noexcept;
    const std::vector<QByteArray> &cutInside() const { return m_inside; }
    // The first reader reads on past the cut; a second reader should stop.
    void dropCut();
    bool secondMayGoOn() const { return !m_stopSecond.load(std::memory_order_relaxed); }
    // The unpacked bytes from offset up to the end of their piece; empty at the end. For a second
    // reader, from the cut on.
    QByteArrayView unpackedFrom(qint64 offset) const;

private:
    // The first reader's next stop: the cut, or where it is held while a cut is sought.
    static constexpr qint64 NoLimit = std::numeric_limits<qint64>::max();
    struct PieceDeleter
    {
        void operator()(char *piece) const;
    };
    using Piece = std::unique_ptr<char, PieceDeleter>;

    ZipArchive::Part m_part;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Pieces of PieceSize, each full but the last. The table never grows: the archive bounds a
    // part's size. A piece once published does not change until it is let go.
    std::vector<Piece> m_pieces;
    qint64 m_passed = 0; // pieces let go
    std::vector<Piece> m_free;
    QByteArray m_head;
    qint64 m_unpacked = 0;
    bool m_ended = false; // the whole part is unpacked
    bool m_failed = false;
    bool m_closed = false;
    qint64 m_taken = 0; // the first reader's place
    qint64 m_given = 0; // what it holds from there
    qint64 m_limit = NoLimit;
    bool m_cutSet = false;
    bool m_cutDropped = false;
    std::atomic<bool> m_stopSecond = false;
    std::vector<QByteArray> m_inside;
    QString m_error;
};

// A part of a zip archive read as XML while it is being unpacked: only one piece of the
// unpacked text is held at a time. A part in another encoding than UTF-8 is turned into
// UTF-8 piece by piece on the way.
class XmlPart
{
public:
    XmlPart(ZipArchive::Part part, QString name);
    // Reads what pipe unpacks on another thread, from the start.
    XmlPart(PartPipe &pipe, QString name);
    // Reads pipe's part from its cut on, which lies at from.
    XmlPart(PartPipe &pipe, QString name, qint64 from);

    // Asks mayStop, when a reader from the start comes to the pipe's cut at a place that lies
    // where the cut says, whether it stops there: then next() gives false and atCut() says so.
    // Otherwise the reading goes on past the cut.
    void setStopAtCut(std::function<bool()> mayStop) { m_mayStop = std::move(mayStop); }
    bool atCut() const { return m_atCut; }
    // Reads on past the cut where the reading stopped.
    void goPastCut();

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

private:
    bool fail(QString reason);
    // next() for what needs more data, ends or fails.
    bool nextSlowly();
    // Gives the scanner the next piece of the part; false on an error.
    bool feed();
    // Gives the scanner n bytes of the part at data, which may be in its own space; 0 at the end.
    bool hand(const char *data, qint64 n, bool inScannerSpace);
    bool transcode(QByteArrayView bytes);

    std::optional<ZipArchive::Part> m_part;
    PartPipe *m_pipe = nullptr;
    qint64 m_from = -1; // where a second reader reads next
    std::function<bool()> m_mayStop;
    bool m_atCut = false;
    qint64 m_declaredSize = 0;
    QString m_name;
    XmlScanner m_xml;
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_encoding;
    QByteArray m_raw;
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
    inParallel([&] { pipe.unpack(false); },
               [&] {
                   // The unpacking ends with the reading, however that ends.
                   const std::unique_ptr<PartPipe, void (*)(PartPipe *)> closer(
                       &pipe, [](PartPipe *p) { p->close(); });
                   result.emplace(read(xml));
               });
    return std::move(*result);
}

} // namespace brevaro

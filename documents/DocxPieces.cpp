#include "documents/DocxPieces.h"

#include "documents/DocxBody.h"
#include "documents/PartPieces.h"
#include "documents/XmlPart.h"

#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace brevaro::docx {

namespace {

const char *const MainPart = "word/document.xml";

// How far a piece's reader has come, for the thread of the first piece, which joins the piece on
// to its own lines while it is read.
struct PieceProgress
{
    std::mutex mutex; // held while the lines are copied from, and while they move
    std::condition_variable changed;
    const DocumentLines *lines = nullptr; // once the piece is read
    const std::vector<std::pair<int, int>> *marked = nullptr;
    qsizetype whole = 0; // bytes of whole lines read
    bool ended = false;
};

// Marks each number for later, and tells progress, when there is one, how far the lines have
// come: now and then, and when the reading has ended.
class LabelsLater final : public LabelSink
{
public:
    explicit LabelsLater(const Definitions &defs) : m_defs(defs) {}

    void label(DocumentLines &lines, int numId, int level) override
    {
        if (!m_defs.hasList(numId))
            return;
        lines.appendLabelMark();
        if (m_progress && m_marked.size() == m_marked.capacity()) {
            // The joining thread reads them meanwhile.
            const std::lock_guard lock(m_progress->mutex);
            m_marked.reserve(std::max<size_t>(4096, 2 * m_marked.capacity()));
        }
        m_marked.emplace_back(numId, level);
    }
    void lineEnded(const DocumentLines &lines) override
    {
        if (m_progress && lines.wholeLines() - m_published >= PublishedStep)
            publish(lines, false);
    }

    // The list and level of each number marked, in order.
    const std::vector<std::pair<int, int>> &marked() const { return m_marked; }

    void shareProgress(PieceProgress *progress, DocumentLines &lines)
    {
        m_progress = progress;
        lines.setGrowthLock(&progress->mutex);
        {
            const std::lock_guard lock(progress->mutex);
            progress->lines = &lines;
            progress->marked = &m_marked;
        }
        progress->changed.notify_all();
    }
    void publish(const DocumentLines &lines, bool ended)
    {
        if (!m_progress)
            return;
        {
            // While the joining thread copies, the reading goes on: this is told next time.
            std::unique_lock lock(m_progress->mutex, std::defer_lock);
            if (ended)
                lock.lock();
            else if (!lock.try_lock())
                return;
            m_progress->whole = lines.wholeLines();
            m_progress->ended = ended;
        }
        m_progress->changed.notify_all();
        m_published = lines.wholeLines();
    }

private:
    // Lines are told of in steps: each tells the joining thread, which copies them at once.
    static constexpr qsizetype PublishedStep = 64 * 1024;

    const Definitions &m_defs;
    std::vector<std::pair<int, int>> m_marked;
    PieceProgress *m_progress = nullptr;
    qsizetype m_published = 0;
};

// The names of the root and the body, as written, from the start of the part; empty when they
// are not there.
std::vector<QByteArray> rootAndBody(QByteArrayView head)
{
    XmlScanner xml;
    xml.addData(head);
    std::vector<QByteArray> names;
    while (names.size() < 2) {
        const XmlScanner::Token token = xml.next();
        if (token == XmlScanner::Token::StartElement)
            names.push_back(xml.qualifiedName().toByteArray());
        else if (token != XmlScanner::Token::Characters)
            return {};
    }
    if (xml.name() != "body")
        return {};
    return names;
}

// A stream of the main part, and where it stands.
struct Stream
{
    std::optional<ZipArchive::Part> part;
    qint64 at = -1;
};

// Reads the stream on up to the first paragraph tag at or past from and before until: the bytes
// read from the tag on, with at set to where it stands. Nothing when there is none.
std::optional<QByteArray> seekParagraph(Stream &stream, qint64 from, qint64 until,
                                        QByteArrayView tag, qint64 &at)
{
    QByteArray chunk(XmlPart::ChunkSize, Qt::Uninitialized);
    while (stream.at < until) {
        const qint64 n = stream.part->read(chunk.data(), std::min(chunk.size(), until - stream.at));
        if (n <= 0)
            return std::nullopt; // an error is the first reader's to find
        const QByteArrayView bytes(chunk.constData(), n);
        for (qsizetype found = bytes.indexOf(tag, std::max<qint64>(0, from - stream.at));
             found >= 0; found = bytes.indexOf(tag, found + 1)) {
            // A tag across two chunks is passed over: another will do.
            const qsizetype after = found + tag.size();
            if (after >= n)
                break;
            if (QByteArrayView(" \t\r\n>/").contains(bytes[after])) {
                at = stream.at + found;
                stream.at += n;
                return bytes.sliced(found).toByteArray();
            }
        }
        stream.at += n;
    }
    return std::nullopt;
}

// One piece of a body read in pieces, and its reader.
struct PieceRead
{
    explicit PieceRead(const Definitions &d) : defs(d) {}
    Definitions defs;
    // The first piece numbers at once, every other marks its numbers.
    LabelsNow now{defs};
    LabelsLater later{defs};
    std::optional<XmlPart> part;
    std::optional<BodyReader> reader;
    Expected<void> result = Expected<void>::success();

    // Reads the piece; the stream goes on with it when the piece ends at the next one.
    void read(PartPieces &pieces, int piece, Stream &stream, const DocxReading &reading)
    {
        if (reading.beforeReading)
            reading.beforeReading(piece);
        part->setStopAtCut([this] { return reader->atRest(); });
        part->setChunkSize(reading.chunkSize);
        result = reader->readOn();
        later.publish(reader->lines(), true);
        pieces.ended(piece);
        if (part->atCut()) {
            stream.part.emplace(part->takePart());
            stream.at = part->readSoFar();
        } else {
            stream = {};
        }
    }
};

// How much of the second piece was joined on to the first while it was read.
struct JoinedSoFar
{
    bool started = false;
    bool failed = false;
    qsizetype lines = 0;
    size_t numbers = 0;
};

// Joins the lines of the second piece on to first's as they are read, numbered on from first's,
// up to where its reader ends.
void joinWhileRead(BodyReader &first, Definitions &numbering, PieceProgress &progress,
                   JoinedSoFar &joined)
{
    std::unique_lock lock(progress.mutex);
    progress.changed.wait(lock, [&] { return progress.lines || progress.ended; });
    if (!progress.lines)
        return;
    joined.started = true;
    for (;;) {
        if (progress.whole > joined.lines) {
            const std::vector<std::pair<int, int>> &marked = *progress.marked;
            auto next = marked.cbegin() + qsizetype(joined.numbers);
            const QByteArrayView lines(progress.lines->data() + joined.lines,
                                       progress.whole - joined.lines);
            if (!first.lines().appendMarked(lines, [&] {
                    const auto [list, level] = *next++;
                    return numbering.label(list, level);
                })) {
                joined.failed = true;
                return;
            }
            joined.lines = progress.whole;
            joined.numbers = size_t(next - marked.cbegin());
        }
        if (progress.ended)
            return;
        progress.changed.wait(lock);
    }
}

} // namespace

// A large body is read in pieces by two threads at once (see PartPieces). Every piece but the
// first numbers its lists once the numbers before it are known. When a piece's reader finds the
// next one's start not between paragraphs of the body, it reads on; when a piece fails or a
// number would read otherwise than its mark, the body is read again by one reader.
Expected<QByteArray> readBodyInPieces(const ZipArchive &zip, ZipArchive::Part part,
                                      std::vector<QByteArray> inside, const Definitions &defs,
                                      const DocumentOptions &options, const DocxReading &reading)
{
    const QString name = QString::fromLatin1(MainPart);
    const QByteArray tag = '<' + inside.back().first(inside.back().indexOf(':') + 1) + 'p';
    // Declared in the order they depend on one another: a part goes before its archive.
    std::vector<std::unique_ptr<ZipArchive>> archives[2];
    PartPieces pieces(part.declaredSize(), reading.chunkSize, reading.smallestPiece,
                      std::move(inside));
    std::array<std::unique_ptr<PieceRead>, PartPieces::MaxPieces> reads;
    PieceProgress progress;
    JoinedSoFar joined;

    // Splits pieces and reads them while any is worth it.
    const auto readPieces = [&](Stream &stream, std::vector<std::unique_ptr<ZipArchive>> &own) {
        while (const std::optional<PartPieces::Split> split = pieces.split(stream.at)) {
            // The reader before waits for the start, or for word that there is none.
            auto unfound = qScopeGuard([&] { pieces.notFound(split->piece); });
            if (split->reopen) {
                stream = {};
                Expected<ZipArchive> again = zip.reopen();
                if (!again || !again->sameEntry(zip, MainPart))
                    return;
                own.push_back(std::make_unique<ZipArchive>(std::move(*again)));
                Expected<ZipArchive::Part> opened = own.back()->openPart(MainPart);
                if (!opened)
                    return;
                stream.part.emplace(std::move(*opened));
                stream.at = 0;
            }
            qint64 at = 0;
            std::optional<QByteArray> start =
                seekParagraph(stream, split->from, split->until, tag, at);
            if (!start)
                return;
            unfound.dismiss();
            pieces.found(split->piece, at);
            PieceRead &r = *(reads[size_t(split->piece)] = std::make_unique<PieceRead>(defs));
            r.part.emplace(std::move(*stream.part), name, std::move(*start), at, pieces,
                           split->piece);
            r.reader.emplace(*r.part, r.defs, options, r.later, reading.skipRepeated,
                             split->until - at);
            if (split->piece == 1)
                r.later.shareProgress(&progress, r.reader->lines());
            r.read(pieces, split->piece, stream, reading);
            // A piece that fails leaves the rest to the first reader.
            if (!r.result && !pieces.dropped(split->piece))
                pieces.dropAllButFirst();
        }
    };
    inParallel(
        [&] {
            // The first piece's thread waits no longer, however this one ends.
            const auto told = qScopeGuard([&] {
                {
                    const std::lock_guard lock(progress.mutex);
                    progress.ended = true;
                }
                progress.changed.notify_all();
            });
            Stream stream;
            readPieces(stream, archives[1]);
        },
        [&] {
            PieceRead &first = *(reads[0] = std::make_unique<PieceRead>(defs));
            Stream stream;
            first.part.emplace(std::move(part), name, pieces);
            first.reader.emplace(*first.part, first.defs, options, first.now, reading.skipRepeated);
            first.read(pieces, 0, stream, reading);
            if (first.result)
                readPieces(stream, archives[0]);
            else
                pieces.dropAllButFirst();
            // With nothing left to read, the piece after this one is joined on as it is read.
            if (first.result && first.part->atCut()) {
                const std::vector<int> chain = pieces.chain();
                if (chain.size() > 1 && chain[1] == 1)
                    joinWhileRead(*first.reader, first.defs, progress, joined);
            }
        });

    PieceRead &first = *reads[0];
    // The first piece's error is the document's, with its true place.
    if (!first.result)
        return Unexpected{first.result.error()};
    const std::vector<int> chain = pieces.chain();
    bool whole = true;
    for (size_t i = 0; i < chain.size() && whole; ++i) {
        const PieceRead *r = reads[size_t(chain[i])].get();
        // Each piece ends where the next starts, the last at the end.
        whole = r && r->result && r->part->atCut() == (i + 1 < chain.size());
    }
    if (whole) {
        // The numbers run on from the first piece's; if a piece does not join, all is read
        // again.
        DocumentLines &lines = first.reader->lines();
        Definitions &numbering = first.defs;
        // What was joined on while the second piece was read belongs there.
        if (joined.started)
            whole = !joined.failed && chain.size() > 1 && chain[1] == 1;
        for (size_t i = 1; i < chain.size() && whole; ++i) {
            PieceRead &r = *reads[size_t(chain[i])];
            const bool begun = i == 1 && joined.started;
            auto next = r.later.marked().cbegin() + qsizetype(begun ? joined.numbers : 0);
            whole = lines.appendRest(
                std::move(r.reader->lines()),
                [&] {
                    const auto [list, level] = *next++;
                    return numbering.label(list, level);
                },
                begun ? joined.lines : 0);
            reads[size_t(chain[i])].reset();
        }
        if (whole)
            return first.reader->take();
    }
    reads = {};
    Expected<ZipArchive::Part> again = zip.openPart(MainPart);
    if (!again)
        return Unexpected{again.error()};
    return readPart(std::move(*again), name, [&](XmlPart &xml) {
        Definitions fresh = defs;
        LabelsNow labels(fresh);
        return BodyReader(xml, fresh, options, labels, reading.skipRepeated).read();
    });
}

std::vector<QByteArray> bodyStart(const ZipArchive &zip)
{
    Expected<ZipArchive::Part> part = zip.openPart(MainPart);
    if (!part)
        return {};
    QByteArray chunk(XmlPart::ChunkSize, Qt::Uninitialized);
    const qint64 n = part->read(chunk.data(), chunk.size());
    if (n <= 0)
        return {};
    const QByteArrayView head(chunk.constData(), n);
    return XmlPart::isUtf8(head) ? rootAndBody(head) : std::vector<QByteArray>();
}

} // namespace brevaro::docx

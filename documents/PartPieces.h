#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace brevaro {

// A part read in pieces by readers on two threads at once, each unpacking the part on a stream of
// its own. The first piece starts at the part's start. A thread with nothing to read splits the
// piece with the most left to read: the new piece starts at a place its own reader finds (a
// paragraph) a little past the middle of what is left. The reader before reads up to that place
// and stops there when it stands at rest; otherwise it reads on, the new piece is dropped, and
// nothing more is split.
//
// Unpacking up to a place costs about a quarter of reading up to it, so a thread may split even
// a piece that lies behind its stream: it unpacks the part afresh from the start.
class PartPieces
{
public:
    static constexpr int MaxPieces = 64;
    // What readable() gives a reader whose piece was dropped.
    static constexpr qint64 Dropped = -1;

    // A part of this size that its readers read in chunks of chunkSize; no piece split off is
    // smaller than smallest. Every piece but the first starts inside these open elements
    // (outermost first, names as written).
    PartPieces(qint64 size, qint64 chunkSize, qint64 smallest, std::vector<QByteArray> inside);
    const std::vector<QByteArray> &inside() const { return m_inside; }

    struct Split
    {
        int piece;
        qint64 from;  // the piece starts at a place found from here on
        qint64 until; // and before here, where the piece after it starts or the part ends
        bool reopen;  // the thread's stream stands past from, or it has none
    };
    // A new piece for a thread with nothing to read whose stream stands at streamAt (-1 when it
    // has none); nothing when no piece is worth splitting. Its reader then tells found() or
    // notFound().
    std::optional<Split> split(qint64 streamAt);
    void found(int piece, qint64 at);
    void notFound(int piece);

    // Piece's reader, which has read the part up to read: how much it may read now, at most
    // room; 0 when it stops here, at the start of the next piece, because mayStop() said it
    // may; Dropped when its piece was dropped. Waits while the next piece's start is sought.
    qint64 readable(int piece, qint64 read, qint64 room, const std::function<bool()> &mayStop);
    bool dropped(int piece) const;
    // Piece's reader has ended, however.
    void ended(int piece);
    // Drops every piece but the first, which reads on to the end unless it has stopped.
    void dropAllButFirst();

    // The pieces in order from the first, each stopping where the next starts.
    std::vector<int> chain() const;

private:
    static constexpr qint64 Unknown = -2;
    static constexpr qint64 None = -1;

    struct Piece
    {
        qint64 from = 0;
        qint64 at = Unknown; // its start, once found
        int next = -1;       // the piece after it, if any
        qint64 read = 0;     // how far its reader has read
        bool reading = false;
        bool dropped = false;
    };
    // Where the piece's reading ends: the start of the next, or where the next is sought.
    qint64 stopOf(const Piece &p) const;
    void drop(Piece &p, Piece &next);

    const qint64 m_size;
    const qint64 m_chunkSize;
    const qint64 m_smallest;
    const std::vector<QByteArray> m_inside;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Piece> m_pieces;
    bool m_splitting = true;
};

} // namespace brevaro

/*
 * Hands out ranges of one part to its readers and settles where neighbouring ranges meet. The
 * pieces sit in a vector and are linked in reading order by next, an index into it. split() links
 * a new piece behind its victim with the start still open; found() or notFound() settles that
 * start and wakes readable(), where the earlier reader stops at it or unlinks the piece. Nothing
 * is erased from the vector, so an index stays good after a drop. The mutex guards all of this,
 * and once m_splitting is false it stays so.
 */
#include "documents/PartPieces.h"

#include <algorithm>

namespace brevaro {

PartPieces::PartPieces(qint64 size, qint64 chunkSize, qint64 smallest,
                       std::vector<QByteArray> inside)
    : m_size(size), m_chunkSize(chunkSize), m_smallest(smallest), m_inside(std::move(inside))
{
    // Never moved: readers keep their piece while they wait.
    m_pieces.reserve(size_t(MaxPieces));
    Piece &first = m_pieces.emplace_back();
    first.at = 0;
    first.reading = true;
}

qint64 PartPieces::stopOf(const Piece &p) const
{
    if (p.next < 0)
        return m_size;
    const Piece &next = m_pieces[size_t(p.next)];
    return next.at >= 0 ? next.at : next.from;
}

std::optional<PartPieces::Split> PartPieces::split(qint64 streamAt)
{
    const std::lock_guard lock(m_mutex);
    if (!m_splitting || m_pieces.size() >= size_t(MaxPieces))
        return std::nullopt;
    int victim = -1;
    qint64 left = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece &p = m_pieces[i];
        // A piece whose start is still sought has reading false and cannot be the victim; since
        // left starts at 0, neither can one with nothing left.
        if (p.reading && !p.dropped && stopOf(p) - p.read > left) {
            victim = int(i);
            left = stopOf(p) - p.read;
        }
    }
    if (victim < 0)
        return std::nullopt;
    const qint64 read = m_pieces[size_t(victim)].read;
    const qint64 end = read + left;
    const qint64 middle = read + left / 2;
    const bool reopen = streamAt < 0 || streamAt > middle;
    // With read 0, left 7000 and no stream, middle and skipped are 3500 and from is 4000; a stream
    // at 2100 skips 1400 and gives 3700.
    const qint64 skipped = reopen ? middle : middle - streamAt;
    // The new piece's reader unpacks up to its place first, at about a quarter of the cost of
    // reading: it takes a little less to read.
    const qint64 from = std::min(middle + skipped / 7, end - m_smallest);
    // The victim's reader may be a chunk on from where it last asked. Unpacking more than four
    // times what is left costs more than the split saves, unless the victim's core is slow.
    if (from < read + std::max(m_chunkSize, m_smallest) || skipped > 4 * left)
        return std::nullopt;
    const int piece = int(m_pieces.size());
    Piece &added = m_pieces.emplace_back();
    added.from = from;
    added.next = m_pieces[size_t(victim)].next;
    m_pieces[size_t(victim)].next = piece;
    return Split{piece, from, end, reopen};
}

void PartPieces::found(int piece, qint64 at)
{
    {
        const std::lock_guard lock(m_mutex);
        Piece &p = m_pieces[size_t(piece)];
        p.at = at;
        p.read = at;
        p.reading = !p.dropped;
    }
    m_changed.notify_all();
}

void PartPieces::notFound(int piece)
{
    {
        const std::lock_guard lock(m_mutex);
        Piece &p = m_pieces[size_t(piece)];
        p.at = None;
        // The piece before takes over the range and the link onward, so it can read on past the
        // place that was sought.
        for (Piece &before : m_pieces) {
            if (before.next == piece)
                drop(before, p);
        }
        p.dropped = true;
        m_splitting = false;
    }
    m_changed.notify_all();
}

void PartPieces::drop(Piece &before, Piece &next)
{
    next.dropped = true;
    before.next = next.next;
    m_splitting = false;
}

qint64 PartPieces::readable(int piece, qint64 read, qint64 room,
                            const std::function<bool()> &mayStop)
{
    std::unique_lock lock(m_mutex);
    Piece &p = m_pieces[size_t(piece)];
    p.read = read;
    for (;;) {
        if (p.dropped)
            return Dropped;
        if (p.next < 0)
            return room;
        Piece &next = m_pieces[size_t(p.next)];
        const qint64 limit = next.at >= 0 ? next.at : next.from;
        if (read < limit)
            return std::min(room, limit - read);
        if (next.at == Unknown) {
            m_changed.wait(lock);
            continue;
        }
        // mayStop() runs with the mutex held, so it must not call back into this object. A reader
        // already past the limit cannot stop there and drops the next piece.
        if (read == limit && mayStop())
            return 0;
        drop(p, next);
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
    }
}

bool PartPieces::dropped(int piece) const
{
    const std::lock_guard lock(m_mutex);
    return m_pieces[size_t(piece)].dropped;
}

void PartPieces::ended(int piece)
{
    const std::lock_guard lock(m_mutex);
    m_pieces[size_t(piece)].reading = false;
}

void PartPieces::dropAllButFirst()
{
    {
        const std::lock_guard lock(m_mutex);
        for (size_t i = 1; i < m_pieces.size(); ++i)
            m_pieces[i].dropped = true;
        m_pieces.front().next = -1;
        m_splitting = false;
    }
    m_changed.notify_all();
}

std::vector<int> PartPieces::chain() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<int> pieces;
    // Piece 0 is never unlinked, so the walk can start there.
    for (int i = 0; i >= 0; i = m_pieces[size_t(i)].next)
        pieces.push_back(i);
    return pieces;
}

} // namespace brevaro

/*
 * Stores rows back to back in a byte block and describes each by a span, so that reordering the
 * list moves no text. Appending writes the bytes first and then records the span; reading resolves
 * the span to its block and decodes on request. A second block can be adopted whole from another
 * list, marked by a high bit in the span's start. Writing out goes through the spans in their
 * current order, copying bytes when the encoding matches and recoding them otherwise.
 */
#include "engine/RowList.h"

#include "common/LargePages.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace brevaro {

RowList::RowList(TextEncoding encoding) : m_encoding(std::move(encoding)) {}

RowList::Span RowList::span(qsizetype begin, qsizetype length, qsizetype keyLength)
{
    // The span keeps lengths in 32 bits, and a longer one would be cut short without notice.
    if (length > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::bad_alloc();
    return {begin, quint32(length), quint32(keyLength)};
}

QByteArrayView RowList::keyBytes(qsizetype i) const
{
    return bytes(i).first(m_rows[size_t(i)].keyLength);
}

QByteArrayView RowList::answerBytes(qsizetype i) const
{
    const Span &r = m_rows[size_t(i)];
    // For "ab=cd" the key length is 2 and the row length 5, so the answer starts at byte 3. A row
    // without "=" is all key and has an empty answer.
    return r.keyLength < r.length ? bytes(i).sliced(qsizetype(r.keyLength) + 1) : QByteArrayView();
}

QString RowList::text(qsizetype i) const
{
    return m_encoding.decodeToString(bytes(i));
}

QString RowList::key(qsizetype i) const
{
    return m_encoding.decodeToString(keyBytes(i));
}

QString RowList::answer(qsizetype i) const
{
    return m_encoding.decodeToString(answerBytes(i));
}

QStringList RowList::texts() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(text(i));
    return out;
}

// The views must not point into this list's own block, which may move when it grows.
void RowList::appendRow(QByteArrayView key, QByteArrayView answer)
{
    const qsizetype begin = m_data.size();
    const qsizetype length = key.size() + 1 + answer.size();
    // Grows by half at least, so that many small appends seldom move the block: with capacity
    // 1000, 990 bytes used and 20 to add, it reserves 1500 rather than 1010.
    if (m_data.capacity() - begin < length)
        m_data.reserve(std::max(begin + length, m_data.capacity() * 3 / 2));
    m_data.resize(begin + length);
    char *out = m_data.data() + begin;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!key.isEmpty())
        std::memcpy(out, key.data(), size_t(key.size()));
    out[key.size()] = '=';
    if (!answer.isEmpty())
        std::memcpy(out + key.size() + 1, answer.data(), size_t(answer.size()));
    m_rows.push_back(span(begin, length, key.size()));
}

void RowList::appendRow(QStringView key, QStringView answer)
{
    QByteArray k, a;
    m_encoding.encodeAppend(toChars(key), k);
    m_encoding.encodeAppend(toChars(answer), a);
    appendRow(k, a);
}

// Both lists must have the same encoding, since the bytes are joined without recoding. The other
// list is left empty.
void RowList::append(RowList &&other)
{
    if (!m_takenOver.isEmpty() || !other.m_takenOver.isEmpty()) {
        // One block is taken over at most: the rows of any other are copied.
        for (qsizetype i = 0; i < other.size(); ++i) {
            // The row may lie in either block of the other list; its copy always lands in m_data,
            // so the new span carries no TakenOver bit.
            const Span &r = other.m_rows[size_t(i)];
            const qsizetype begin = m_data.size();
            m_data.append(other.bytes(r));
            m_rows.push_back({begin, r.length, r.keyLength});
        }
        other.clear();
        return;
    }
    // Copying a second half of the rows into fresh memory took as long as ordering them.
    m_takenOver = std::move(other.m_data);
    m_rows.reserve(m_rows.size() + other.m_rows.size());
    // Offsets stay as they were and only gain the bit that selects the adopted block. The other
    // list had adopted none, so the bit is not yet set in them.
    for (const Span &r : other.m_rows)
        m_rows.push_back({r.begin | TakenOver, r.length, r.keyLength});
    other.clear();
}

void RowList::appendText(QStringView row)
{
    const qsizetype eq = row.indexOf(u'=');
    QByteArray bytes;
    m_encoding.encodeAppend(toChars(row), bytes);
    const qsizetype begin = m_data.size();
    m_data.append(bytes);
    // The key's length in bytes: the encoded text before the first "=".
    const qsizetype keyLength = eq < 0 ? bytes.size() : bytes.indexOf('=');
    m_rows.push_back(span(begin, bytes.size(), keyLength));
}

void RowList::clear()
{
    m_data.clear();
    m_takenOver.clear();
    m_rows.clear();
}

void RowList::reserve(qsizetype rows, qsizetype bytes)
{
    m_rows.reserve(size_t(rows));
    m_data.reserve(bytes);
    preferLargePages(m_rows);
    preferLargePages(m_data);
}

void RowList::writeFile(const std::function<bool(QByteArrayView)> &sink,
                        const TextEncoding &as) const
{
    constexpr qsizetype PieceSize = 1 << 20;
    // The mark goes straight to sink because it is already in file form, while row pieces pass
    // through hand.
    if (as.hasBom() && !sink(as.byteOrderMark()))
        return;
    const auto hand = [&](QByteArrayView piece) {
        return sink(as.internalIsFile() ? piece : QByteArrayView(as.fileBytesOf(piece)));
    };
    QByteArray piece;
    // With the same encoding on both sides the stored bytes are copied without decoding.
    if (as.kind() == m_encoding.kind() && as.name() == m_encoding.name()) {
        // Ordered rows lie all over the block: each is asked for a few rows ahead of its turn.
        constexpr qsizetype Ahead = 12;
        piece.resize(PieceSize);
        qsizetype used = 0;
        for (qsizetype i = 0; i < size(); ++i) {
#if defined(__GNUC__) || defined(__clang__)
            if (i + Ahead < size())
                __builtin_prefetch(bytes(i + Ahead).data());
#endif
            const QByteArrayView row = bytes(i);
            // Two bytes are for CR LF. With 6 bytes left, a 10-byte row needs 12, so the piece is
            // handed over first; a row larger than the whole piece enlarges the buffer.
            if (piece.size() - used < row.size() + 2) {
                if (used > 0 && !hand(QByteArrayView(piece).first(used)))
                    return;
                used = 0;
                if (piece.size() < row.size() + 2)
                    piece.resize(row.size() + 2);
            }
            char *out = piece.data() + used;
            if (!row.isEmpty())
                std::memcpy(out, row.data(), size_t(row.size()));
            out[row.size()] = '\r';
            out[row.size() + 1] = '\n';
            used += row.size() + 2;
        }
        if (used > 0)
            hand(QByteArrayView(piece).first(used));
        return;
    }
    // A piece is handed over only after it passes PieceSize, so the spare 1024 bytes take the end
    // of the last row without regrowth in the usual case.
    piece.reserve(PieceSize + 1024);
    Chars chars;
    for (qsizetype i = 0; i < size(); ++i) {
        chars.clear();
        m_encoding.decodeAppend(bytes(i), chars);
        as.encodeAppend(chars, piece);
        // Added as internal bytes, so hand converts the line end together with the row.
        piece.append("\r\n");
        if (piece.size() >= PieceSize) {
            if (!hand(piece))
                return;
            piece.truncate(0); // keeps its memory, unlike clear()
        }
    }
    if (!piece.isEmpty())
        hand(piece);
}

RowList::Unencodable RowList::unencodableIn(const TextEncoding &as) const
{
    // Stays at 0 characters and row -1 when nothing is lacking or no check is needed.
    Unencodable found;
    // The Unicode encodings hold every character, and a list's own encoding its own.
    const bool same = as.kind() == m_encoding.kind() && as.name() == m_encoding.name();
    if (same ||
        (as.kind() != TextEncoding::Kind::SingleByte && as.kind() != TextEncoding::Kind::Other))
        return found;
    Chars chars;
    for (qsizetype i = 0; i < size(); ++i) {
        chars.clear();
        m_encoding.decodeAppend(bytes(i), chars);
        const qint64 lacking = std::count_if(chars.begin(), chars.end(),
                                             [&as](char32_t c) { return !as.encodable(c); });
        if (lacking > 0 && found.firstRow < 0)
            found.firstRow = i;
        // Each occurrence counts: rows lacking 0, 2 and 1 characters give 3, with firstRow 1.
        found.characters += lacking;
    }
    return found;
}

QByteArray RowList::toFileBytes(const TextEncoding &as) const
{
    QByteArray out;
    writeFile(
        [&out](QByteArrayView piece) {
            out.append(piece);
            return true;
        },
        as);
    return out;
}

QByteArray RowList::toFileBytes() const
{
    // Using the list's own encoding keeps its byte-order mark and takes the copying path.
    return toFileBytes(m_encoding);
}

} // namespace brevaro

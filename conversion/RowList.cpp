/*
 * Stores "key=answer" rows back to back in one byte buffer, in the list's encoding, with a span
 * per row giving its start, length and key length. Appending adds bytes at the end and a span for
 * them; reading slices the buffer and decodes when text is wanted. Row order is the order of the
 * spans, so sorting rearranges these and leaves the bytes in place.
 */
#include "conversion/RowList.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace brevaro {

RowList::RowList(TextEncoding encoding) : m_encoding(std::move(encoding)) {}

QByteArrayView RowList::bytes(qsizetype i) const
{
    // The view points into the buffer, so it must not be used after rows are appended or cleared.
    const Span &r = m_rows[size_t(i)];
    return QByteArrayView(m_data.constData() + r.begin, r.length);
}

QByteArrayView RowList::keyBytes(qsizetype i) const
{
    return bytes(i).first(m_rows[size_t(i)].keyLength);
}

QByteArrayView RowList::answerBytes(qsizetype i) const
{
    // A key as long as the row means there is no "=". For "ab=cd" the length is 5 and the key
    // length 2, so the answer starts at byte 3.
    const Span &r = m_rows[size_t(i)];
    return r.keyLength < r.length ? bytes(i).sliced(r.keyLength + 1) : QByteArrayView();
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

void RowList::appendRow(QByteArrayView key, QByteArrayView answer)
{
    // Both parts must already be in the list's encoding. The key may itself contain "=", since its
    // length is recorded.
    const qsizetype begin = m_data.size();
    m_data.append(key);
    m_data.append('=');
    m_data.append(answer);
    m_rows.push_back({begin, m_data.size() - begin, key.size()});
}

void RowList::appendRow(QStringView key, QStringView answer)
{
    QByteArray k, a;
    m_encoding.encodeAppend(toChars(key), k);
    m_encoding.encodeAppend(toChars(answer), a);
    appendRow(k, a);
}

void RowList::append(const RowList &other)
{
    // The bytes are copied as they stand, so both lists need the same encoding. With 10 bytes
    // here, a row at 4 in the other list lands at 14.
    const qsizetype shift = m_data.size();
    m_data.append(other.m_data);
    m_rows.reserve(m_rows.size() + other.m_rows.size());
    for (const Span &r : other.m_rows)
        m_rows.push_back({r.begin + shift, r.length, r.keyLength});
}

void RowList::appendText(QStringView row)
{
    // Counted in UTF-16 units, this tells whether there is an "=" but not its place in the encoded
    // bytes. Without one, the whole row is the key.
    const qsizetype eq = row.indexOf(u'=');
    QByteArray bytes;
    m_encoding.encodeAppend(toChars(row), bytes);
    const qsizetype begin = m_data.size();
    m_data.append(bytes);
    // The key's length in bytes: the encoded text before the first "=".
    const qsizetype keyLength = eq < 0 ? bytes.size() : bytes.indexOf('=');
    m_rows.push_back({begin, bytes.size(), keyLength});
}

void RowList::clear()
{
    m_data.clear();
    m_rows.clear();
}

void RowList::reserve(qsizetype rows, qsizetype bytes)
{
    m_rows.reserve(size_t(rows));
    m_data.reserve(bytes);
}

QByteArray RowList::toFileBytes() const
{
    // Two bytes more per row for CR and LF: two rows of 3 bytes take 10.
    QByteArray out(m_data.size() + 2 * size(), Qt::Uninitialized);
    char *o = out.data();
    for (const Span &r : m_rows) {
        std::memcpy(o, m_data.constData() + r.begin, size_t(r.length));
        o += r.length;
        *o++ = '\r';
        *o++ = '\n';
    }
    out.resize(o - out.constData());
    return m_encoding.fromInternal(std::move(out));
}

namespace {

// begin and length locate the sort key, which may lie in a separate buffer; row leads back to the
// span.
struct SortItem
{
    quint64 prefix; // the key's first eight bytes, big-endian, zero-padded
    qsizetype begin;
    qsizetype length;
    qsizetype row;
};

quint64 prefixOf(const char *key, qsizetype length)
{
    // Big-endian order makes comparing two numbers the same as comparing their bytes: "ab" gives
    // 0x6162000000000000, below "b" with 0x6200000000000000.
    char buffer[8] = {};
    std::memcpy(buffer, key, size_t(std::min<qsizetype>(length, 8)));
    return qFromBigEndian<quint64>(buffer);
}

} // namespace

void SortRows(RowList &rows)
{
    const qsizetype n = rows.size();
    if (n < 2)
        return;
    const TextEncoding &enc = rows.encoding();

    // Sort keys compare as bytes. In Windows-1251 the rows are their own keys.
    QByteArray keyData;
    std::vector<SortItem> items(static_cast<size_t>(n));
    if (!enc.isWindows1251()) {
        // A character's key takes at most MaxSortKeyLength bytes.
        qsizetype used = 0;
        Chars chars;
        for (qsizetype i = 0; i < n; ++i) {
            const QByteArrayView row = rows.bytes(i);
            // Room for the longest possible key is made before writing, as the writers get no
            // limit. Growing by at least half keeps reallocations few.
            const qsizetype room = used + row.size() * TextEncoding::MaxSortKeyLength;
            if (room > keyData.size())
                keyData.resize(std::max(room, keyData.size() * 3 / 2));
            char *const begin = keyData.data() + used;
            char *out = begin;
            if (enc.singleByte()) {
                for (char b : row)
                    out = enc.writeSortKeyOfByte(static_cast<unsigned char>(b), out);
            } else {
                chars.clear();
                enc.decodeAppend(row, chars);
                for (char32_t c : chars)
                    out = TextEncoding::writeSortKey(c, out);
            }
            // An offset, not a pointer, because a later resize may move the buffer. The prefix
            // waits until all keys are written.
            items[size_t(i)] = {0, used, out - begin, i};
            used += out - begin;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const QByteArrayView row = rows.bytes(i);
            items[size_t(i)] = {0, rows.m_rows[size_t(i)].begin, row.size(), i};
        }
    }
    const char *keys = enc.isWindows1251() ? rows.m_data.constData() : keyData.constData();
    for (SortItem &item : items)
        item.prefix = prefixOf(keys + item.begin, item.length);

    // The prefix settles most comparisons without touching the key bytes. On a tie the keys are
    // compared in full, and one that begins another comes first.
    std::sort(items.begin(), items.end(), [keys](const SortItem &a, const SortItem &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c =
            std::memcmp(keys + a.begin, keys + b.begin, size_t(std::min(a.length, b.length)));
        return c != 0 ? c < 0 : a.length < b.length;
    });

    // Spans move and bytes stay, so row indexes from before the sort no longer hold.
    std::vector<RowList::Span> sorted;
    sorted.reserve(size_t(n));
    for (const SortItem &item : items)
        sorted.push_back(rows.m_rows[size_t(item.row)]);
    rows.m_rows = std::move(sorted);
}

} // namespace brevaro

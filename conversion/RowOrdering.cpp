#include "conversion/RowOrdering.h"

#include "common/LargePages.h"
#include "common/Parallel.h"
#include "conversion/CodePages.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace brevaro {

char *writeSortKey(char32_t c, char *out)
{
    const int w = windows1251CodePage()->encode.find(c);
    if (w >= 0 && w < 0xFF) {
        *out++ = char(w);
    } else if (w == 0xFF) {
        *out++ = '\xFF';
        *out++ = '\0';
    } else {
        *out++ = '\xFF';
        *out++ = '\1';
        *out++ = char((c >> 16) & 0xFF);
        *out++ = char((c >> 8) & 0xFF);
        *out++ = char(c & 0xFF);
    }
    return out;
}

namespace {

// Below this, a second thread costs more than it saves.
constexpr qsizetype ParallelSortMinimum = 100000;

struct SortItem
{
    quint64 prefix; // the key's first eight bytes, big-endian, zero-padded
    qsizetype row;
};

// Where a row's sort key is.
struct KeySpan
{
    const char *data;
    qsizetype length;
};

quint64 prefixOf(const char *key, qsizetype length)
{
    char buffer[8] = {};
    std::memcpy(buffer, key, size_t(std::min<qsizetype>(length, 8)));
    return qFromBigEndian<quint64>(buffer);
}

// n items, on large pages where they help.
template <class T> std::vector<T> largeList(qsizetype n)
{
    std::vector<T> items;
    items.reserve(size_t(n));
    preferLargePages(items);
    items.resize(size_t(n));
    return items;
}

// Writes the sort keys of rows in an encoding other than Windows-1251. The characters of a
// single-byte page and the one- and two-byte characters of UTF-8 go through tables; the rest
// is decoded.
class SortKeyWriter
{
public:
    explicit SortKeyWriter(const TextEncoding &encoding)
        : m_encoding(encoding), m_keys(encoding.singleByte() ? 256 : 0x800)
    {
        if (encoding.singleByte()) {
            for (int b = 0; b < 256; ++b)
                set(m_keys[size_t(b)], encoding.charOfByte(uchar(b)));
        } else {
            for (char32_t c = 0; c < 0x800; ++c)
                set(m_keys[c], c);
        }
    }

    // Writes the key of row at out (room for row.size() * MaxSortKeyLength bytes); returns
    // the new end.
    char *write(QByteArrayView row, char *out)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(row.data());
        const auto *const end = p + row.size();
        if (m_encoding.singleByte()) {
            for (; p < end; ++p)
                out = put(m_keys[*p], out);
            return out;
        }
        while (p < end) {
            if (*p < 0x80) {
                *out++ = char(*p++);
            } else if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                out = put(m_keys[size_t(*p & 0x1F) << 6 | (p[1] & 0x3F)], out);
                p += 2;
            } else {
                m_chars.clear();
                m_encoding.decodeAppend(QByteArrayView(p, end - p), m_chars);
                for (char32_t c : m_chars)
                    out = writeSortKey(c, out);
                break;
            }
        }
        return out;
    }

private:
    using Key = std::array<char, MaxSortKeyLength + 1>; // its length, then its bytes

    static void set(Key &key, char32_t c)
    {
        key[0] = char(writeSortKey(c, key.data() + 1) - key.data() - 1);
    }
    static char *put(const Key &key, char *out)
    {
        std::memcpy(out, key.data() + 1, MaxSortKeyLength);
        return out + key[0];
    }

    const TextEncoding &m_encoding;
    std::vector<Key> m_keys;
    Chars m_chars;
};

// The sort keys of rows [first, last) into keys, where each is written down in spans.
void writeSortKeys(const RowList &rows, qsizetype first, qsizetype last, QByteArray &keys,
                   std::vector<KeySpan> &spans)
{
    SortKeyWriter writer(rows.encoding());
    std::vector<qsizetype> ends;
    qsizetype used = 0;
    for (qsizetype i = first; i < last; ++i) {
        const QByteArrayView row = rows.bytes(i);
        // The last key's room for a whole key length of MaxSortKeyLength bytes.
        const qsizetype room = used + (row.size() + 1) * MaxSortKeyLength;
        if (room > keys.size()) {
            keys.reserve(std::max(room, keys.size() * 3 / 2));
            preferLargePages(keys);
            keys.resize(keys.capacity());
        }
        char *const begin = keys.data() + used;
        const qsizetype length = writer.write(row, begin) - begin;
        spans[size_t(i)] = {nullptr, used};
        used += length;
    }
    // Offsets become addresses once the buffer no longer moves.
    for (qsizetype i = first; i < last; ++i) {
        const qsizetype begin = spans[size_t(i)].length;
        const qsizetype next = i + 1 < last ? spans[size_t(i) + 1].length : used;
        spans[size_t(i)] = {keys.constData() + begin, next - begin};
    }
}

} // namespace

void SortRows(RowList &rows)
{
    const qsizetype n = rows.size();
    if (n < 2)
        return;
    const TextEncoding &enc = rows.encoding();
    std::vector<RowList::Span> &spans = rows.m_rows;

    // Sort keys compare as bytes. In Windows-1251 the rows are their own keys.
    const bool ownKeys = enc.isWindows1251();
    QByteArray keyData[2];
    std::vector<KeySpan> keySpans;
    if (!ownKeys) {
        keySpans = largeList<KeySpan>(n);
        if (n >= ParallelSortMinimum) {
            inParallel([&] { writeSortKeys(rows, 0, n / 2, keyData[0], keySpans); },
                       [&] { writeSortKeys(rows, n / 2, n, keyData[1], keySpans); });
        } else {
            writeSortKeys(rows, 0, n, keyData[0], keySpans);
        }
    }
    const char *const data = rows.m_data.constData();
    const auto keyOf = [&](qsizetype row) {
        if (ownKeys) {
            const RowList::Span &r = spans[size_t(row)];
            return KeySpan{data + r.begin, r.length};
        }
        return keySpans[size_t(row)];
    };

    std::vector<SortItem> items = largeList<SortItem>(n);
    for (qsizetype i = 0; i < n; ++i) {
        const KeySpan k = keyOf(i);
        items[size_t(i)] = {prefixOf(k.data, k.length), i};
    }
    // Most keys differ in their first eight bytes; only equal ones are looked up.
    const auto before = [&](const SortItem &a, const SortItem &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const KeySpan x = keyOf(a.row), y = keyOf(b.row);
        const int c = std::memcmp(x.data, y.data, size_t(std::min(x.length, y.length)));
        return c != 0 ? c < 0 : x.length < y.length;
    };
    // Many rows are sorted in two halves at once, and the halves merged straight into the new
    // order of the spans.
    std::vector<RowList::Span> sorted = largeList<RowList::Span>(n);
    if (n >= ParallelSortMinimum) {
        const auto middle = items.begin() + n / 2;
        inParallel([&] { std::sort(items.begin(), middle, before); },
                   [&] { std::sort(middle, items.end(), before); });
        auto a = items.begin(), b = middle;
        for (RowList::Span &next : sorted)
            next = spans[size_t(
                (b == items.end() || (a != middle && !before(*b, *a)) ? a++ : b++)->row)];
    } else {
        std::sort(items.begin(), items.end(), before);
        for (qsizetype i = 0; i < n; ++i)
            sorted[size_t(i)] = spans[size_t(items[size_t(i)].row)];
    }
    spans.swap(sorted);
}

} // namespace brevaro

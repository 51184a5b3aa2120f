#include "engine/RowOrdering.h"

#include "common/LargePages.h"
#include "common/Parallel.h"
#include "text/CodePages.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

struct SortItem
{
    quint64 prefix;     // the key's first eight bytes, big-endian, zero-padded
    RowList::Span span; // the row: items carry it, so the sorted items are the new order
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

    // Writes the key of row at out (room for (row.size() + 1) * MaxSortKeyLength bytes), or
    // at least enough of it to fill `enough` bytes; returns the new end.
    char *write(QByteArrayView row, char *out,
                qsizetype enough = std::numeric_limits<qsizetype>::max())
    {
        const auto *p = reinterpret_cast<const unsigned char *>(row.data());
        const auto *const end = p + row.size();
        char *const full = enough < (row.size() + 1) * MaxSortKeyLength ? out + enough : nullptr;
        if (m_encoding.singleByte()) {
            for (; p < end && (!full || out < full); ++p)
                out = put(m_keys[*p], out);
            return out;
        }
        while (p < end && (!full || out < full)) {
            if (*p < 0x80) {
                *out++ = char(*p++);
            } else if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                out = put(m_keys[size_t(*p & 0x1F) << 6 | (p[1] & 0x3F)], out);
                p += 2;
            } else {
                // Decoding the rest gives the same characters: p starts a sequence or a fault.
                m_chars.clear();
                m_encoding.decodeAppend(QByteArrayView(p, end - p), m_chars);
                for (char32_t c : m_chars) {
                    if (full && out >= full)
                        break;
                    out = writeSortKey(c, out);
                }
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

bool lessBytes(QByteArrayView a, QByteArrayView b)
{
    // An empty key may have no bytes at all to point at.
    const qsizetype common = std::min(a.size(), b.size());
    const int c = common > 0 ? std::memcmp(a.data(), b.data(), size_t(common)) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}

// Whole sort keys, for rows whose first eight key bytes are equal. In Windows-1251 the rows are
// their own keys; in other encodings each key is written when it is asked for.
class WholeKeys
{
public:
    WholeKeys(const TextEncoding &encoding, const RowList &rows)
        : m_rows(rows), m_own(encoding.isWindows1251())
    {
        if (!m_own)
            m_writer.emplace(encoding);
    }

    QByteArrayView bytes(const RowList::Span &row) const { return m_rows.bytes(row); }
    // The key of a row, valid until the next call with the same buffer.
    QByteArrayView key(const RowList::Span &row, QByteArray &buffer)
    {
        const QByteArrayView b = bytes(row);
        if (m_own)
            return b;
        buffer.resize((b.size() + 1) * MaxSortKeyLength);
        return {buffer.constData(), m_writer->write(b, buffer.data()) - buffer.constData()};
    }
    quint64 prefix(const RowList::Span &row)
    {
        const QByteArrayView b = bytes(row);
        if (m_own)
            return prefixOf(b.data(), b.size());
        char key[8 + MaxSortKeyLength];
        return prefixOf(key, m_writer->write(b, key, 8) - key);
    }
    // Sorts a run of items whose prefixes are equal by their whole keys.
    void sortRun(std::vector<SortItem>::iterator first, std::vector<SortItem>::iterator last)
    {
        if (m_own) {
            std::sort(first, last, [this](const SortItem &a, const SortItem &b) {
                return lessBytes(bytes(a.span), bytes(b.span));
            });
            return;
        }
        // Each key once, all in one buffer.
        std::vector<std::pair<qsizetype, RowList::Span>> ends; // where each key ends, its row
        QByteArray keys;
        for (auto it = first; it != last; ++it) {
            keys.append(key(it->span, m_scratch[0]));
            ends.emplace_back(keys.size(), it->span);
        }
        std::vector<std::pair<QByteArrayView, RowList::Span>> byKey;
        byKey.reserve(ends.size());
        qsizetype begin = 0;
        for (const auto &[end, row] : ends) {
            byKey.emplace_back(QByteArrayView(keys).sliced(begin, end - begin), row);
            begin = end;
        }
        std::sort(byKey.begin(), byKey.end(),
                  [](const auto &a, const auto &b) { return lessBytes(a.first, b.first); });
        for (const auto &entry : byKey)
            (first++)->span = entry.second;
    }
    // Sorts the runs of equal prefixes of items sorted by prefix.
    void sortTies(std::vector<SortItem>::iterator first, std::vector<SortItem>::iterator last)
    {
        while (first != last) {
            auto end = first + 1;
            while (end != last && end->prefix == first->prefix)
                ++end;
            if (end - first > 1)
                sortRun(first, end);
            first = end;
        }
    }
    bool before(const SortItem &a, const SortItem &b)
    {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return lessBytes(key(a.span, m_scratch[0]), key(b.span, m_scratch[1]));
    }

private:
    const RowList &m_rows;
    bool m_own;
    std::optional<SortKeyWriter> m_writer;
    QByteArray m_scratch[2];
};

// Sorts items[first, last) by prefix, and runs of equal prefixes by whole keys.
void sortRange(WholeKeys &keys, std::vector<SortItem> &items, qsizetype first, qsizetype last)
{
    const auto begin = items.begin() + first, end = items.begin() + last;
    std::sort(begin, end, [](const SortItem &a, const SortItem &b) { return a.prefix < b.prefix; });
    keys.sortTies(begin, end);
}

constexpr size_t Buckets = 1 << 16;

size_t bucketOf(quint64 prefix)
{
    return size_t(prefix >> 48);
}

// Deals the rows' items into buckets by the first two bytes of their keys, each half of the
// rows by a thread of its own; returns where each bucket starts, and the number of rows last.
std::vector<qsizetype> dealIntoBuckets(const RowList &rows, const std::vector<RowList::Span> &spans,
                                       std::vector<SortItem> &items)
{
    const qsizetype n = qsizetype(spans.size()), half = n / 2;
    const TextEncoding &encoding = rows.encoding();
    // A Windows-1251 row is its own key: its prefix is read again rather than kept.
    const bool keepPrefixes = !encoding.isWindows1251();
    std::vector<quint64> prefixes = keepPrefixes ? largeList<quint64>(n) : std::vector<quint64>();
    std::vector<qsizetype> counts[2] = {std::vector<qsizetype>(Buckets),
                                        std::vector<qsizetype>(Buckets)};
    const auto count = [&](int part, qsizetype first, qsizetype last) {
        WholeKeys keys(encoding, rows);
        for (qsizetype i = first; i < last; ++i) {
            const quint64 prefix = keys.prefix(spans[size_t(i)]);
            if (keepPrefixes)
                prefixes[size_t(i)] = prefix;
            ++counts[part][bucketOf(prefix)];
        }
    };
    inParallel([&] { count(1, half, n); }, [&] { count(0, 0, half); });
    // Where each part's rows of each bucket go: the first part's before the second's.
    std::vector<qsizetype> starts(Buckets + 1);
    qsizetype at = 0;
    for (size_t b = 0; b < Buckets; ++b) {
        starts[b] = at;
        const qsizetype first = counts[0][b];
        at += first + counts[1][b];
        counts[1][b] = starts[b] + first;
        counts[0][b] = starts[b];
    }
    starts[Buckets] = n;
    const auto deal = [&](int part, qsizetype first, qsizetype last) {
        WholeKeys keys(encoding, rows);
        std::vector<qsizetype> &next = counts[part];
        for (qsizetype i = first; i < last; ++i) {
            const quint64 prefix =
                keepPrefixes ? prefixes[size_t(i)] : keys.prefix(spans[size_t(i)]);
            items[size_t(next[bucketOf(prefix)]++)] = {prefix, spans[size_t(i)]};
        }
    };
    inParallel([&] { deal(1, half, n); }, [&] { deal(0, 0, half); });
    return starts;
}

} // namespace

void SortRows(RowList &rows)
{
    SortRows(rows, SortOptions());
}

void SortRows(RowList &rows, const SortOptions &options)
{
    const qsizetype n = rows.size();
    if (n < 2)
        return;
    std::vector<RowList::Span> &spans = rows.m_rows;
    const TextEncoding &encoding = rows.encoding();

    // Sorted by the first eight bytes of their keys, most rows are in place: only runs of equal
    // prefixes are sorted again by whole keys.
    std::vector<SortItem> items = largeList<SortItem>(n);
    if (n < std::max<qsizetype>(options.parallelMinimum, 2)) {
        WholeKeys keys(encoding, rows);
        for (qsizetype i = 0; i < n; ++i)
            items[size_t(i)] = {keys.prefix(spans[size_t(i)]), spans[size_t(i)]};
        sortRange(keys, items, 0, n);
        for (qsizetype i = 0; i < n; ++i)
            spans[size_t(i)] = items[size_t(i)].span;
        return;
    }

    // Many rows are dealt into buckets first; then each thread sorts the buckets of about half
    // the items. No bucket's rows come before an earlier bucket's, so nothing is merged.
    const std::vector<qsizetype> starts = dealIntoBuckets(rows, spans, items);
    const qsizetype half = n / 2;
    const size_t after =
        size_t(std::upper_bound(starts.begin(), starts.end(), half) - starts.begin());
    const size_t middle =
        after < Buckets && starts[after] - half < half - starts[after - 1] ? after : after - 1;
    const auto sortBuckets = [&](size_t firstBucket, size_t lastBucket) {
        WholeKeys keys(encoding, rows);
        for (size_t b = firstBucket; b < lastBucket; ++b) {
            if (starts[b + 1] - starts[b] > 1)
                sortRange(keys, items, starts[b], starts[b + 1]);
        }
        for (qsizetype i = starts[firstBucket]; i < starts[lastBucket]; ++i)
            spans[size_t(i)] = items[size_t(i)].span;
    };
    if (std::abs(starts[middle] - half) <= n / 4) {
        inParallel([&] { sortBuckets(middle, Buckets); }, [&] { sortBuckets(0, middle); });
        return;
    }
    // Most keys begin alike: the halves of the items are sorted at once and merged instead.
    const auto sortHalf = [&](qsizetype first, qsizetype last) {
        WholeKeys keys(encoding, rows);
        sortRange(keys, items, first, last);
    };
    inParallel([&] { sortHalf(half, n); }, [&] { sortHalf(0, half); });
    WholeKeys keys(encoding, rows);
    const auto split = items.begin() + half;
    auto a = items.begin(), b = split;
    for (RowList::Span &next : spans)
        next = (b == items.end() || (a != split && !keys.before(*b, *a)) ? a++ : b++)->span;
}

} // namespace brevaro

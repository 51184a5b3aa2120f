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
    qsizetype begin, length;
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

} // namespace

void SortRows(RowList &rows)
{
    const qsizetype n = rows.size();
    if (n < 2)
        return;
    const TextEncoding &enc = rows.encoding();
    std::vector<RowList::Span> &spans = rows.m_rows;

    // Sort keys compare as bytes. In Windows-1251 the rows are their own keys.
    QByteArray keyData;
    std::vector<KeySpan> keySpans;
    if (!enc.isWindows1251()) {
        keySpans = largeList<KeySpan>(n);
        // A character's key takes at most MaxSortKeyLength bytes.
        std::array<std::array<char, MaxSortKeyLength + 1>, 256> byteKeys{};
        if (enc.singleByte()) {
            for (int b = 0; b < 256; ++b) {
                char *const key = byteKeys[b].data() + 1;
                byteKeys[b][0] = char(writeSortKey(enc.charOfByte(uchar(b)), key) - key);
            }
        }
        qsizetype used = 0;
        Chars chars;
        for (qsizetype i = 0; i < n; ++i) {
            const QByteArrayView row = rows.bytes(i);
            const qsizetype room = used + row.size() * MaxSortKeyLength;
            if (room > keyData.size()) {
                keyData.reserve(std::max(room, keyData.size() * 3 / 2));
                preferLargePages(keyData);
                keyData.resize(keyData.capacity());
            }
            char *const begin = keyData.data() + used;
            char *out = begin;
            if (enc.singleByte()) {
                for (char b : row) {
                    const auto &k = byteKeys[static_cast<unsigned char>(b)];
                    std::memcpy(out, k.data() + 1, size_t(k[0]));
                    out += k[0];
                }
            } else {
                chars.clear();
                enc.decodeAppend(row, chars);
                for (char32_t c : chars)
                    out = writeSortKey(c, out);
            }
            keySpans[size_t(i)] = {used, out - begin};
            used += out - begin;
        }
    }
    const bool ownKeys = enc.isWindows1251();
    const char *keys = ownKeys ? rows.m_data.constData() : keyData.constData();
    const auto keyOf = [&](qsizetype row) {
        if (ownKeys) {
            const RowList::Span &r = spans[size_t(row)];
            return KeySpan{r.begin, r.length};
        }
        return keySpans[size_t(row)];
    };

    std::vector<SortItem> items = largeList<SortItem>(n);
    for (qsizetype i = 0; i < n; ++i) {
        const KeySpan k = keyOf(i);
        items[size_t(i)] = {prefixOf(keys + k.begin, k.length), i};
    }
    // Most keys differ in their first eight bytes; only equal ones are looked up.
    const auto before = [&](const SortItem &a, const SortItem &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const KeySpan x = keyOf(a.row), y = keyOf(b.row);
        const int c =
            std::memcmp(keys + x.begin, keys + y.begin, size_t(std::min(x.length, y.length)));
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

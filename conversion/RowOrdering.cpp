#include "conversion/RowOrdering.h"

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
    qsizetype begin;
    qsizetype length;
    qsizetype row;
};

quint64 prefixOf(const char *key, qsizetype length)
{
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
            if (room > keyData.size())
                keyData.resize(std::max(room, keyData.size() * 3 / 2));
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

    const auto before = [keys](const SortItem &a, const SortItem &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c =
            std::memcmp(keys + a.begin, keys + b.begin, size_t(std::min(a.length, b.length)));
        return c != 0 ? c < 0 : a.length < b.length;
    };
    // Where each row goes: many rows are sorted in two halves at once, and the halves merged
    // straight into the order.
    std::vector<qsizetype> order(static_cast<size_t>(n));
    if (n >= ParallelSortMinimum) {
        const auto middle = items.begin() + n / 2;
        inParallel([&] { std::sort(items.begin(), middle, before); },
                   [&] { std::sort(middle, items.end(), before); });
        auto a = items.begin(), b = middle;
        for (qsizetype &next : order)
            next = (b == items.end() || (a != middle && !before(*b, *a)) ? a++ : b++)->row;
    } else {
        std::sort(items.begin(), items.end(), before);
        for (qsizetype i = 0; i < n; ++i)
            order[size_t(i)] = items[size_t(i)].row;
    }
    std::vector<SortItem>().swap(items);

    // Row i of the order is the row order[i] was: the spans are moved along the cycles of that
    // permutation, so no second list of them is needed.
    std::vector<RowList::Span> &spans = rows.m_rows;
    for (qsizetype start = 0; start < n; ++start) {
        if (order[size_t(start)] == start)
            continue;
        const RowList::Span first = spans[size_t(start)];
        qsizetype at = start;
        for (;;) {
            const qsizetype from = order[size_t(at)];
            order[size_t(at)] = at;
            if (from == start) {
                spans[size_t(at)] = first;
                break;
            }
            spans[size_t(at)] = spans[size_t(from)];
            at = from;
        }
    }
}

} // namespace brevaro

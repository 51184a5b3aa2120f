#include "conversion/RowList.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace brevaro {

RowList::RowList(TextEncoding encoding) : m_encoding(std::move(encoding)) {}

QByteArrayView RowList::bytes(qsizetype i) const
{
    const qsizetype begin = i == 0 ? 0 : m_ends[size_t(i - 1)];
    return QByteArrayView(m_data.constData() + begin, m_ends[size_t(i)] - begin);
}

QString RowList::text(qsizetype i) const
{
    return m_encoding.decodeToString(bytes(i));
}

QStringList RowList::texts() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(text(i));
    return out;
}

void RowList::append(QByteArrayView internalRow)
{
    m_data.append(internalRow);
    m_ends.push_back(m_data.size());
}

void RowList::appendText(QStringView row)
{
    QByteArray bytes;
    m_encoding.encodeAppend(toChars(row), bytes);
    append(bytes);
}

void RowList::clear()
{
    m_data.clear();
    m_ends.clear();
}

void RowList::reserve(qsizetype rows, qsizetype bytes)
{
    m_ends.reserve(size_t(rows));
    m_data.reserve(bytes);
}

QByteArray RowList::toFileBytes() const
{
    QByteArray out;
    out.reserve(m_data.size() + 2 * size());
    for (qsizetype i = 0; i < size(); ++i) {
        out.append(bytes(i));
        out.append("\r\n");
    }
    return m_encoding.fromInternal(std::move(out));
}

namespace {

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
        keyData.reserve(rows.m_data.size() + rows.m_data.size() / 4);
        Chars chars;
        for (qsizetype i = 0; i < n; ++i) {
            const qsizetype begin = keyData.size();
            const QByteArrayView row = rows.bytes(i);
            if (enc.singleByte()) {
                for (char b : row)
                    enc.appendSortKeyOfByte(static_cast<unsigned char>(b), keyData);
            } else {
                chars.clear();
                enc.decodeAppend(row, chars);
                for (char32_t c : chars)
                    TextEncoding::appendSortKey(c, keyData);
            }
            items[size_t(i)] = {0, begin, keyData.size() - begin, i};
        }
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const QByteArrayView row = rows.bytes(i);
            items[size_t(i)] = {0, row.data() - rows.m_data.constData(), row.size(), i};
        }
    }
    const char *keys = enc.isWindows1251() ? rows.m_data.constData() : keyData.constData();
    for (SortItem &item : items)
        item.prefix = prefixOf(keys + item.begin, item.length);

    std::sort(items.begin(), items.end(), [keys](const SortItem &a, const SortItem &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c =
            std::memcmp(keys + a.begin, keys + b.begin, size_t(std::min(a.length, b.length)));
        return c != 0 ? c < 0 : a.length < b.length;
    });

    QByteArray data;
    data.reserve(rows.m_data.size());
    std::vector<qsizetype> ends;
    ends.reserve(size_t(n));
    for (const SortItem &item : items) {
        data.append(rows.bytes(item.row));
        ends.push_back(data.size());
    }
    rows.m_data = std::move(data);
    rows.m_ends = std::move(ends);
}

} // namespace brevaro

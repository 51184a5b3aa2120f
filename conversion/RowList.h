#pragma once

#include "conversion/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace brevaro {

// Output rows, kept as internal bytes of the test file's encoding in one block.
class RowList
{
public:
    explicit RowList(TextEncoding encoding = TextEncoding::utf8());

    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const TextEncoding &encoding() const { return m_encoding; }

    QByteArrayView bytes(qsizetype i) const;
    QString text(qsizetype i) const;
    QStringList texts() const;

    void append(QByteArrayView internalRow);
    // The rows of another list of the same encoding, after these.
    void append(const RowList &other);
    // Builds a row in place: append its bytes to rowBytes(), then call endRow().
    QByteArray &rowBytes() { return m_data; }
    void endRow();
    void appendText(QStringView row);
    void clear();
    void reserve(qsizetype rows, qsizetype bytes);

    // The rows as a file: each followed by CR LF, in the encoding, with a
    // byte-order mark when the input had one.
    QByteArray toFileBytes() const;

private:
    friend void SortRows(RowList &rows);
    TextEncoding m_encoding;
    QByteArray m_data;
    struct Span
    {
        qsizetype begin, length;
    };
    // Rows in their order; ordering moves spans, not bytes.
    std::vector<Span> m_rows;
    qsizetype m_rowStart = 0;
};

// Ascending order by Windows-1251 codes (characters that code page lacks come
// after all of those, by code point); a prefix sorts first.
void SortRows(RowList &rows);

} // namespace brevaro

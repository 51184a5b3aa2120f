#pragma once

#include "text/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace brevaro {

struct SortOptions;

// Output rows, kept as internal bytes of the test file's encoding in one block.
class RowList
{
public:
    // Where a row is in the block, and how long its key is. Sixteen bytes a row: a row of 4 GiB
    // or more is not kept (it fails as memory running out).
    struct Span
    {
        qsizetype begin;
        quint32 length, keyLength;
    };

    explicit RowList(TextEncoding encoding = TextEncoding::utf8());

    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const TextEncoding &encoding() const { return m_encoding; }

    // Row i as internal bytes: its key, "=", its answer.
    QByteArrayView bytes(qsizetype i) const { return bytes(m_rows[size_t(i)]); }
    // The same for a span of this list.
    QByteArrayView bytes(const Span &row) const
    {
        return {(row.begin & TakenOver ? m_takenOver.constData() : m_data.constData()) +
                    (row.begin & ~TakenOver),
                qsizetype(row.length)};
    }
    QByteArrayView keyBytes(qsizetype i) const;
    QByteArrayView answerBytes(qsizetype i) const;
    QString text(qsizetype i) const;
    QString key(qsizetype i) const;
    QString answer(qsizetype i) const;
    QStringList texts() const;

    // key and answer as internal bytes of the list's encoding.
    void appendRow(QByteArrayView key, QByteArrayView answer);
    void appendRow(QStringView key, QStringView answer);
    // A whole row; its key ends at its first "=".
    void appendText(QStringView row);
    // The rows of another list of the same encoding, after these. Its bytes are taken over as
    // they are, not copied, when this list has taken none over yet.
    void append(RowList &&other);
    void clear();
    void reserve(qsizetype rows, qsizetype bytes);

    // The rows as a file: each followed by CR LF, in the encoding, with a
    // byte-order mark when the input had one.
    QByteArray toFileBytes() const;
    // The same in another encoding (without a byte-order mark unless it has
    // one set); characters it lacks become "?".
    QByteArray toFileBytes(const TextEncoding &as) const;
    // The same handed to sink in pieces of about a megabyte, so that no copy
    // of the whole file is made; stops when sink returns false.
    void writeFile(const std::function<bool(QByteArrayView)> &sink, const TextEncoding &as) const;

    // The characters the rows hold that another encoding lacks (written as "?"), and the
    // first row that holds one (-1 when none does).
    struct Unencodable
    {
        qint64 characters = 0;
        qsizetype firstRow = -1;
    };
    Unencodable unencodableIn(const TextEncoding &as) const;

private:
    friend void SortRows(RowList &rows);
    friend void SortRows(RowList &rows, const SortOptions &options);
    static Span span(qsizetype begin, qsizetype length, qsizetype keyLength);
    // A span's begin with this bit set is in the block taken over from another list.
    static constexpr qsizetype TakenOver = qsizetype(1) << 62;
    TextEncoding m_encoding;
    QByteArray m_data;
    QByteArray m_takenOver;
    // Rows in their order; ordering moves spans, not bytes.
    std::vector<Span> m_rows;
};

} // namespace brevaro

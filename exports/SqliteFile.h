#pragma once

#include "common/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Tables and indexes of a SQLite database written as pages, for files far larger than SQLite's
// own inserts make in time: SQLite makes the file with its schema, the writers here fill its
// empty b-trees by appending pages, and SQLite reads the result as if it had written it.
namespace brevaro::sqlitefile {

// The bytes of a record of SQLite's file format: a header of serial types, then the values.
// Kept from record to record, so that it no longer allocates once it has held the largest.
class RecordWriter
{
public:
    // schemaFormat: the file's (SqliteFile::schemaFormat()); from 4 on, 0 and 1 take no body.
    explicit RecordWriter(int schemaFormat = 4);

    void clear()
    {
        m_typesEnd = 0;
        m_recordEnd = m_headerRoom;
    }
    // Also the column of an INTEGER PRIMARY KEY, whose value is the rowid.
    void addNull() { addType(0); }
    void addInteger(qint64 value)
    {
        if (m_bodilessConstants && quint64(value) <= 1) {
            addType(8 + quint64(value));
            return;
        }
        // Bytes for the value and its sign: 1 to 4, then 6, then 8, for serial types 1 to 6.
        const quint64 magnitude = quint64(value ^ (value >> 63));
        const int bits = 65 - std::countl_zero(magnitude);
        static constexpr char TypeOfBytes[9] = {0, 1, 2, 3, 4, 5, 5, 6, 6};
        const int type = TypeOfBytes[(bits + 7) / 8];
        const int bytes = type == 5 ? 6 : type == 6 ? 8 : type;
        addType(quint64(type));
        // Written as 8 bytes, big-endian, the value's own first; the rest is overwritten next.
        if (m_recordEnd + 8 > m_record.size())
            growRecord(8);
        const quint64 bigEndian = qToBigEndian(quint64(value) << (8 * (8 - bytes)));
        std::memcpy(m_record.data() + m_recordEnd, &bigEndian, 8);
        m_recordEnd += bytes;
    }
    void addReal(double value)
    {
        addType(7);
        const quint64 bigEndian = qToBigEndian(std::bit_cast<quint64>(value));
        std::memcpy(bodyRoom(8), &bigEndian, 8);
    }
    void addText(QByteArrayView utf8)
    {
        addType(13 + 2 * quint64(utf8.size()));
        if (!utf8.isEmpty())
            std::memcpy(bodyRoom(utf8.size()), utf8.data(), size_t(utf8.size()));
    }
    // The record so far; valid until the next change.
    QByteArrayView bytes() const;

private:
    void addType(quint64 type)
    {
        if (type < 0x80 && m_typesEnd + 10 <= m_headerRoom) {
            m_types.data()[m_typesEnd++] = char(type);
            return;
        }
        addLongType(type);
    }
    void addLongType(quint64 type);
    char *bodyRoom(qsizetype bytes)
    {
        if (m_recordEnd + bytes > m_record.size())
            growRecord(bytes);
        char *room = m_record.data() + m_recordEnd;
        m_recordEnd += bytes;
        return room;
    }
    void growRecord(qsizetype bytes);

    bool m_bodilessConstants;
    // The serial types; then written just before the values, in m_record's room for them,
    // which is kept 9 bytes (the header length's varint) longer than the types.
    QByteArray m_types;
    qsizetype m_typesEnd = 0;
    mutable QByteArray m_record;
    qsizetype m_headerRoom = 32;
    qsizetype m_recordEnd = 32;
};

// A database file SQLite made (serialised), its tables and indexes created empty, whose b-trees
// the writers below fill with pages appended at its end.
// Not copyable; the writers keep a reference to it, so it must not move while they write.
class SqliteFile
{
public:
    // Where SQLite's lock byte is; its page is left unused. Another offset is only for a
    // library set to another one (the suite moves it with SQLITE_TESTCTRL_PENDING_BYTE).
    static constexpr qint64 LockByteOffset = qint64(1) << 30;

    // Refuses (in Russian) a file that is not a SQLite database, whose in-header page count is
    // not valid or does not match its size, that has free pages, pointer-map pages
    // (auto_vacuum), or text other than UTF-8. Reserved bytes at the end of each page are kept
    // free.
    static Expected<SqliteFile> adopt(QByteArray file, qint64 lockByteOffset = LockByteOffset);

    SqliteFile(SqliteFile &&) = default;
    SqliteFile &operator=(SqliteFile &&) = default;
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    int pageSize() const { return m_pageSize; }
    int schemaFormat() const { return m_schemaFormat; }

    // Appended pages are written once: all but a writer's open leaf are done as soon as they
    // are appended. Done pages can be handed out in the file's order as the file grows, and
    // their memory is used again for later pages, so that a large file is never held whole.
    using PageSink = std::function<void(QByteArrayView pages)>;
    // Bytes of done pages not handed out yet.
    qsizetype doneBytes() const;
    // Hands the done pages to sink, in order, a run of whole pages at a time.
    void handOutDone(const PageSink &sink);
    // Hands out every page left, then gives the file's first pages, those SQLite made, with the
    // new page count in the header: they come first in the file.
    QByteArray finishHandingOut(const PageSink &sink) &&;
    // The whole file with its new page count in the header; only while no page was handed out.
    QByteArray finish() &&;

private:
    friend class BtreeWriter;

    SqliteFile() = default;
    // Valid until the page is handed out.
    char *page(quint32 number)
    {
        if (number <= m_headPages)
            return m_head.data() + qsizetype(number - 1) * m_pageSize;
        const quint32 appended = number - m_headPages - 1;
        return m_blocks[appended / m_blockPages].get() +
               qsizetype(appended % m_blockPages) * m_pageSize;
    }
    // count pages, the first one's number first; followingPage() numbers the rest, which pass
    // over the lock byte's page. Only their reserved bytes are set, to zero.
    quint32 appendPages(quint32 count);
    quint32 followingPage(quint32 number) const
    {
        return number + 1 == m_lockPage ? number + 2 : number + 1;
    }
    // A writer's open leaf, not done until it is closed.
    void hold(quint32 number) { m_held.push_back(number); }
    void release(quint32 number);
    // The last page done: every page up to it is.
    quint32 lastDone() const;

    // The pages SQLite made.
    QByteArray m_head;
    quint32 m_headPages = 0;
    // The appended pages, m_blockPages a block; blocks handed out whole are kept for reuse.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_spare;
    quint32 m_blockPages = 1;
    quint32 m_handedOut = 0; // the last page handed out, m_headPages before any
    std::vector<quint32> m_held;
    int m_pageSize = 0;
    int m_usableSize = 0;
    int m_schemaFormat = 4;
    quint32 m_pageCount = 0;
    quint32 m_lockPage = 0;
};

// What the two writers share: the leaf being filled in place in the file, the children found
// so far, and the interior levels built over them at the end.
class BtreeWriter
{
public:
    BtreeWriter(const BtreeWriter &) = delete;
    BtreeWriter &operator=(const BtreeWriter &) = delete;

protected:
    // A child page and, for a table, the largest rowid under it; for an index, the separator
    // key that follows it (an index into m_separators), -1 after the last child.
    struct Child
    {
        quint32 page;
        qint64 key;
    };
    struct Span
    {
        qsizetype offset;
        qsizetype size;
    };

    BtreeWriter(SqliteFile &file, quint32 rootPage, char leafType, char interiorType);
    // A writer given up leaves its open leaf to be handed out as it is.
    ~BtreeWriter();

    char *page(quint32 number) { return m_file.page(number); }
    bool fits(qsizetype cellBytes) const;
    // Room for a cell of cellBytes at the end of the leaf's cells.
    char *placeCell(qsizetype cellBytes);
    quint32 writeOverflow(QByteArrayView rest);
    void closeLeaf();
    // Closes the full leaf; the first leaf, written into the root page, moves to a page of its
    // own. Gives the page the leaf is on.
    quint32 endLeaf();
    void startLeaf();
    // The levels over m_children, up to the one that fits into the root page.
    void buildInterior();
    void writeInteriorPage(quint32 pageNumber, size_t first, size_t last);
    qsizetype interiorCellBytes(const Child &child) const;
    void fail(QString error);

    SqliteFile &m_file;
    quint32 m_root;
    char m_leafType;
    char m_interiorType;
    int m_usableSize;
    QString m_error;
    bool m_failed = false;

    quint32 m_leaf;
    int m_cells = 0;
    // Where the cell content area of the leaf begins; up to m_usableSize.
    int m_contentStart;

    std::vector<Child> m_children;
    std::vector<Child> m_upper;
    std::vector<size_t> m_groupEnds;
    // Index separators, their payloads one after another in m_separatorBytes.
    std::vector<Span> m_separators;
    QByteArray m_separatorBytes;
};

// The rows of a rowid table, in strictly increasing rowid order, into the empty table whose
// root page is rootPage (sqlite_schema's rootpage). A record larger than a leaf holds spills
// onto overflow pages as SQLite lays them out. Leaves are filled full; the root page keeps its
// number and ends up holding the top of the tree.
// Writers of different trees may add into one file in turns.
class TableWriter : private BtreeWriter
{
public:
    TableWriter(SqliteFile &file, quint32 rootPage);
    // A rowid not above the previous one is refused by finish(), as is everything after it.
    void add(qint64 rowid, QByteArrayView record);
    // Refuses (in Russian) a root page that is not an empty table's, or rows out of order.
    // After a refusal the file is no database to keep.
    Expected<void> finish();

private:
    qint64 m_lastRowid = 0;
    qint64 m_rows = 0;
};

// The keys of an index, each a record whose last column is the rowid, in the order SQLite
// keeps them (for ascending columns of BINARY collation: NULL first, integers by value, text
// bytewise; ties broken by the rowid), into the empty index at rootPage. Each key appears
// once, in a leaf or as a separator above. The order is the caller's to keep: it is not
// checked.
// A key must fit into an index cell: a key longer than ((U - 12) * 64 / 255) - 23 bytes, U the
// page's usable size (1002 bytes for 4096-byte pages), would need overflow pages, which are not
// written: finish() refuses it.
class IndexWriter : private BtreeWriter
{
public:
    IndexWriter(SqliteFile &file, quint32 rootPage);
    void add(QByteArrayView keyRecord);
    // Refuses (in Russian) a root page that is not an empty index's, or a key too long.
    // After a refusal the file is no database to keep.
    Expected<void> finish();

private:
    void putCell(QByteArrayView key);

    int m_maxKeyBytes;
    // The last key did not fit into the full leaf: it separates that leaf from the next.
    bool m_pending = false;
};

} // namespace brevaro::sqlitefile

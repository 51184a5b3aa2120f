/*
 * Builds SQLite b-trees from the leaves up inside a database whose tables and indexes are still
 * empty. adopt() checks the header, then a writer fills the root page as its first leaf and
 * appended pages as the next ones, noting each full leaf as a child. The writer's finish() lays
 * interior levels over these children and puts the top one into the root page. Several writers can
 * share a SqliteFile, whose appended pages go out in order, up to the first leaf still open. All
 * writers must therefore be finished before the file is.
 */
#include "exports/SqliteFile.h"

#include <algorithm>
#include <cstring>

namespace brevaro::sqlitefile {

namespace {

constexpr int FileHeaderBytes = 100;
constexpr int LeafHeaderBytes = 8;
// Four bytes more than a leaf's header, for the right-most child's page number.
constexpr int InteriorHeaderBytes = 12;
constexpr int CellPointerBytes = 2;
constexpr int ChildPointerBytes = 4;
// SQLite counts a smaller cell as this size when it checks that cells do not overlap.
constexpr int MinimumCellBytes = 4;
constexpr char TableLeaf = 0x0d;
constexpr char TableInterior = 0x05;
constexpr char IndexLeaf = 0x0a;
constexpr char IndexInterior = 0x02;

// The file's numbers are big-endian. They are read through uchar, as a signed char of 0x80 or more
// would spread its sign bit over the result.
quint32 get16(const char *at)
{
    const auto *u = reinterpret_cast<const uchar *>(at);
    return quint32(u[0]) << 8 | u[1];
}

quint32 get32(const char *at)
{
    const auto *u = reinterpret_cast<const uchar *>(at);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

void put16(char *at, quint32 value)
{
    at[0] = char(value >> 8);
    at[1] = char(value);
}

void put32(char *at, quint32 value)
{
    at[0] = char(value >> 24);
    at[1] = char(value >> 16);
    at[2] = char(value >> 8);
    at[3] = char(value);
}

// Stops at 9, since the ninth byte takes 8 bits and so completes 64. 127 takes 1 byte, 128 takes
// 2, and a value of 2^56 or more takes 9.
int varintLength(quint64 value)
{
    int length = 1;
    while (length < 9 && value >> (7 * length) != 0)
        ++length;
    return length;
}

// SQLite's varint: big-endian groups of 7 bits, the high bit set on all but the last; a ninth
// byte, when there is one, carries 8 bits.
char *putVarint(char *out, quint64 value)
{
    if (value < 0x80) {
        *out = char(value);
        return out + 1;
    }
    // More than 56 bits do not fit into eight groups of 7: the last byte takes the low 8 bits
    // whole, and the eight before it the other 56.
    if (value >> 56 != 0) {
        out[8] = char(value);
        value >>= 8;
        for (int i = 7; i >= 0; --i, value >>= 7)
            out[i] = char((value & 0x7f) | 0x80);
        return out + 9;
    }
    // Filled from the end: 300 takes 2 bytes, its low 7 bits (0x2c) last and the remaining 2
    // before them as 0x82.
    const int length = varintLength(value);
    out[length - 1] = char(value & 0x7f);
    value >>= 7;
    for (int i = length - 2; i >= 0; --i, value >>= 7)
        out[i] = char((value & 0x7f) | 0x80);
    return out + length;
}

// Only for varints this code wrote, shorter than 9 bytes.
quint64 getVarint(const char *at, int *length)
{
    quint64 value = 0;
    int i = 0;
    uchar byte;
    do {
        byte = uchar(at[i++]);
        value = value << 7 | (byte & 0x7f);
    } while (byte & 0x80);
    *length = i;
    return value;
}

// The bytes of a table leaf cell's payload kept on the leaf; the rest goes to overflow pages.
qint64 tableLocalBytes(qint64 payload, int usable)
{
    const qint64 maxLocal = usable - 35;
    if (payload <= maxLocal)
        return payload;
    // The leaf keeps what is left over when the overflow pages are full, if that is not too much.
    // With 4096 usable bytes the limits are 489 and 4061: a payload of 5000 keeps 908 and spills
    // 4092, just one page. A payload of 4062 would keep all 4062, over the limit, so it keeps 489.
    const qint64 minLocal = qint64(usable - 12) * 32 / 255 - 23;
    const qint64 local = minLocal + (payload - minLocal) % (usable - 4);
    return local <= maxLocal ? local : minLocal;
}

} // namespace

RecordWriter::RecordWriter(int schemaFormat) : m_bodilessConstants(schemaFormat >= 4)
{
    m_types.resize(m_headerRoom);
    m_record.resize(1024);
}

void RecordWriter::addLongType(quint64 type)
{
    // A varint of 9 bytes and, for bytes(), the header length's of 9 more.
    while (m_typesEnd + 18 > m_headerRoom) {
        // The room is doubled in front of the values, which moves those already written;
        // m_recordEnd moves with them. m_types is kept as long as the room, because m_headerRoom
        // is the limit checked for both.
        const qsizetype more = m_headerRoom;
        m_record.insert(0, more, '\0');
        m_headerRoom += more;
        m_recordEnd += more;
        m_types.resize(m_headerRoom);
    }
    m_typesEnd = putVarint(m_types.data() + m_typesEnd, type) - m_types.constData();
}

void RecordWriter::growRecord(qsizetype bytes)
{
    // Doubling keeps the copies few as a record grows; the other term covers one value larger than
    // the doubled buffer.
    m_record.resize(std::max(m_record.size() * 2, m_recordEnd + bytes));
}

QByteArrayView RecordWriter::bytes() const
{
    // The header's length counts the varint that holds it.
    const qsizetype typeBytes = m_typesEnd;
    // The length's own varint can push the length up, so it is worked out again until it agrees.
    // 126 type bytes make a header of 127; 127 make 128, which needs a varint of 2 bytes, so the
    // header is 129.
    qsizetype headerBytes = typeBytes + 1;
    while (typeBytes + varintLength(quint64(headerBytes)) != headerBytes)
        headerBytes = typeBytes + varintLength(quint64(headerBytes));
    // The header is placed to end where the values begin, so the record is in one run without
    // moving them. m_types is left as it was, so more columns can be added afterwards.
    char *start = m_record.data() + m_headerRoom - headerBytes;
    char *types = putVarint(start, quint64(headerBytes));
    std::memcpy(types, m_types.constData(), size_t(typeBytes));
    return QByteArrayView(start, m_recordEnd - (m_headerRoom - headerBytes));
}

Expected<SqliteFile> SqliteFile::adopt(QByteArray file, qint64 lockByteOffset)
{
    const char *header = file.constData();
    // The 16 bytes compared include the zero that ends the string, which is part of SQLite's
    // signature.
    if (file.size() < FileHeaderBytes || std::memcmp(header, "SQLite format 3", 16) != 0)
        return Unexpected{QStringLiteral("Это не база SQLite: нет её заголовка.")};
    const quint32 sizeField = get16(header + 16);
    // A page of 65536 bytes does not fit into the 16-bit field and is stored as 1.
    const int pageSize = sizeField == 1 ? 65536 : int(sizeField);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return Unexpected{
            QStringLiteral("Размер страницы базы SQLite (%1) недопустим.").arg(sizeField)};
    // Byte 20 is the number of bytes reserved at the end of each page. SQLite requires at least
    // 480 usable ones, so a 512-byte page can reserve 32 at most.
    const int usable = pageSize - uchar(header[20]);
    if (usable < 480)
        return Unexpected{QStringLiteral("В страницах базы SQLite слишком много "
                                         "зарезервированных байтов (%1).")
                              .arg(uchar(header[20]))};
    // Offset 28 is the page count, 24 the change counter, and 92 the counter's value when the
    // count was written. If the last two differ, SQLite does not rely on the count.
    const quint32 pageCount = get32(header + 28);
    if (pageCount == 0 || get32(header + 24) != get32(header + 92) ||
        qint64(pageCount) * pageSize != file.size())
        return Unexpected{QStringLiteral("Число страниц в заголовке базы SQLite недействительно "
                                         "или не сходится с размером файла.")};
    if (get32(header + 32) != 0 || get32(header + 36) != 0)
        return Unexpected{QStringLiteral("В базе SQLite есть свободные страницы; в неё "
                                         "нельзя дописывать страницы.")};
    if (get32(header + 52) != 0)
        return Unexpected{QStringLiteral("База SQLite с auto_vacuum (страницами указателей) "
                                         "не поддерживается.")};
    if (get32(header + 56) != 1)
        return Unexpected{QStringLiteral("Текст базы SQLite не в UTF-8.")};
    const quint32 schemaFormat = get32(header + 44);
    if (schemaFormat < 1 || schemaFormat > 4)
        return Unexpected{
            QStringLiteral("Формат схемы базы SQLite (%1) неизвестен.").arg(schemaFormat)};

    SqliteFile adopted;
    adopted.m_head = std::move(file);
    adopted.m_headPages = pageCount;
    adopted.m_handedOut = pageCount;
    adopted.m_pageSize = pageSize;
    // Blocks of a megabyte, or one page where pages are larger.
    adopted.m_blockPages = quint32(std::max(1, (1 << 20) / pageSize));
    adopted.m_usableSize = usable;
    adopted.m_schemaFormat = int(schemaFormat);
    adopted.m_pageCount = pageCount;
    // Pages are numbered from 1: with 4096-byte pages the lock byte at 2^30 is on page 262145.
    adopted.m_lockPage = quint32(lockByteOffset / pageSize + 1);
    return adopted;
}

quint32 SqliteFile::appendPages(quint32 count)
{
    // If the lock byte's page falls inside the run, the run is made one page longer to pass over
    // it. With that page L and L - 2 pages so far, a request for 3 gives L - 1, L + 1 and L + 2.
    const quint32 oldEnd = m_pageCount + 1;
    quint32 first = oldEnd;
    quint32 end = first + count;
    if (first <= m_lockPage && m_lockPage < end) {
        ++end;
        if (first == m_lockPage)
            ++first;
    }
    // Blocks are counted from the first appended page. A block handed out leaves its empty entry
    // in m_blocks, so that page() can still find later pages by their number.
    const size_t blocks = (end - 1 - m_headPages + m_blockPages - 1) / m_blockPages;
    while (m_blocks.size() < blocks) {
        if (m_spare.empty()) {
            m_blocks.push_back(
                std::make_unique_for_overwrite<char[]>(size_t(m_blockPages) * size_t(m_pageSize)));
        } else {
            m_blocks.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
        }
    }
    // The page passed over still has its place in the file, and a block's memory comes with
    // undefined or old bytes. The test uses oldEnd because first may already be past the page.
    if (oldEnd <= m_lockPage && m_lockPage < end)
        std::memset(page(m_lockPage), 0, size_t(m_pageSize));
    if (m_usableSize < m_pageSize)
        for (quint32 number = first; number < end; ++number)
            std::memset(page(number) + m_usableSize, 0, size_t(m_pageSize - m_usableSize));
    m_pageCount = end - 1;
    return first;
}

void SqliteFile::release(quint32 number)
{
    // A number not held is ignored: the root page, filled as the first leaf, never is, and a
    // destructor releases again the leaf that finish() closed.
    const auto held = std::find(m_held.begin(), m_held.end(), number);
    if (held != m_held.end())
        m_held.erase(held);
}

quint32 SqliteFile::lastDone() const
{
    // An open leaf stops everything after it, since pages go out in order: with 40 pages and
    // leaves held at 33 and 37, the last page done is 32.
    quint32 last = m_pageCount;
    for (const quint32 held : m_held)
        last = std::min(last, held - 1);
    return std::max(last, m_handedOut);
}

qsizetype SqliteFile::doneBytes() const
{
    return qsizetype(lastDone() - m_handedOut) * m_pageSize;
}

void SqliteFile::handOutDone(const PageSink &sink)
{
    const quint32 last = lastDone();
    while (m_handedOut < last) {
        const quint32 appended = m_handedOut - m_headPages; // pages of blocks handed out before
        const size_t block = appended / m_blockPages;
        const quint32 inBlock = appended % m_blockPages;
        // A run ends at the end of its block, as blocks are not adjacent in memory, or at the last
        // page done.
        const quint32 pages = std::min(m_blockPages - inBlock, last - m_handedOut);
        sink(QByteArrayView(m_blocks[block].get() + qsizetype(inBlock) * m_pageSize,
                            qsizetype(pages) * m_pageSize));
        m_handedOut += pages;
        // Only a block whose last page has gone out can be reused; until then later pages of it
        // may still be being filled.
        if (inBlock + pages == m_blockPages)
            m_spare.push_back(std::move(m_blocks[block]));
    }
}

QByteArray SqliteFile::finishHandingOut(const PageSink &sink) &&
{
    // A leaf still held would stop the handing out short of the page count written below.
    m_held.clear();
    handOutDone(sink);
    char *header = m_head.data();
    put32(header + 28, m_pageCount);
    // The page count is valid only while these two agree.
    put32(header + 92, get32(header + 24));
    // The first pages come last because they hold the trees' root pages, which the writers fill in
    // when they finish. The object is used up by this.
    return std::move(m_head);
}

QByteArray SqliteFile::finish() &&
{
    // Pages already handed out may have had their memory reused, so they could not be put into the
    // result.
    Q_ASSERT(m_handedOut == m_headPages);
    QByteArray rest;
    rest.reserve(qsizetype(m_pageCount - m_headPages) * m_pageSize);
    QByteArray head = std::move(*this).finishHandingOut(
        [&rest](QByteArrayView pages) { rest.append(pages.data(), pages.size()); });
    return head + rest;
}

BtreeWriter::~BtreeWriter()
{
    m_file.release(m_leaf);
}

BtreeWriter::BtreeWriter(SqliteFile &file, quint32 rootPage, char leafType, char interiorType)
    : m_file(file), m_root(rootPage), m_leafType(leafType), m_interiorType(interiorType),
      m_usableSize(file.m_usableSize), m_leaf(rootPage), m_contentStart(file.m_usableSize)
{
    // The range is checked first, so that page() is not asked for a page that does not exist. Page
    // 1 holds the schema's own tree, and the 16 bits at offset 3 are the page's cell count, 0 when
    // empty.
    if (rootPage < 2 || rootPage > file.m_pageCount || rootPage == file.m_lockPage ||
        file.page(rootPage)[0] != leafType || get16(file.page(rootPage) + 3) != 0)
        fail(leafType == TableLeaf
                 ? QStringLiteral("Страница %1 базы SQLite — не корень пустой таблицы.")
                       .arg(rootPage)
                 : QStringLiteral("Страница %1 базы SQLite — не корень пустого индекса.")
                       .arg(rootPage));
}

void BtreeWriter::fail(QString error)
{
    // The first error is the one reported.
    if (m_failed)
        return;
    m_failed = true;
    m_error = std::move(error);
}

bool BtreeWriter::fits(qsizetype cellBytes) const
{
    // Cells grow down from the page's end and their 2-byte pointers up from the header, so the new
    // cell's pointer is counted too. An empty leaf of 4096 usable bytes takes a cell of up to
    // 4086.
    return m_contentStart - cellBytes >= LeafHeaderBytes + CellPointerBytes * (m_cells + 1);
}

char *BtreeWriter::placeCell(qsizetype cellBytes)
{
    // The caller has checked fits(). Pointers are stored in the order of adding, which must be key
    // order, as SQLite searches a page by them.
    char *page = m_file.page(m_leaf);
    m_contentStart -= int(cellBytes);
    put16(page + LeafHeaderBytes + CellPointerBytes * m_cells, quint32(m_contentStart));
    ++m_cells;
    return page + m_contentStart;
}

quint32 BtreeWriter::writeOverflow(QByteArrayView rest)
{
    const qsizetype room = m_usableSize - 4;
    const auto count = quint32((rest.size() + room - 1) / room);
    // Appending all the pages at once lets each one name the next before that is written. With
    // 4096 usable bytes a rest of 5000 takes two pages, of 4092 and 908 bytes; the second has 0 as
    // its next page and zeros after the data.
    const quint32 first = m_file.appendPages(count);
    quint32 number = first;
    for (quint32 i = 0; i < count; ++i, number = m_file.followingPage(number)) {
        char *page = m_file.page(number);
        const qsizetype bytes = std::min(room, rest.size());
        put32(page, i + 1 < count ? m_file.followingPage(number) : 0);
        std::memcpy(page + 4, rest.data(), size_t(bytes));
        std::memset(page + 4 + bytes, 0, size_t(room - bytes));
        rest = rest.sliced(bytes);
    }
    return first;
}

void BtreeWriter::closeLeaf()
{
    // The header waits until now, when the cell count and content start are final. There are no
    // free blocks or fragments to record, and the gap is zeroed because the memory may hold an
    // earlier page's bytes.
    m_file.release(m_leaf);
    char *page = m_file.page(m_leaf);
    page[0] = m_leafType;
    put16(page + 1, 0);
    put16(page + 3, quint32(m_cells));
    // 65536, the content start of an empty page that size, is written as 0.
    put16(page + 5, quint32(m_contentStart) & 0xffff);
    page[7] = 0;
    const int pointersEnd = LeafHeaderBytes + CellPointerBytes * m_cells;
    std::memset(page + pointersEnd, 0, size_t(m_contentStart - pointersEnd));
}

quint32 BtreeWriter::endLeaf()
{
    closeLeaf();
    if (m_leaf != m_root)
        return m_leaf;
    // The root page must stay free for the top of the tree. A plain copy is enough, as cell
    // pointers count from the start of their page. m_leaf still names the root until startLeaf(),
    // which has to follow.
    const quint32 moved = m_file.appendPages(1);
    std::memcpy(m_file.page(moved), m_file.page(m_root), size_t(m_usableSize));
    return moved;
}

void BtreeWriter::startLeaf()
{
    m_leaf = m_file.appendPages(1);
    // Held from the start, or it could be handed out before it is full.
    m_file.hold(m_leaf);
    m_cells = 0;
    m_contentStart = m_usableSize;
}

qsizetype BtreeWriter::interiorCellBytes(const Child &child) const
{
    if (m_interiorType == TableInterior)
        return ChildPointerBytes + varintLength(quint64(child.key));
    // Not asked for the last child, whose key can be -1 and would not be an index into
    // m_separators.
    const qsizetype payload = m_separators[size_t(child.key)].size;
    return ChildPointerBytes + varintLength(quint64(payload)) + payload;
}

void BtreeWriter::buildInterior()
{
    const qsizetype room = m_usableSize - InteriorHeaderBytes;
    for (;;) {
        // Each page takes children while their cells fit; the last child of a page is its
        // right-most pointer, and its key goes up a level.
        const size_t last = m_children.size() - 1;
        // The child whose cell does not fit closes the page as its right-most pointer, which needs
        // no cell. With room for 4 cells, children 0 to 9 make pages 0-4 and 5-9. Children 0 to 10
        // would leave 10 alone, so the second page ends at 8 and the third holds 9 and 10.
        m_groupEnds.clear();
        qsizetype used = 0;
        for (size_t i = 0; i < last; ++i) {
            const qsizetype cost = interiorCellBytes(m_children[i]) + CellPointerBytes;
            if (used + cost > room) {
                m_groupEnds.push_back(i);
                used = 0;
            } else {
                used += cost;
            }
        }
        // A page of the right-most child alone would have no cell: it takes one more.
        if (!m_groupEnds.empty() && m_groupEnds.back() == last - 1)
            --m_groupEnds.back();
        m_groupEnds.push_back(last);

        // One group means the level fits into the root page, and the tree is complete.
        if (m_groupEnds.size() == 1) {
            writeInteriorPage(m_root, 0, last);
            return;
        }
        m_upper.clear();
        size_t first = 0;
        for (const size_t end : m_groupEnds) {
            const quint32 page = m_file.appendPages(1);
            writeInteriorPage(page, first, end);
            // For an index the key moves up rather than being copied, as the page below has no
            // cell for it.
            m_upper.push_back({page, m_children[end].key});
            first = end + 1;
        }
        m_children.swap(m_upper);
    }
}

void BtreeWriter::writeInteriorPage(quint32 pageNumber, size_t first, size_t last)
{
    char *page = m_file.page(pageNumber);
    const qsizetype cells = qsizetype(last - first);
    qsizetype content = m_usableSize;
    for (size_t i = first; i < last; ++i) {
        const Child &child = m_children[i];
        // An interior cell has at least 5 bytes, so it needs no padding to MinimumCellBytes.
        content -= interiorCellBytes(child);
        char *cell = page + content;
        put32(cell, child.page);
        if (m_interiorType == TableInterior) {
            putVarint(cell + ChildPointerBytes, quint64(child.key));
        } else {
            const Span &key = m_separators[size_t(child.key)];
            char *payload = putVarint(cell + ChildPointerBytes, quint64(key.size));
            std::memcpy(payload, m_separatorBytes.constData() + key.offset, size_t(key.size));
        }
        put16(page + InteriorHeaderBytes + CellPointerBytes * (i - first), quint32(content));
    }
    page[0] = m_interiorType;
    put16(page + 1, 0);
    put16(page + 3, quint32(cells));
    put16(page + 5, quint32(content) & 0xffff);
    page[7] = 0;
    put32(page + 8, m_children[last].page);
    const qsizetype pointersEnd = InteriorHeaderBytes + CellPointerBytes * cells;
    std::memset(page + pointersEnd, 0, size_t(content - pointersEnd));
}

TableWriter::TableWriter(SqliteFile &file, quint32 rootPage)
    : BtreeWriter(file, rootPage, TableLeaf, TableInterior)
{
}

void TableWriter::add(qint64 rowid, QByteArrayView record)
{
    if (m_failed)
        return;
    // The children's keys and the order within a leaf both rest on this. Counting rows lets the
    // first rowid be 0 or negative.
    if (m_rows > 0 && rowid <= m_lastRowid) {
        fail(QStringLiteral("Строки таблицы SQLite не по возрастанию rowid: %1 после %2.")
                 .arg(rowid)
                 .arg(m_lastRowid));
        return;
    }
    const qsizetype payload = record.size();
    const qsizetype local = tableLocalBytes(payload, m_usableSize);
    const bool spills = local < payload;
    const qsizetype cellBytes =
        varintLength(quint64(payload)) + varintLength(quint64(rowid)) + local + (spills ? 4 : 0);
    const qsizetype space = std::max<qsizetype>(cellBytes, MinimumCellBytes);
    // A new leaf needs no second test: the header (8), pointer (2), two varints (at most 9 each)
    // and overflow page number (4) come to 32, within the 35 bytes that tableLocalBytes() holds
    // back.
    if (!fits(space)) {
        // m_lastRowid is still the previous row's, the largest on the leaf being closed.
        m_children.push_back({endLeaf(), m_lastRowid});
        startLeaf();
    }
    const quint32 overflow = spills ? writeOverflow(record.sliced(local)) : 0;
    char *cell = placeCell(space);
    cell = putVarint(cell, quint64(payload));
    cell = putVarint(cell, quint64(rowid));
    std::memcpy(cell, record.data(), size_t(local));
    if (spills)
        put32(cell + local, overflow);
    else if (space > cellBytes)
        std::memset(cell + local, 0, size_t(space - cellBytes));
    m_lastRowid = rowid;
    ++m_rows;
}

Expected<void> TableWriter::finish()
{
    if (m_failed)
        return Unexpected{m_error};
    closeLeaf();
    // If the root is still the open leaf, it is the whole tree; a table without rows ends as one
    // empty leaf.
    if (m_leaf != m_root) {
        m_children.push_back({m_leaf, m_lastRowid});
        buildInterior();
    }
    return Expected<void>::success();
}

IndexWriter::IndexWriter(SqliteFile &file, quint32 rootPage)
    : BtreeWriter(file, rootPage, IndexLeaf, IndexInterior),
      m_maxKeyBytes((m_usableSize - 12) * 64 / 255 - 23)
{
}

void IndexWriter::putCell(QByteArrayView key)
{
    const qsizetype cellBytes = varintLength(quint64(key.size())) + key.size();
    const qsizetype space = std::max<qsizetype>(cellBytes, MinimumCellBytes);
    char *cell = putVarint(placeCell(space), quint64(key.size()));
    std::memcpy(cell, key.data(), size_t(key.size()));
    std::memset(cell + key.size(), 0, size_t(space - cellBytes));
}

void IndexWriter::add(QByteArrayView keyRecord)
{
    if (m_failed)
        return;
    if (keyRecord.size() > m_maxKeyBytes) {
        fail(QStringLiteral("Ключ индекса SQLite в %1 байт длиннее ячейки (не больше %2 байт).")
                 .arg(keyRecord.size())
                 .arg(m_maxKeyBytes));
        return;
    }
    // This key comes after the separator, so the full leaf can be closed and the key starts the
    // next one. If the leaf holds keys 1 to 50 and 51 did not fit, 51 goes up and 52 is the new
    // leaf's first. It fits, as keys are limited to about a quarter of a page.
    if (m_pending) {
        m_children.push_back({endLeaf(), qint64(m_separators.size() - 1)});
        startLeaf();
        m_pending = false;
    } else {
        const qsizetype cellBytes = varintLength(quint64(keyRecord.size())) + keyRecord.size();
        if (!fits(std::max<qsizetype>(cellBytes, MinimumCellBytes))) {
            m_separators.push_back({m_separatorBytes.size(), keyRecord.size()});
            m_separatorBytes.append(keyRecord.data(), keyRecord.size());
            m_pending = true;
            return;
        }
    }
    putCell(keyRecord);
}

Expected<void> IndexWriter::finish()
{
    if (m_failed)
        return Unexpected{m_error};
    if (m_pending) {
        // No key came after the one that did not fit: the leaf's own last key separates it
        // from a leaf of that one. The last cell placed is the first of the content area.
        const Span pending = m_separators.back();
        // The pending key leaves the separators, but its bytes stay in m_separatorBytes and are
        // copied from there into the new leaf below. Its offset remains good even if the append
        // moves the buffer.
        m_separators.pop_back();
        const char *cell = page(m_leaf) + m_contentStart;
        int sizeBytes;
        const auto payload = qsizetype(getVarint(cell, &sizeBytes));
        m_separators.push_back({m_separatorBytes.size(), payload});
        m_separatorBytes.append(cell + sizeBytes, payload);
        // Takes the leaf's last cell off by its padded size, as putCell() placed it; endLeaf()
        // then zeroes its bytes as part of the gap.
        m_contentStart += int(std::max<qsizetype>(sizeBytes + payload, MinimumCellBytes));
        --m_cells;
        m_children.push_back({endLeaf(), qint64(m_separators.size() - 1)});
        startLeaf();
        putCell(QByteArrayView(m_separatorBytes.constData() + pending.offset, pending.size));
        m_pending = false;
    }
    closeLeaf();
    if (m_leaf != m_root) {
        // No separator follows the last leaf. It stays the right-most child at every level, so the
        // -1 is not looked up.
        m_children.push_back({m_leaf, -1});
        buildInterior();
    }
    return Expected<void>::success();
}

} // namespace brevaro::sqlitefile

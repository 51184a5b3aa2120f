// Tables and indexes written page by page into a database SQLite made empty, read back by
// SQLite against the same rows inserted by SQLite itself into the same schema.

#include "exports/SqliteFile.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <tuple>

using namespace brevaro;
using namespace brevaro::sqlitefile;

namespace {

// SQLite's lock byte for the whole suite, low enough for its files to pass it.
constexpr qint64 LockByte = 0x40000;

// The id column of a table here is its rowid, so the b-tree cell holds the id and the record holds
// NULL in its place. Column order is fixed by three users of it: the record functions, the
// positional inserts of insertInto and the fields of the row structs.
const char *const Schema = R"(
CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null,
  scm integer not null, ver integer not null, dty integer not null, usn integer not null,
  ls integer not null, conf text not null, models text not null, decks text not null,
  dconf text not null, tags text not null);
CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null,
  flds text not null, csum integer not null);
CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null,
  ord integer not null, due integer not null);
CREATE INDEX ix_notes_csum ON notes (csum);
CREATE INDEX ix_notes_guid ON notes (guid);
CREATE INDEX ix_cards_nid ON cards (nid);
CREATE INDEX ix_cards_sched ON cards (did, ord, due);
)";

// What the twins are compared by: every row, and each index in its own order.
const char *const Reads[] = {
    "SELECT * FROM col",
    "SELECT * FROM notes ORDER BY id",
    "SELECT * FROM cards ORDER BY id",
    "SELECT csum, id FROM notes INDEXED BY ix_notes_csum ORDER BY csum",
    "SELECT guid, id FROM notes INDEXED BY ix_notes_guid ORDER BY guid",
    "SELECT nid, id FROM cards INDEXED BY ix_cards_nid ORDER BY nid",
    "SELECT did, ord, due, id FROM cards INDEXED BY ix_cards_sched ORDER BY did, ord, due",
};

// Each bound of the integers' serial types, and the ends of 64 bits.
const qint64 Bounds[] = {std::numeric_limits<qint64>::min(),
                         -0x800000000001LL,
                         -0x80000001LL,
                         -0x800001,
                         -0x8001,
                         -0x81,
                         -1,
                         0,
                         1,
                         2,
                         0x7f,
                         0x80,
                         0x7fff,
                         0x800000,
                         0x7fffffffLL,
                         0x80000000LL,
                         0x7fffffffffffLL,
                         0x800000000000LL,
                         std::numeric_limits<qint64>::max()};

struct Closer
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

// A memdb name without a leading slash is private to its connection, so the twin, the shell and
// the reopened file can live side by side under the one name "db".
Database memoryDatabase()
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2("file:db?vfs=memdb", &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    return Database(db);
}

bool run(sqlite3 *db, const QByteArray &sql)
{
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    qWarning("%s: %s", sql.constData(), sqlite3_errmsg(db));
    return false;
}

// The schema, empty, on pages of pageSize with reservedBytes kept free at the end of each.
Database emptyDatabase(int pageSize, int reservedBytes = 0, const QByteArray &pragmas = {})
{
    Database db = memoryDatabase();
    // Page size, auto_vacuum and encoding take effect only while the database has no tables, so
    // they are set before the schema is run.
    if (!run(db.get(), "PRAGMA page_size=" + QByteArray::number(pageSize) + ";" + pragmas))
        return {};
    // The reserve too must be set before the first page is written. SQLite puts the earlier
    // reserve back into the variable, which here is just the function's own copy.
    if (reservedBytes > 0 && sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_RESERVE_BYTES,
                                                  &reservedBytes) != SQLITE_OK)
        return {};
    if (!run(db.get(), Schema))
        return {};
    return db;
}

QByteArray serialized(sqlite3 *db)
{
    sqlite3_int64 size = 0;
    // With no flags SQLite returns a copy from its own allocator. The QByteArray copies it once
    // more, so the buffer can be freed with sqlite3_free and the result outlives the connection.
    unsigned char *bytes = sqlite3_serialize(db, "main", &size, 0);
    QByteArray file(reinterpret_cast<const char *>(bytes), qsizetype(size));
    sqlite3_free(bytes);
    return file;
}

Database opened(const QByteArray &file)
{
    Database db = memoryDatabase();
    // The buffer passes to the connection, which frees it on close and may resize it, so it has to
    // come from SQLite's allocator and cannot be the QByteArray's own data.
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(file.size())));
    std::memcpy(copy, file.constData(), size_t(file.size()));
    sqlite3_deserialize(db.get(), "main", copy, file.size(), file.size(),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    return db;
}

// Each row as "value|value|…", text quoted; an error as the only line.
QByteArrayList rowsOf(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return {QByteArray("error: ") + sqlite3_errmsg(db)};
    QByteArrayList rows;
    // Declared outside the loop because its last value tells a normal end from a failure in
    // mid-read.
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        QByteArrayList values;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                values.append(QByteArray::number(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_TEXT:
                // The quotes keep the text 5 apart from the integer 5, so a value stored under the
                // wrong type shows up in the comparison.
                values.append(
                    '"' +
                    QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                               sqlite3_column_bytes(statement, i)) +
                    '"');
                break;
            case SQLITE_NULL:
                values.append("NULL");
                break;
            default:
                values.append("?");
            }
        }
        rows.append(values.join('|'));
    }
    // The message is read before the statement is finalized, while it still belongs to the failed
    // step. Rows already read stay in the list ahead of it.
    if (step != SQLITE_DONE)
        rows.append(QByteArray("error: ") + sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return rows;
}

// Gives the whole first row in the form of rowsOf, so text arrives in quotes: integrity_check
// yields "ok" with its quote marks, while an integer can go straight to toInt.
QByteArray firstValue(sqlite3 *db, const char *sql)
{
    const QByteArrayList rows = rowsOf(db, sql);
    return rows.isEmpty() ? QByteArray() : rows.first();
}

// Counts the levels of a tree, root included: the root's path "/" gives 1, a child's path such as
// "/001/" gives 2. An error line from rowsOf turns into 0, which no expected depth equals.
int depthOf(sqlite3 *db, const QByteArray &tree)
{
    // A page's path in dbstat has one '/' for each level down to it.
    const QByteArray sql = "SELECT max(length(path) - length(replace(path, '/', ''))) FROM "
                           "dbstat WHERE name = '" +
                           tree + "' AND pagetype != 'overflow'";
    return firstValue(db, sql.constData()).toInt();
}

QHash<QByteArray, quint32> rootPages(sqlite3 *db)
{
    QHash<QByteArray, quint32> roots;
    // A row looks like "col"|2 with the name in quotes. Splitting at the bar works because no name
    // in the schema contains one, and mid drops the two quote marks.
    for (const QByteArray &row : rowsOf(db, "SELECT name, rootpage FROM sqlite_schema")) {
        const QByteArrayList columns = row.split('|');
        roots.insert(columns[0].mid(1, columns[0].size() - 2), columns[1].toUInt());
    }
    return roots;
}

struct Note
{
    qint64 id;
    QByteArray guid;
    qint64 mid;
    QByteArray flds;
    // Drawn at random by deckOf, not computed from flds, so that many notes share a value and the
    // index on it has ties to order by rowid.
    qint64 csum;
};

struct Card
{
    qint64 id;
    // The id of the note the card belongs to. Cards of one note stand next to each other in the
    // deck, which filledLikeInserted relies on when it writes both tables in turns.
    qint64 nid;
    qint64 did;
    qint64 ord;
    qint64 due;
};

// The collection's one row: a record of more columns than most, its models over overflow pages.
struct Collection
{
    // The columns crt to ls, in schema order.
    qint64 numbers[7];
    // The columns conf to tags, in schema order.
    QByteArray texts[5];
};

// Notes and cards are held by increasing id, the order in which TableWriter takes rowids.
struct Deck
{
    Collection collection;
    QList<Note> notes;
    QList<Card> cards;
};

void noteRecord(RecordWriter &record, const Note &note)
{
    record.clear();
    // Stands for the id column, whose value goes to the writer separately as the rowid. The later
    // columns follow in schema order.
    record.addNull();
    record.addText(note.guid);
    record.addInteger(note.mid);
    record.addText(note.flds);
    record.addInteger(note.csum);
}

void collectionRecord(RecordWriter &record, const Collection &collection)
{
    record.clear();
    record.addNull();
    for (const qint64 number : collection.numbers)
        record.addInteger(number);
    for (const QByteArray &text : collection.texts)
        record.addText(text);
}

void cardRecord(RecordWriter &record, const Card &card)
{
    record.clear();
    record.addNull();
    record.addInteger(card.nid);
    record.addInteger(card.did);
    record.addInteger(card.ord);
    record.addInteger(card.due);
}

// An index record is the indexed value followed by the rowid of its row. deckOf uses this to
// measure a key before the note is complete, so id must already be set.
void guidKey(RecordWriter &record, const Note &note)
{
    record.clear();
    record.addText(note.guid);
    record.addInteger(note.id);
}

// Russian text of length bytes.
QByteArray fieldsText(qsizetype length)
{
    // Each letter takes two bytes in UTF-8, so a cut at an even offset falls between letters. An
    // odd length is made up with a one-byte full stop: 301 gives 300 bytes of letters and the
    // stop.
    static const QByteArray words =
        QStringLiteral("Столицафранцииэтопарижастолицаиталиирим").toUtf8().repeated(8);
    QByteArray text = words.repeated(int(length / words.size()) + 1).left(length & ~1);
    if (text.size() < length)
        text.append('.');
    return text;
}

// The length of text that makes recordOf(length) target bytes long, or -1.
template <class RecordOf> qsizetype textLengthFor(qsizetype target, RecordOf recordOf)
{
    // The first guess takes the record of an empty text as pure overhead, but a longer text also
    // needs a longer type number in the header. With 16 bytes of overhead and a target of 4061,
    // the guess 4045 gives 4062, and the next round settles on 4044.
    qsizetype length = std::max<qsizetype>(0, target - recordOf(0));
    for (int i = 0; i < 4 && recordOf(length) != target; ++i)
        length = std::max<qsizetype>(0, length + target - recordOf(length));
    // Some targets cannot be met: a text of 57 bytes has a one-byte type number and one of 58 a
    // two-byte one, so with 16 bytes of overhead the record jumps from 73 to 75 and a target of 74
    // gives -1.
    return recordOf(length) == target ? length : -1;
}

qint64 spread(qsizetype i, qsizetype count)
{
    // From just above the smallest 64-bit integer to near the largest, in order.
    const quint64 step = std::numeric_limits<quint64>::max() / quint64(count + 1);
    // Computed unsigned, since the sum passes the signed range, and turned back into a signed
    // number at the end. For a count of 3 the values are the minimum plus 1, then -2^62, then -1.
    // They stay in order as long as i is below count.
    return qint64(quint64(std::numeric_limits<qint64>::min()) + 1 + quint64(i) * step);
}

// Filled by position in filledLikeInserted, so the order of the fields matters.
struct DeckShape
{
    // Page size less the reserved bytes; payload limits and the long texts are derived from it.
    int usable;
    int notes;
    int noteBytes;    // each note record this long; 0: lengths of all kinds
    int guidKeyBytes; // each guid index key this long; 0: short guids
    int cardsPerNote;
    int keyValues; // how many values csum, guid and did take: ties
    bool wide;     // ids and values over the whole 64 bits, negative too
};

// The deck, or empty notes where a note or key could not be made the length asked for.
Deck deckOf(const DeckShape &shape)
{
    // A fixed seed gives the same deck on each run. All draws share one sequence, so adding or
    // moving a draw changes the rows after it.
    QRandomGenerator random(20240611);
    const int boundCount = int(std::size(Bounds));
    // A value out of a small set. For 5 values the plain form yields -3, 7916, 15835, 23754 or
    // 31673, which mixes signs and stored sizes; the wide form picks from the first entries of
    // Bounds, and 19 covers the whole table.
    auto value = [&](int values) {
        return shape.wide ? Bounds[random.bounded(std::min(values, boundCount))]
                          : qint64(random.bounded(values)) * 7919 - 3;
    };
    RecordWriter record;
    Deck deck;
    // The second text needs more than three pages and so runs onto overflow pages; the last one is
    // empty and checks a text of no bytes.
    deck.collection = {{1700000000, 1700000000123, 1700000000123, 11, 0, 0, 0},
                       {fieldsText(300), fieldsText(3 * shape.usable + 5), fieldsText(200),
                        fieldsText(150), QByteArray()}};
    const qsizetype cardCount = qsizetype(shape.notes) * shape.cardsPerNote;
    for (int i = 0; i < shape.notes; ++i) {
        Note note;
        note.id = shape.wide ? spread(i, shape.notes) : i + 1;
        // Notes that outnumber keyValues must repeat a guid, which makes ties in the guid index.
        note.guid = 'g' + QByteArray::number(random.bounded(shape.keyValues));
        note.mid = shape.wide ? Bounds[i % boundCount] : 1342697561419;
        note.csum = value(shape.keyValues);
        // The guid is settled before flds, because the length of the note record below depends on
        // it.
        if (shape.guidKeyBytes > 0) {
            // Kept apart because the measuring lambda overwrites note.guid on each try.
            const QByteArray stem = note.guid;
            const qsizetype length = textLengthFor(shape.guidKeyBytes, [&](qsizetype n) {
                note.guid = stem + QByteArray(n, 'x');
                guidKey(record, note);
                return record.bytes().size();
            });
            // The empty deck is noticed by the caller, which compares the number of notes with the
            // number it asked for.
            if (length < 0)
                return {};
            note.guid = stem + QByteArray(length, 'x');
        }
        if (shape.noteBytes > 0) {
            // flds is the column that stretches the record to the wanted size, so it comes after
            // id, guid, mid and csum are final; a later change to one of them could shift the
            // length.
            const qsizetype length = textLengthFor(shape.noteBytes, [&](qsizetype n) {
                note.flds = fieldsText(n);
                noteRecord(record, note);
                return record.bytes().size();
            });
            if (length < 0)
                return {};
            note.flds = fieldsText(length);
        } else {
            // One text long enough for several overflow pages, every thirteenth of 5000 bytes, and
            // the rest from empty to 899 bytes, so that cells of very different sizes meet on a
            // leaf.
            note.flds = fieldsText(i == 7        ? 3 * shape.usable + 123
                                   : i % 13 == 0 ? 5000
                                                 : random.bounded(900));
        }
        deck.notes.append(note);
        for (int ord = 0; ord < shape.cardsPerNote; ++ord) {
            const qsizetype at = deck.cards.size();
            // A braced list is evaluated left to right, so did is drawn before due and the
            // sequence is the same with any compiler. Outside the wide form due runs from -500 to
            // 99499.
            deck.cards.append(
                {shape.wide ? spread(at, cardCount) : 1000 + at, note.id, value(shape.keyValues),
                 ord,
                 shape.wide ? qint64(random.generate64()) : qint64(random.bounded(100000)) - 500});
        }
    }
    return deck;
}

// Builds the twin through SQLite's own inserts. After a failed step the remaining steps are
// skipped through ok, but the statements are still finalized.
bool insertInto(sqlite3 *db, const Deck &deck)
{
    sqlite3_stmt *collection = nullptr;
    sqlite3_stmt *note = nullptr;
    sqlite3_stmt *card = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO col VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                       &collection, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO notes VALUES (?, ?, ?, ?, ?)", -1, &note, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO cards VALUES (?, ?, ?, ?, ?)", -1, &card, nullptr);
    bool ok = run(db, "BEGIN");
    // The id of col is a literal in the statement, so parameter 1 is crt; the seven numbers take
    // parameters 1 to 7 and the five texts 8 to 12.
    for (int i = 0; i < 7; ++i)
        sqlite3_bind_int64(collection, i + 1, deck.collection.numbers[i]);
    for (int i = 0; i < 5; ++i) {
        const QByteArray &text = deck.collection.texts[i];
        // A null pointer would be bound as NULL, which the not null columns refuse, so an empty
        // text passes a pointer to an empty string. SQLITE_STATIC means SQLite does not copy the
        // bytes; the deck outlives the step that reads them.
        sqlite3_bind_text(collection, i + 8, text.isEmpty() ? "" : text.constData(),
                          int(text.size()), SQLITE_STATIC);
    }
    ok = ok && sqlite3_step(collection) == SQLITE_DONE;
    sqlite3_finalize(collection);
    for (const Note &n : deck.notes) {
        sqlite3_bind_int64(note, 1, n.id);
        sqlite3_bind_text(note, 2, n.guid.constData(), int(n.guid.size()), SQLITE_STATIC);
        sqlite3_bind_int64(note, 3, n.mid);
        sqlite3_bind_text(note, 4, n.flds.constData(), int(n.flds.size()), SQLITE_STATIC);
        sqlite3_bind_int64(note, 5, n.csum);
        ok = ok && sqlite3_step(note) == SQLITE_DONE;
        // A statement has to be reset before it can be bound and stepped again.
        sqlite3_reset(note);
    }
    for (const Card &c : deck.cards) {
        const qint64 values[] = {c.id, c.nid, c.did, c.ord, c.due};
        for (int i = 0; i < 5; ++i)
            sqlite3_bind_int64(card, i + 1, values[i]);
        ok = ok && sqlite3_step(card) == SQLITE_DONE;
        sqlite3_reset(card);
    }
    sqlite3_finalize(note);
    sqlite3_finalize(card);
    return ok && run(db, "COMMIT");
}

// The keys of an index in SQLite's order: by value, then by rowid.
template <class Row, class Key>
QList<Key> sortedKeys(const QList<Row> &rows, Key (*keyOf)(const Row &))
{
    // Tuples compare from left to right with the rowid last, so equal values fall into rowid order
    // and no two keys are equal. QByteArray compares byte by byte, like SQLite's default BINARY
    // collation. Callers name Row and Key themselves, since neither can be deduced from a lambda
    // that still has to convert to a function pointer.
    QList<Key> keys;
    keys.reserve(rows.size());
    for (const Row &row : rows)
        keys.append(keyOf(row));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// For QVERIFY2, which reads its message even when the check holds.
template <class T> QByteArray errorOf(const Expected<T> &result)
{
    return result ? QByteArray() : result.error().toUtf8();
}

// Overwrites as many bytes as it is given and leaves the file's length as it was. A string literal
// passed as the view ends at its first zero byte, so the patches used here contain none.
QByteArray patched(QByteArray file, int offset, QByteArrayView bytes)
{
    file.replace(offset, bytes.size(), bytes.toByteArray());
    return file;
}

// The misuses staged by writerRefuses; a new one needs a case there and a row with its expected
// message in writerRefuses_data.
enum class Fault
{
    RowidsOutOfOrder,
    KeyPastIndexCell,
    TableWriterOnIndexRoot,
    IndexWriterOnTableRoot,
    RootPastFileEnd,
};

} // namespace

// Qt Test runs initTestCase first, then each test once for every row that the slot of the same
// name ending in _data adds.
class TestSqliteFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filledLikeInserted_data();
    void filledLikeInserted();
    void adoptRefuses_data();
    void adoptRefuses();
    void writerRefuses_data();
    void writerRefuses();
};

// The page holding this byte must stay unused in an SQLite file. At 0x40000 it is page 65 with
// 4096-byte pages, 513 with 512-byte pages and 5 with 65536-byte pages, so moderately large decks
// already have to step over it. The setting holds for the whole process.
void TestSqliteFile::initTestCase()
{
    // Before any connection, as SQLite asks; the writers are told the same offset.
    sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, int(LockByte));
}

void TestSqliteFile::filledLikeInserted_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("reservedBytes");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("noteBytes");
    QTest::addColumn<int>("guidKeyBytes");
    QTest::addColumn<int>("cardsPerNote");
    QTest::addColumn<int>("keyValues");
    QTest::addColumn<bool>("wide");
    // Levels expected in the notes table, where 1 is a root that is itself a leaf.
    QTest::addColumn<int>("notesDepth");
    // The same for the index ix_cards_nid.
    QTest::addColumn<int>("nidDepth");

    // Payload limits of a table leaf cell on pages of usable size U.
    auto largestLocal = [](int usable) { return usable - 35; };
    // What stays on the leaf at the least once a payload spills: for 4096 it is 4084 * 32 / 255 -
    // 23 = 489. Multiplying before the integer division matters, as the file format rounds at that
    // point.
    auto smallestLocal = [](int usable) { return (usable - 12) * 32 / 255 - 23; };
    const int m4096 = smallestLocal(4096);

    // The roots stay empty leaves, so writers that were given no row must still finish with a
    // valid tree.
    QTest::newRow("no notes, no cards") << 4096 << 0 << 0 << 0 << 0 << 0 << 5 << false << 1 << 1;
    QTest::newRow("one row") << 4096 << 0 << 1 << 0 << 0 << 1 << 5 << false << 1 << 1;
    // 56 cells of 69 + 2 bytes with their pointers fill the 4088 bytes past the leaf header.
    QTest::newRow("one leaf exactly full")
        << 4096 << 0 << 56 << 69 << 0 << 1 << 5 << false << 1 << 1;
    QTest::newRow("one row past a full leaf")
        << 4096 << 0 << 57 << 69 << 0 << 1 << 5 << false << 2 << 1;
    // A record of 4061 bytes stays whole and leaves no room for a second one, so three rows take
    // three leaves under a root.
    QTest::newRow("records of the largest local payload")
        << 4096 << 0 << 3 << largestLocal(4096) << 0 << 1 << 5 << false << 2 << 1;
    // At 4062 bytes the rest after full overflow pages, 489 + 3573, is over the limit of 4061, so
    // just 489 bytes stay. Three such cells fit on one leaf, hence depth 1.
    QTest::newRow("records a byte past the local payload, the least kept on the leaf")
        << 4096 << 0 << 3 << largestLocal(4096) + 1 << 0 << 1 << 5 << false << 1 << 1;
    // Four full overflow pages of 4092 bytes leave 489 + 100 = 589 bytes, which fits, so 589 bytes
    // stay on the leaf rather than 489.
    QTest::newRow("records over four overflow pages, more than the least kept on the leaf")
        << 4096 << 0 << 20 << m4096 + 4 * 4092 + 100 << 0 << 1 << 5 << false << 2 << 1;
    // Here the remainder is 4082, and 489 + 4082 is over 4061, so the leaf keeps 489 bytes and the
    // rest needs five overflow pages.
    QTest::newRow("records over five overflow pages, the least kept on the leaf")
        << 4096 << 0 << 20 << m4096 + 5 * 4092 - 10 << 0 << 1 << 5 << false << 2 << 1;
    // 30 keys of an index's largest cell, 4 to a leaf and one above each: the last key comes
    // after a full leaf.
    QTest::newRow("index keys of the largest local size")
        << 4096 << 0 << 30 << 0 << (4084 * 64 / 255 - 23) << 1 << 5 << false << 2 << 1;
    // A record of the largest local payload fills a 512-byte leaf; 71 cells of 7 bytes fill an
    // interior page, whose right-most pointer takes a 72nd leaf: a 73rd would be alone.
    QTest::newRow("one leaf past full interior pages")
        << 512 << 0 << 73 << largestLocal(512) << 0 << 1 << 5 << false << 3 << 2;
    QTest::newRow("three levels on 1024-byte pages")
        << 1024 << 0 << 600 << 0 << 0 << 2 << 40 << false << 3 << 2;
    QTest::newRow("ties and three-level indexes on 512-byte pages")
        << 512 << 0 << 1000 << 0 << 0 << 3 << 5 << false << 3 << 3;
    // 19 key values, as many as Bounds has entries, so any of them can be drawn.
    QTest::newRow("negative and 64-bit integers")
        << 4096 << 0 << 300 << 0 << 0 << 2 << 19 << true << 2 << 2;
    // The header's two-byte page size field cannot hold 65536 and stores 1 instead, which the
    // reader of the header has to allow for.
    QTest::newRow("65536-byte pages") << 65536 << 0 << 3000 << 0 << 0 << 2 << 50 << false << 2 << 1;
    // The limits follow the usable 4064 bytes: a record of 4030 is one over 4029 and spills,
    // though it would fit under the 4061 of an unreserved page.
    QTest::newRow("reserved bytes, records a byte past the local payload")
        << 4096 << 32 << 10 << largestLocal(4064) + 1 << 0 << 1 << 5 << false << 2 << 1;
    QTest::newRow("reserved bytes, records of all lengths")
        << 4096 << 32 << 500 << 0 << 0 << 2 << 5 << false << 2 << 2;
}

void TestSqliteFile::filledLikeInserted()
{
    QFETCH(int, pageSize);
    QFETCH(int, reservedBytes);
    QFETCH(int, notes);
    QFETCH(int, noteBytes);
    QFETCH(int, guidKeyBytes);
    QFETCH(int, cardsPerNote);
    QFETCH(int, keyValues);
    QFETCH(bool, wide);
    QFETCH(int, notesDepth);
    QFETCH(int, nidDepth);

    const Deck deck = deckOf(
        {pageSize - reservedBytes, notes, noteBytes, guidKeyBytes, cardsPerNote, keyValues, wide});
    // Catches the empty deck that deckOf returns when a length could not be reached.
    QCOMPARE(deck.notes.size(), notes);

    const Database twin = emptyDatabase(pageSize, reservedBytes);
    QVERIFY(twin);
    QVERIFY(insertInto(twin.get(), deck));

    // The same rows written twice: the file handed out as it grows, and whole at the end.
    const auto fill = [&](bool handOutAsItGrows, QByteArray &out) {
        // The checks in this lambda return from the lambda alone, which is why the result goes out
        // through a parameter and the caller asks currentTestFailed after each call.
        const Database shell = emptyDatabase(pageSize, reservedBytes);
        QVERIFY(shell);
        const QHash<QByteArray, quint32> roots = rootPages(shell.get());
        auto adopted = SqliteFile::adopt(serialized(shell.get()), LockByte);
        QVERIFY2(adopted, errorOf(adopted).constData());
        SqliteFile &file = *adopted;
        // Done pages handed out after every row, as a large file is written; the file's first
        // pages come last.
        QByteArray handedOut;
        const auto handOut = [&] {
            if (handOutAsItGrows)
                file.handOutDone([&handedOut](QByteArrayView pages) { handedOut += pages; });
        };

        // The file's schema format matters to the record: the types that store 0 and 1 without any
        // body bytes exist from format 4 on.
        RecordWriter record(file.schemaFormat());
        TableWriter collectionTable(file, roots.value("col"));
        collectionRecord(record, deck.collection);
        collectionTable.add(1, record.bytes());
        const Expected<void> collectionDone = collectionTable.finish();
        QVERIFY2(collectionDone, errorOf(collectionDone).constData());

        // The two tables in turns, as a note and its cards come.
        TableWriter noteTable(file, roots.value("notes"));
        TableWriter cardTable(file, roots.value("cards"));
        qsizetype nextCard = 0;
        for (const Note &note : deck.notes) {
            noteRecord(record, note);
            // deckOf measured the lengths with its own RecordWriter; this makes sure that the one
            // set up for the file gives the same size, without which the limit cases would miss
            // their limits.
            if (noteBytes > 0)
                QCOMPARE(record.bytes().size(), noteBytes);
            noteTable.add(note.id, record.bytes());
            handOut();
            // Takes the cards of the current note by moving one index forward. A card out of note
            // order would stop it for good, which the comparison after the loop reveals.
            for (; nextCard < deck.cards.size() && deck.cards[nextCard].nid == note.id;
                 ++nextCard) {
                cardRecord(record, deck.cards[nextCard]);
                cardTable.add(deck.cards[nextCard].id, record.bytes());
                handOut();
            }
        }
        QCOMPARE(nextCard, deck.cards.size());
        // The results of add are not looked at: a row that was refused is reported by finish.
        const Expected<void> notesDone = noteTable.finish();
        QVERIFY2(notesDone, errorOf(notesDone).constData());
        const Expected<void> cardsDone = cardTable.finish();
        QVERIFY2(cardsDone, errorOf(cardsDone).constData());

        // Each index from its keys in order; addKey makes the record of one.
        auto writeIndex = [&](const char *name, const auto &keys, auto addKey) {
            // One record buffer serves all keys, so it is cleared before addKey fills it.
            IndexWriter index(file, roots.value(name));
            for (const auto &key : keys) {
                record.clear();
                addKey(key);
                index.add(record.bytes());
                handOut();
            }
            return index.finish();
        };
        using IntegerKey = std::tuple<qint64, qint64>;
        using TextKey = std::tuple<QByteArray, qint64>;
        using SchedKey = std::tuple<qint64, qint64, qint64, qint64>;
        // The elements of a braced list are evaluated in order, so the indexes are written one
        // after another and take their pages in the same order in both runs, which the comparison
        // of the two files needs.
        const Expected<void> indexesDone[] = {
            writeIndex("ix_notes_csum",
                       sortedKeys<Note, IntegerKey>(deck.notes,
                                                    [](const Note &n) {
                                                        return IntegerKey{n.csum, n.id};
                                                    }),
                       [&](const IntegerKey &k) {
                           record.addInteger(std::get<0>(k));
                           record.addInteger(std::get<1>(k));
                       }),
            writeIndex("ix_notes_guid",
                       sortedKeys<Note, TextKey>(deck.notes,
                                                 [](const Note &n) {
                                                     return TextKey{n.guid, n.id};
                                                 }),
                       [&](const TextKey &k) {
                           record.addText(std::get<0>(k));
                           record.addInteger(std::get<1>(k));
                       }),
            writeIndex("ix_cards_nid",
                       sortedKeys<Card, IntegerKey>(deck.cards,
                                                    [](const Card &c) {
                                                        return IntegerKey{c.nid, c.id};
                                                    }),
                       [&](const IntegerKey &k) {
                           record.addInteger(std::get<0>(k));
                           record.addInteger(std::get<1>(k));
                       }),
            writeIndex("ix_cards_sched",
                       sortedKeys<Card, SchedKey>(deck.cards,
                                                  [](const Card &c) {
                                                      return SchedKey{c.did, c.ord, c.due, c.id};
                                                  }),
                       [&](const SchedKey &k) {
                           record.addInteger(std::get<0>(k));
                           record.addInteger(std::get<1>(k));
                           record.addInteger(std::get<2>(k));
                           record.addInteger(std::get<3>(k));
                       }),
        };
        for (const Expected<void> &done : indexesDone)
            QVERIFY2(done, errorOf(done).constData());

        if (!handOutAsItGrows) {
            out = std::move(file).finish();
            return;
        }
        // This call still adds pages to handedOut and returns the first ones, so the two are
        // joined only afterwards, with the head in front.
        const QByteArray head = std::move(file).finishHandingOut(
            [&handedOut](QByteArrayView pages) { handedOut += pages; });
        out = head + handedOut;
    };
    QByteArray whole, grown;
    fill(false, whole);
    if (QTest::currentTestFailed())
        return;
    fill(true, grown);
    if (QTest::currentTestFailed())
        return;
    // Handing pages out early must not change a single byte of the file.
    QCOMPARE(grown, whole);
    const Database written = opened(whole);
    QCOMPARE(firstValue(written.get(), "PRAGMA integrity_check"), QByteArray("\"ok\""));
    // INDEXED BY makes a query fail rather than fall back on another plan, so a damaged or
    // unusable index cannot be hidden by a table scan.
    for (const char *read : Reads)
        QCOMPARE(rowsOf(written.get(), read), rowsOf(twin.get(), read));
    // Compared with fixed numbers rather than with the twin, whose trees grew by inserts and may
    // be split differently.
    QCOMPARE(depthOf(written.get(), "notes"), notesDepth);
    QCOMPARE(depthOf(written.get(), "ix_cards_nid"), nidDepth);
}

void TestSqliteFile::adoptRefuses_data()
{
    QTest::addColumn<QByteArray>("file");

    const Database plain = emptyDatabase(4096);
    const QByteArray shell = serialized(plain.get());
    QTest::newRow("text, not a database")
        << QStringLiteral("1. Столица Франции?\nа) Париж\nб) Рим\n").toUtf8().repeated(100);
    // The page size is a big-endian number at offset 16; these bytes make it 1000.
    QTest::newRow("page size not a power of two") << patched(shell, 16, "\x03\xe8");
    // The page count in the header is valid only while the number at offset 92 equals the change
    // counter at offset 24, and the patch makes them differ.
    QTest::newRow("in-header page count not valid") << patched(shell, 92, "\x7f\x7f\x7f\x7f");
    // The header still counts the page that is no longer there.
    QTest::newRow("a page cut off") << shell.chopped(4096);

    const Database freed = emptyDatabase(4096);
    // The blob spreads over several pages, and dropping its table puts them on the free list
    // instead of shrinking the file.
    run(freed.get(), "CREATE TABLE gone (a); INSERT INTO gone VALUES (zeroblob(20000)); "
                     "DROP TABLE gone;");
    QTest::newRow("free pages") << serialized(freed.get());
    const Database vacuumed = emptyDatabase(4096, 0, "PRAGMA auto_vacuum=FULL;");
    QTest::newRow("pointer-map pages (auto_vacuum)") << serialized(vacuumed.get());
    const Database utf16 = emptyDatabase(4096, 0, "PRAGMA encoding='UTF-16le';");
    QTest::newRow("UTF-16 text") << serialized(utf16.get());
}

void TestSqliteFile::adoptRefuses()
{
    QFETCH(QByteArray, file);
    const Expected<SqliteFile> adopted = SqliteFile::adopt(file);
    QVERIFY(!adopted);
    QVERIFY(!adopted.error().isEmpty());
}

void TestSqliteFile::writerRefuses_data()
{
    QTest::addColumn<Fault>("fault");
    // A part of the expected error, matched with contains. Rewording an error in the writers means
    // changing it here as well.
    QTest::addColumn<QString>("message");

    QTest::newRow("rowids not increasing") << Fault::RowidsOutOfOrder << "не по возрастанию";
    QTest::newRow("index key a byte past an index cell")
        << Fault::KeyPastIndexCell << "длиннее ячейки";
    QTest::newRow("table writer on an index's root")
        << Fault::TableWriterOnIndexRoot << "не корень пустой таблицы";
    QTest::newRow("index writer on a table's root")
        << Fault::IndexWriterOnTableRoot << "не корень пустого индекса";
    QTest::newRow("root past the file's end") << Fault::RootPastFileEnd << "не корень";
}

void TestSqliteFile::writerRefuses()
{
    QFETCH(Fault, fault);
    QFETCH(QString, message);

    const Database shell = emptyDatabase(4096);
    QVERIFY(shell);
    const QHash<QByteArray, quint32> roots = rootPages(shell.get());
    // Kept after adopt, as the last case works out the file's page count from its size.
    const QByteArray shellBytes = serialized(shell.get());
    auto adopted = SqliteFile::adopt(shellBytes);
    QVERIFY(adopted);
    SqliteFile &file = *adopted;
    RecordWriter record;
    record.addText("вопрос");

    // Starts as a success, so a case that forgets to set it fails the check at the end.
    Expected<void> result = Expected<void>::success();
    switch (fault) {
    case Fault::RowidsOutOfOrder: {
        TableWriter table(file, roots.value("notes"));
        table.add(5, record.bytes());
        // The same rowid again, not a smaller one: rowids must strictly increase.
        table.add(5, record.bytes());
        result = table.finish();
        break;
    }
    case Fault::KeyPastIndexCell: {
        IndexWriter index(file, roots.value("ix_notes_guid"));
        // 1002 bytes for a 4096-byte page, the limit past which an index key would spill.
        const qsizetype largest = 4084 * 64 / 255 - 23;
        record.clear();
        // A text of 999 bytes plus a four-byte header makes 1003: one byte for the header's size,
        // two for the text's type and one for the integer's. The integer 1 needs no body bytes.
        record.addText(QByteArray(largest - 3, 'x'));
        record.addInteger(1);
        QCOMPARE(record.bytes().size(), largest + 1);
        index.add(record.bytes());
        result = index.finish();
        break;
    }
    case Fault::TableWriterOnIndexRoot:
        // No row is added here or in the next two cases, so the refusal comes from the root page
        // itself.
        result = TableWriter(file, roots.value("ix_notes_csum")).finish();
        break;
    case Fault::IndexWriterOnTableRoot:
        result = IndexWriter(file, roots.value("cards")).finish();
        break;
    case Fault::RootPastFileEnd:
        // Pages are numbered from 1, so the page count plus 1 is the first number past the end.
        result = TableWriter(file, quint32(shellBytes.size() / 4096 + 1)).finish();
        break;
    }
    QVERIFY(!result);
    QVERIFY2(result.error().contains(message), errorOf(result).constData());
}

// Runs the tests under a QCoreApplication, with no display needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSqliteFile)
#include "tst_sqlitefile.moc"

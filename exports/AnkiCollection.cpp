#include "exports/AnkiCollection.h"

#include "common/Parallel.h"
#include "exports/AnkiNotes.h"
#include "exports/RecordBlocks.h"
#include "exports/Sha1.h"
#include "exports/SqliteFile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sqlite3.h>

namespace brevaro::anki {

namespace {

const char *const Schema = R"(
CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null,
  scm integer not null, ver integer not null, dty integer not null, usn integer not null,
  ls integer not null, conf text not null, models text not null, decks text not null,
  dconf text not null, tags text not null);
CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null,
  mod integer not null, usn integer not null, tags text not null, flds text not null,
  sfld integer not null, csum integer not null, flags integer not null, data text not null);
CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null,
  ord integer not null, mod integer not null, usn integer not null, type integer not null,
  queue integer not null, due integer not null, ivl integer not null, factor integer not null,
  reps integer not null, lapses integer not null, left integer not null, odue integer not null,
  odid integer not null, flags integer not null, data text not null);
CREATE TABLE revlog (id integer primary key, cid integer not null, usn integer not null,
  ease integer not null, ivl integer not null, lastIvl integer not null,
  factor integer not null, time integer not null, type integer not null);
CREATE TABLE graves (usn integer not null, oid integer not null, type integer not null);
)";

// Anki's indexes: made after the rows where SQLite inserts them (one pass each instead of an
// update per row), made empty and filled as pages where the rows are written as pages.
const char *const Indexes = R"(
CREATE INDEX ix_notes_usn on notes (usn);
CREATE INDEX ix_cards_usn on cards (usn);
CREATE INDEX ix_revlog_usn on revlog (usn);
CREATE INDEX ix_cards_nid on cards (nid);
CREATE INDEX ix_cards_sched on cards (did, queue, due);
CREATE INDEX ix_revlog_cid on revlog (cid);
CREATE INDEX ix_notes_csum on notes (csum);
)";

quint64 sha1Prefix(QByteArrayView bytes)
{
    Sha1 sha1;
    sha1.add(bytes);
    return sha1.first64();
}

// An identity that stays the same for the same name, in the range of Anki's millisecond ids,
// so that a deck or note type exported again is the one already there.
qint64 stableId(const QString &name)
{
    return 1'000'000'000'000LL + qint64(sha1Prefix(name.toUtf8()) % 500'000'000'000ULL);
}

QJsonObject noteType(qint64 id, qint64 deck, qint64 now)
{
    QJsonArray fields;
    const QStringList &names = fieldNames();
    for (qsizetype i = 0; i < names.size(); ++i)
        fields.append(QJsonObject{{"name", names[i]},
                                  {"ord", int(i)},
                                  {"sticky", false},
                                  {"rtl", false},
                                  {"font", "Arial"},
                                  {"size", 20},
                                  {"media", QJsonArray()}});
    const QJsonObject card{
        {"name", QStringLiteral("Вопрос и ответ")},
        {"ord", 0},
        {"qfmt", QStringLiteral("<div class=question>{{Вопрос}}</div>"
                                "<div class=options>{{Варианты}}</div>")},
        {"afmt", QStringLiteral("{{FrontSide}}<hr id=answer><div class=answer>{{Ответ}}</div>"
                                "<div class=key>{{Сокращение}}</div>")},
        {"bqfmt", ""},
        {"bafmt", ""},
        {"did", QJsonValue()},
        {"bfont", ""},
        {"bsize", 0}};
    return {{"id", id},
            {"name", QStringLiteral("Brevaro: тест с вариантами")},
            {"type", 0},
            {"mod", now},
            {"usn", -1},
            {"sortf", 0},
            {"did", deck},
            {"tmpls", QJsonArray{card}},
            {"flds", fields},
            {"css", ".card { font-family: sans-serif; font-size: 20px; text-align: left; }\n"
                    ".question { font-weight: bold; margin-bottom: 0.6em; }\n"
                    ".answer { color: #1a6f1a; }\n.key { color: #777; font-size: 70%; }\n"},
            {"latexPre", "\\documentclass[12pt]{article}\n\\special{papersize=3in,5in}\n"
                         "\\usepackage[utf8]{inputenc}\n\\usepackage{amssymb,amsmath}\n"
                         "\\pagestyle{empty}\n\\setlength{\\parindent}{0in}\n"
                         "\\begin{document}\n"},
            {"latexPost", "\\end{document}"},
            {"latexsvg", false},
            {"req", QJsonArray{QJsonArray{0, "any", QJsonArray{0}}}},
            {"tags", QJsonArray()},
            {"vers", QJsonArray()}};
}

QJsonObject deck(qint64 id, const QString &name, qint64 now)
{
    const QJsonArray today{0, 0};
    return {{"id", id},           {"name", name},
            {"mod", now},         {"usn", -1},
            {"lrnToday", today},  {"revToday", today},
            {"newToday", today},  {"timeToday", today},
            {"collapsed", false}, {"browserCollapsed", false},
            {"desc", ""},         {"dyn", 0},
            {"conf", 1},          {"extendNew", 0},
            {"extendRev", 0}};
}

QJsonObject deckOptions()
{
    return {{"id", 1},
            {"name", "Default"},
            {"mod", 0},
            {"usn", 0},
            {"maxTaken", 60},
            {"autoplay", true},
            {"timer", 0},
            {"replayq", true},
            {"dyn", false},
            {"new", QJsonObject{{"bury", false},
                                {"delays", QJsonArray{1, 10}},
                                {"initialFactor", 2500},
                                {"ints", QJsonArray{1, 4, 0}},
                                {"order", 1},
                                {"perDay", 20}}},
            {"rev", QJsonObject{{"bury", false},
                                {"ease4", 1.3},
                                {"ivlFct", 1},
                                {"maxIvl", 36500},
                                {"perDay", 200},
                                {"hardFactor", 1.2}}},
            {"lapse", QJsonObject{{"delays", QJsonArray{10}},
                                  {"leechAction", 1},
                                  {"leechFails", 8},
                                  {"minInt", 1},
                                  {"mult", 0}}}};
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

struct DatabaseCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StatementFinalizer
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Failed
{
public:
    explicit Failed(QString why) : message(std::move(why)) {}
    QString message;
};

void orFail(const Expected<void> &done)
{
    if (!done)
        throw Failed(done.error());
}

void check(sqlite3 *db, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        throw Failed(QStringLiteral("база SQLite: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &s, nullptr));
    return Statement(s);
}

// The text stays as it is until the statement has run.
void bindText(sqlite3_stmt *s, int at, QByteArrayView text)
{
    // An empty view may have no data; SQLite would take that for NULL.
    sqlite3_bind_text(s, at, text.isEmpty() ? "" : text.data(), int(text.size()), SQLITE_STATIC);
}

void step(sqlite3 *db, sqlite3_stmt *s)
{
    check(db, sqlite3_step(s));
    sqlite3_reset(s);
}

// What the rows of one export share.
struct Deck
{
    qint64 nowMs = 0;
    qint64 now = 0;
    qint64 id = 0;
    qint64 modelId = 0;
    qint64 firstNote = 0; // ids are creation times in milliseconds, one apart
};

Deck deckOf(size_t notes, const QString &bankName)
{
    Deck d;
    d.nowMs = QDateTime::currentMSecsSinceEpoch();
    d.now = d.nowMs / 1000;
    d.id = stableId(QStringLiteral("deck\x1f") + bankName);
    d.modelId = stableId(QStringLiteral("Brevaro note type 1"));
    d.firstNote = d.nowMs - qint64(notes);
    return d;
}

// A database of SQLite's memory file system, whose bytes are the file's, with the schema and
// the collection's row.
Database openCollection(size_t notes, const QString &bankName, const Deck &d)
{
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2("file:collection.anki2?vfs=memdb", &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                           SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
    Database db(raw);
    check(raw, opened);
    // Past the memory file system's gigabyte, for the largest banks.
    sqlite3_int64 limit = sqlite3_int64(1) << 40;
    sqlite3_file_control(raw, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
    // A new file nobody else reads: no journal, no waiting for the disk; a small cache, since
    // pages that leave it go to memory anyway.
    check(raw, sqlite3_exec(raw,
                            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                            "PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY; "
                            "PRAGMA cache_size=-4096;",
                            nullptr, nullptr, nullptr));
    check(raw, sqlite3_exec(raw, Schema, nullptr, nullptr, nullptr));
    const QJsonObject conf{{"activeDecks", QJsonArray{d.id}},
                           {"curDeck", d.id},
                           {"newSpread", 0},
                           {"collapseTime", 1200},
                           {"timeLim", 0},
                           {"estTimes", true},
                           {"dueCounts", true},
                           {"curModel", QString::number(d.modelId)},
                           {"nextPos", qint64(notes) + 1},
                           {"sortType", "noteFld"},
                           {"sortBackwards", false},
                           {"addToCur", true}};
    const QJsonObject decks{{"1", deck(1, QStringLiteral("Default"), d.now)},
                            {QString::number(d.id), deck(d.id, bankName, d.now)}};
    const QJsonObject models{{QString::number(d.modelId), noteType(d.modelId, d.id, d.now)}};
    const Statement col = prepare(raw, "INSERT INTO col VALUES (1,?,?,?,11,0,0,0,?,?,?,?,'{}')");
    sqlite3_bind_int64(col.get(), 1, d.now);
    sqlite3_bind_int64(col.get(), 2, d.nowMs);
    sqlite3_bind_int64(col.get(), 3, d.nowMs);
    const QByteArray texts[] = {json(conf), json(models), json(decks),
                                json(QJsonObject{{"1", deckOptions()}})};
    for (int i = 0; i < 4; ++i)
        bindText(col.get(), 4 + i, texts[i]);
    step(raw, col.get());
    return db;
}

// Anki's check sum of a note: the first eight hex digits of its sort field's SHA-1.
qint64 checkSum(Sha1 &sha1, QByteArrayView sortField)
{
    sha1.add(sortField);
    return qint64(sha1.first32());
}

// The database's bytes, copied.
QByteArray serialised(sqlite3 *db)
{
    sqlite3_int64 size = 0;
    const unsigned char *bytes = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
    if (!bytes)
        throw Failed(QStringLiteral("база SQLite не прочитана из памяти"));
    return QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size));
}

// The plain way: SQLite inserts every row and makes the indexes over them.
void insertedCollection(const RecordList &bank, const QString &bankName, const CollectionSink &sink)
{
    const Deck d = deckOf(bank.records.size(), bankName);
    const Database db = openCollection(bank.records.size(), bankName, d);
    sqlite3 *raw = db.get();
    check(raw, sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr));
    const Statement note = prepare(raw, "INSERT INTO notes VALUES (?,?,?,?,-1,'',?,?,?,0,'')");
    const std::vector<NoteGuid> guids = noteGuids(bank, bankName);
    ByteBuffer fields;
    Sha1 sha1;
    for (size_t i = 0; i < bank.records.size(); ++i) {
        const TestRecord &record = bank.records[i];
        fields.truncate(0);
        appendNoteFields(fields, bank, record);
        sqlite3_bind_int64(note.get(), 1, d.firstNote + qint64(i));
        bindText(note.get(), 2, guids[i].view());
        sqlite3_bind_int64(note.get(), 3, d.modelId);
        sqlite3_bind_int64(note.get(), 4, d.now);
        bindText(note.get(), 5, fields.view());
        // The sort field is the first field as text: the question itself.
        bindText(note.get(), 6, record.question);
        sqlite3_bind_int64(note.get(), 7, checkSum(sha1, record.question));
        step(raw, note.get());
    }
    // A card a note, with the note's id and its place as the new card's position.
    const Statement cards = prepare(raw, "INSERT INTO cards SELECT id, id, ?, 0, ?, -1, 0, 0, "
                                         "id - ? + 1, 0, 0, 0, 0, 0, 0, 0, 0, '' FROM notes");
    sqlite3_bind_int64(cards.get(), 1, d.id);
    sqlite3_bind_int64(cards.get(), 2, d.now);
    sqlite3_bind_int64(cards.get(), 3, d.firstNote);
    step(raw, cards.get());
    // Made after the rows are in: one pass each instead of an update per row.
    check(raw, sqlite3_exec(raw, Indexes, nullptr, nullptr, nullptr));
    check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr));
    sink.head(serialised(raw));
}

// The value a text takes in a column of INTEGER affinity, as SQLite stores it: a text that reads
// as a number becomes that number. Asked of SQLite itself, for the few texts that may.
class IntegerAffinity
{
public:
    explicit IntegerAffinity(sqlite3 *db) : m_db(db) {}

    // Whether the text may read as a number: only digits, signs, dots, exponents and spaces.
    static bool mayBeNumber(QByteArrayView text)
    {
        bool digit = false;
        for (const char c : text) {
            if (c >= '0' && c <= '9')
                digit = true;
            else if (!std::strchr("+-.eE \t\n\r\f\v", c) || c == '\0')
                return false;
        }
        return digit;
    }

    void add(QByteArrayView text, sqlitefile::RecordWriter &record)
    {
        if (!m_insert) {
            check(m_db, sqlite3_exec(m_db, "CREATE TEMP TABLE affinity (v integer)", nullptr,
                                     nullptr, nullptr));
            m_insert = prepare(m_db, "INSERT INTO temp.affinity VALUES (?)");
            m_read = prepare(m_db, "SELECT v FROM temp.affinity WHERE rowid = last_insert_rowid()");
        }
        bindText(m_insert.get(), 1, text);
        step(m_db, m_insert.get());
        check(m_db, sqlite3_step(m_read.get()));
        switch (sqlite3_column_type(m_read.get(), 0)) {
        case SQLITE_INTEGER:
            record.addInteger(sqlite3_column_int64(m_read.get(), 0));
            break;
        case SQLITE_FLOAT:
            record.addReal(sqlite3_column_double(m_read.get(), 0));
            break;
        default:
            record.addText(text);
        }
        sqlite3_reset(m_read.get());
    }

private:
    sqlite3 *m_db;
    Statement m_insert, m_read;
};

// Rows in the order of their ids, into the table at root; record(i, r) makes row i's record.
void writeTable(sqlitefile::SqliteFile &file, quint32 root, size_t rows, qint64 firstId,
                const std::function<void(size_t, sqlitefile::RecordWriter &)> &record)
{
    sqlitefile::TableWriter table(file, root);
    sqlitefile::RecordWriter r(file.schemaFormat());
    for (size_t i = 0; i < rows; ++i) {
        r.clear();
        record(i, r);
        table.add(firstId + qint64(i), r.bytes());
    }
    orFail(table.finish());
}

// Keys in the index's order, into the index at root; key(i, r) makes key i without its rowid.
void writeIndex(sqlitefile::SqliteFile &file, quint32 root, size_t keys,
                const std::function<qint64(size_t, sqlitefile::RecordWriter &)> &key)
{
    sqlitefile::IndexWriter index(file, root);
    sqlitefile::RecordWriter r(file.schemaFormat());
    for (size_t i = 0; i < keys; ++i) {
        r.clear();
        const qint64 rowid = key(i, r);
        r.addInteger(rowid);
        index.add(r.bytes());
    }
    orFail(index.finish());
}

constexpr qsizetype HandOutBytes = 4 << 20;

// The notes' records, made on two threads a block at a time and written in order; sums gets
// each note's check sum and id. Each question's GUID is made with its note; where the question
// was met before, or its sort field may read as a number, the note is made again on this
// thread, which alone takes GUIDs and may ask SQLite. The blocks must hold n records in all;
// what reading a text's pieces found goes to reading.
void writeNotes(const RecordBlocks &blocks, size_t n, GuidMaker &guids, const Deck &d,
                sqlitefile::SqliteFile &file, quint32 root, IntegerAffinity &affinity,
                std::vector<std::pair<qint64, qint64>> &sums, const CollectionSink &sink,
                const std::function<void()> &beforeFirst, ExportedBank &reading)
{
    constexpr size_t Window = 4;
    sums.resize(n);
    // What one thread keeps from note to note.
    struct Scratch
    {
        explicit Scratch(int schemaFormat) : record(schemaFormat) {}
        Sha1 sha1;
        ByteBuffer fields;
        QByteArray question;
        sqlitefile::RecordWriter record;
    };
    // The note's record into s.record; returns its check sum.
    const auto noteRecord = [&](const RecordList &list, const TestRecord &record, quint64 guid,
                                Scratch &s, IntegerAffinity *numbers) {
        s.fields.truncate(0);
        appendNoteFields(s.fields, list, record);
        const qint64 sum = checkSum(s.sha1, record.question);
        sqlitefile::RecordWriter &r = s.record;
        r.clear();
        r.addNull();
        r.addText(base91(guid).view());
        r.addInteger(d.modelId);
        r.addInteger(d.now);
        r.addInteger(-1);
        r.addText({});
        r.addText(s.fields.view());
        // The sort field is the first field as text: the question itself.
        if (numbers)
            numbers->add(record.question, r);
        else
            r.addText(record.question);
        r.addInteger(sum);
        r.addInteger(0);
        r.addText({});
        return sum;
    };
    // A block's records, its notes' records one after another, where each ends, its questions'
    // values and check sums; a note left empty is made again.
    struct Block
    {
        RecordBlock records;
        ByteBuffer bytes;
        std::vector<qsizetype> ends;
        std::vector<quint64> values;
        std::vector<qint64> sums;
    };
    const size_t count = blocks.count();
    std::vector<Block> made(std::min(Window, count));
    if (count == 0)
        beforeFirst();
    sqlitefile::TableWriter notes(file, root);
    Scratch again(file.schemaFormat());
    size_t taken = 0; // notes written
    PieceNumbers before;
    inOrder(
        count, Window,
        [&](size_t b) {
            // A piece of the sink's work first, so that it keeps up with the pages.
            for (int piece = 0; piece < 2 && sink.help && sink.help(); ++piece) {
            }
            Block &block = made[b % Window];
            blocks.read(b, block.records);
            block.bytes.truncate(0);
            block.ends.clear();
            block.values.clear();
            block.sums.clear();
            Scratch s(file.schemaFormat());
            const RecordBlock &r = block.records;
            for (size_t i = r.first; i < r.end; ++i) {
                const TestRecord &record = r.list->records[i];
                block.values.push_back(guids.questionValue(record, s.sha1, s.question));
                qint64 sum = 0;
                if (!IntegerAffinity::mayBeNumber(record.question)) {
                    sum = noteRecord(*r.list, record, block.values.back(), s, nullptr);
                    block.bytes.append(s.record.bytes());
                }
                block.sums.push_back(sum);
                block.ends.push_back(block.bytes.size());
            }
        },
        [&](size_t b) {
            if (b == 0)
                beforeFirst();
            Block &block = made[b % Window];
            const RecordBlock &r = block.records;
            if (taken + block.ends.size() > n)
                throw Failed(QStringLiteral("тестов больше, чем было насчитано"));
            qsizetype from = 0;
            for (size_t k = 0; k < block.ends.size(); ++k) {
                const TestRecord &record = r.list->records[r.first + k];
                const quint64 value = guids.take(*r.list, record, block.values[k]);
                const qint64 id = d.firstNote + qint64(taken);
                if (value != block.values[k] || block.ends[k] == from) {
                    block.sums[k] = noteRecord(*r.list, record, value, again, &affinity);
                    notes.add(id, again.record.bytes());
                } else {
                    notes.add(id, block.bytes.view().sliced(from, block.ends[k] - from));
                }
                sums[taken++] = {block.sums[k], id};
                from = block.ends[k];
            }
            before.take(block.records, reading);
            // Done pages go on a few megabytes at a time, on this thread while the other
            // makes notes.
            if (file.doneBytes() >= HandOutBytes)
                file.handOutDone(sink.pages);
            return true;
        });
    if (taken != n)
        throw Failed(QStringLiteral("тестов меньше, чем было насчитано"));
    orFail(notes.finish());
}

// A new card a note, and the indexes over the cards and the notes' update numbers.
void writeCards(sqlitefile::SqliteFile &file, std::map<QByteArray, quint32> &roots, const Deck &d,
                size_t n)
{
    writeTable(file, roots["cards"], n, d.firstNote, [&d](size_t i, sqlitefile::RecordWriter &r) {
        r.addNull();                           // id
        r.addInteger(d.firstNote + qint64(i)); // nid
        r.addInteger(d.id);                    // did
        r.addInteger(0);                       // ord
        r.addInteger(d.now);                   // mod
        r.addInteger(-1);                      // usn
        for (int zero = 0; zero < 2; ++zero)   // type, queue: new
            r.addInteger(0);
        r.addInteger(qint64(i) + 1);         // due: the new card's position
        for (int zero = 0; zero < 8; ++zero) // ivl, factor, reps, lapses, left, odue, odid, flags
            r.addInteger(0);
        r.addText({}); // data
    });
    const auto id = [&d](size_t i) { return d.firstNote + qint64(i); };
    for (const char *usn : {"ix_notes_usn", "ix_cards_usn"})
        writeIndex(file, roots[usn], n, [&](size_t i, sqlitefile::RecordWriter &r) {
            r.addInteger(-1);
            return id(i);
        });
    writeIndex(file, roots["ix_cards_nid"], n, [&](size_t i, sqlitefile::RecordWriter &r) {
        r.addInteger(id(i));
        return id(i);
    });
    writeIndex(file, roots["ix_cards_sched"], n, [&](size_t i, sqlitefile::RecordWriter &r) {
        r.addInteger(d.id);
        r.addInteger(0);
        r.addInteger(qint64(i) + 1);
        return id(i);
    });
}

// Where SQLite put the root of each table and index.
std::map<QByteArray, quint32> rootPages(sqlite3 *db)
{
    std::map<QByteArray, quint32> roots;
    const Statement s = prepare(db, "SELECT name, rootpage FROM sqlite_master WHERE rootpage > 0");
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        roots[reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0))] =
            quint32(sqlite3_column_int64(s.get(), 1));
    return roots;
}

// The quick way: SQLite makes the file with its schema, its empty indexes and the collection's
// row; the notes, cards and indexes are then written as pages at its end.
void pagedCollection(const RecordBlocks &blocks, size_t n, const QString &bankName,
                     const CollectionSink &sink, ExportedBank &reading)
{
    const Deck d = deckOf(n, bankName);
    const Database db = openCollection(n, bankName, d);
    sqlite3 *raw = db.get();
    check(raw, sqlite3_exec(raw, Indexes, nullptr, nullptr, nullptr));
    std::map<QByteArray, quint32> roots = rootPages(raw);
    Expected<sqlitefile::SqliteFile> adopted = sqlitefile::SqliteFile::adopt(serialised(raw));
    if (!adopted)
        throw Failed(adopted.error());
    sqlitefile::SqliteFile &file = *adopted;
    GuidMaker guids(bankName);
    IntegerAffinity affinity(raw);
    std::vector<std::pair<qint64, qint64>> sums;
    // The cards and the indexes that need no note are written while the other thread makes
    // the first notes; the check sums are sorted and their index written while the other
    // deflates.
    writeNotes(
        blocks, n, guids, d, file, roots["notes"], affinity, sums, sink,
        [&] {
            writeCards(file, roots, d, n);
            file.handOutDone(sink.pages);
        },
        reading);
    inParallel(
        [&] {
            std::sort(sums.begin(), sums.end());
            writeIndex(file, roots["ix_notes_csum"], n,
                       [&sums](size_t i, sqlitefile::RecordWriter &r) {
                           r.addInteger(sums[i].first);
                           return sums[i].second;
                       });
        },
        [&sink] {
            while (sink.help && sink.help()) {
            }
        });
    sink.head(std::move(file).finishHandingOut(sink.pages));
}

// Notes a block of a list read whole.
constexpr size_t BlockNotes = 2048;

} // namespace

Expected<void> writeCollection(const RecordList &bank, const QString &bankName,
                               const CollectionSink &sink, size_t pagedMinimum)
{
    try {
        ExportedBank reading;
        if (bank.records.size() >= pagedMinimum)
            pagedCollection(RecordBlocks(bank, BlockNotes), bank.records.size(), bankName, sink,
                            reading);
        else
            insertedCollection(bank, bankName, sink);
    } catch (const Failed &failure) {
        return Unexpected{failure.message};
    }
    return Expected<void>::success();
}

Expected<void> writeCollection(const TestText &text, const ConversionSettings &settings,
                               const QString &bankName, const CollectionSink &sink,
                               ExportedBank &reading, qsizetype pieceBytes, size_t pagedMinimum)
{
    try {
        const size_t n = size_t(countRecords(text, settings));
        if (n >= pagedMinimum) {
            pagedCollection(RecordBlocks(text, settings, pieceBytes), n, bankName, sink, reading);
        } else {
            const RecordList bank = readTestRecords(text, settings);
            insertedCollection(bank, bankName, sink);
            reading.records = qint64(bank.records.size());
            reading.withoutRight = std::count_if(bank.records.begin(), bank.records.end(),
                                                 [](const TestRecord &r) { return r.rights == 0; });
            reading.readProblems = bank.problems;
        }
    } catch (const Failed &failure) {
        return Unexpected{failure.message};
    }
    return Expected<void>::success();
}

Expected<QByteArray> wholeCollection(const CollectionWriter &write)
{
    QByteArray head, rest;
    const Expected<void> made =
        write({[&rest](QByteArrayView pages) { rest += pages; },
               [&head](QByteArrayView bytes) { head = bytes.toByteArray(); },
               {}});
    if (!made)
        return Unexpected{made.error()};
    return head + rest;
}

} // namespace brevaro::anki

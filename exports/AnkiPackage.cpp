#include "exports/AnkiPackage.h"

#include "exports/AnkiNotes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <zip.h>

#ifdef BREVARO_HAVE_ISAL
#include "common/Parallel.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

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

// Made after the rows are in: one pass each instead of an update per row.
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
    return qFromBigEndian<quint64>(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).constData());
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

// The collection, made in memory: a database of SQLite's memory file system, whose bytes are
// the file's.
Database writeCollection(const RecordList &bank, const QString &bankName)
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
    check(raw, sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr));

    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = nowMs / 1000;
    const qint64 deckId = stableId(QStringLiteral("deck\x1f") + bankName);
    const qint64 modelId = stableId(QStringLiteral("Brevaro note type 1"));
    const QJsonObject conf{{"activeDecks", QJsonArray{deckId}},
                           {"curDeck", deckId},
                           {"newSpread", 0},
                           {"collapseTime", 1200},
                           {"timeLim", 0},
                           {"estTimes", true},
                           {"dueCounts", true},
                           {"curModel", QString::number(modelId)},
                           {"nextPos", qint64(bank.records.size()) + 1},
                           {"sortType", "noteFld"},
                           {"sortBackwards", false},
                           {"addToCur", true}};
    QJsonObject defaultDeck = deck(1, QStringLiteral("Default"), now);
    const QJsonObject decks{{"1", defaultDeck},
                            {QString::number(deckId), deck(deckId, bankName, now)}};
    const QJsonObject models{{QString::number(modelId), noteType(modelId, deckId, now)}};
    {
        const Statement col =
            prepare(raw, "INSERT INTO col VALUES (1,?,?,?,11,0,0,0,?,?,?,?,'{}')");
        sqlite3_bind_int64(col.get(), 1, now);
        sqlite3_bind_int64(col.get(), 2, nowMs);
        sqlite3_bind_int64(col.get(), 3, nowMs);
        const QByteArray texts[] = {json(conf), json(models), json(decks),
                                    json(QJsonObject{{"1", deckOptions()}})};
        for (int i = 0; i < 4; ++i)
            bindText(col.get(), 4 + i, texts[i]);
        step(raw, col.get());
    }

    const Statement note = prepare(raw, "INSERT INTO notes VALUES (?,?,?,?,-1,'',?,?,?,0,'')");
    const std::vector<NoteGuid> guids = noteGuids(bank, bankName);
    // Ids are creation times in milliseconds, one apart.
    const qint64 firstId = nowMs - qint64(bank.records.size());
    QByteArray fields;
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    for (size_t i = 0; i < bank.records.size(); ++i) {
        const TestRecord &record = bank.records[i];
        const qint64 id = firstId + qint64(i);
        fields.truncate(0);
        appendNoteFields(fields, bank, record);
        // The sort field is the first field as text: the question itself.
        const QByteArrayView sortField = record.question;
        sqlite3_bind_int64(note.get(), 1, id);
        bindText(note.get(), 2, guids[i].view());
        sqlite3_bind_int64(note.get(), 3, modelId);
        sqlite3_bind_int64(note.get(), 4, now);
        bindText(note.get(), 5, fields);
        bindText(note.get(), 6, sortField);
        // Anki's checksum: the first eight hex digits of the sort field's SHA-1.
        sha1.reset();
        sha1.addData(sortField);
        sqlite3_bind_int64(note.get(), 7,
                           qint64(qFromBigEndian<quint32>(sha1.resultView().data())));
        step(raw, note.get());
    }
    // A card a note, with the note's id and its place as the new card's position: made by
    // SQLite in one statement, not a step each.
    const Statement cards = prepare(raw, "INSERT INTO cards SELECT id, id, ?, 0, ?, -1, 0, 0, "
                                         "id - ? + 1, 0, 0, 0, 0, 0, 0, 0, 0, '' FROM notes");
    sqlite3_bind_int64(cards.get(), 1, deckId);
    sqlite3_bind_int64(cards.get(), 2, now);
    sqlite3_bind_int64(cards.get(), 3, firstId);
    step(raw, cards.get());
    check(raw, sqlite3_exec(raw, Indexes, nullptr, nullptr, nullptr));
    check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr));
    return db;
}

// The collection's bytes, as long as its database is open.
QByteArrayView collectionBytes(sqlite3 *db)
{
    sqlite3_int64 size = 0;
    const unsigned char *bytes = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
    if (!bytes)
        throw Failed(QStringLiteral("база SQLite не прочитана из памяти"));
    return {reinterpret_cast<const char *>(bytes), qsizetype(size)};
}

QString zipError(zip_t *archive)
{
    return QStringLiteral("архив: %1").arg(QString::fromLocal8Bit(zip_strerror(archive)));
}

// The collection deflated already, which libzip copies into the archive as it is.
struct Deflated
{
    QByteArray bytes;
    zip_uint64_t size = 0; // unpacked
    quint32 crc = 0;
    qsizetype read = 0;
};

zip_int64_t deflatedSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *d = static_cast<Deflated *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        d->read = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qsizetype n = std::min(qsizetype(length), d->bytes.size() - d->read);
        std::memcpy(data, d->bytes.constData() + d->read, size_t(n));
        d->read += n;
        return n;
    }
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        // A method and sizes of its own tell libzip the bytes are compressed already.
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                      ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = d->size;
        stat->comp_size = zip_uint64_t(d->bytes.size());
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->crc = d->crc;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
        auto *codes = static_cast<int *>(data);
        codes[0] = codes[1] = 0;
        return 2 * sizeof(int);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

#ifdef BREVARO_HAVE_ISAL
// Raw deflate at ISA-L's quickest level. A part that is not the last ends on a byte and is not
// final, so that the parts joined are one stream.
bool deflatePart(QByteArrayView in, bool last, QByteArray &out)
{
    isal_zstream s;
    isal_deflate_init(&s);
    std::vector<uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
    s.level = 1;
    s.level_buf = level.data();
    s.level_buf_size = uint32_t(level.size());
    s.end_of_stream = last ? 1 : 0;
    s.flush = last ? NO_FLUSH : FULL_FLUSH;
    s.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(in.data()));
    s.avail_in = uint32_t(in.size());
    // Stored blocks at worst, each with its few bytes of header.
    out.resize(in.size() + in.size() / 1024 + 4096);
    s.next_out = reinterpret_cast<uint8_t *>(out.data());
    s.avail_out = uint32_t(out.size());
    if (isal_deflate(&s) != COMP_OK || s.avail_in != 0 ||
        (last && s.internal_state.state != ZSTATE_END))
        return false;
    out.resize(qsizetype(s.total_out));
    return true;
}

// The bytes deflated by two threads, each its half; nothing where ISA-L failed.
std::optional<Deflated> deflatedInTwo(QByteArrayView bytes)
{
    const qsizetype half = bytes.size() / 2;
    Deflated d;
    QByteArray second;
    bool firstDone = false, secondDone = false;
    inParallel([&] { firstDone = deflatePart(bytes.first(half), false, d.bytes); },
               [&] { secondDone = deflatePart(bytes.sliced(half), true, second); });
    if (!firstDone || !secondDone)
        return std::nullopt;
    d.bytes += second;
    d.size = zip_uint64_t(bytes.size());
    d.crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(bytes.data()),
                            uint64_t(bytes.size()));
    return d;
}
#endif

struct SourceFree
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

// The package: the collection and the media list, zipped in memory.
QByteArray writePackage(QByteArrayView collection, qsizetype quickDeflateMinimum)
{
    std::optional<Deflated> deflated;
#ifdef BREVARO_HAVE_ISAL
    // ISA-L takes at most 4 GB a call.
    if (collection.size() >= quickDeflateMinimum && collection.size() < (qsizetype(1) << 32))
        deflated = deflatedInTwo(collection);
#else
    Q_UNUSED(quickDeflateMinimum)
#endif
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_source_t, SourceFree> out(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!out)
        throw Failed(QStringLiteral("архив не создан в памяти"));
    // Kept past zip_close, which writes into it.
    zip_source_keep(out.get());
    zip_t *archive = zip_open_from_source(out.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(out.get());
        throw Failed(QStringLiteral("архив не создан (код %1)").arg(zip_error_code_zip(&error)));
    }
    static const char media[] = "{}";
    zip_source_t *db = deflated ? zip_source_function(archive, deflatedSource, &*deflated)
                                : zip_source_buffer(archive, collection.data(),
                                                    zip_uint64_t(collection.size()), 0);
    zip_source_t *list = zip_source_buffer(archive, media, sizeof media - 1, 0);
    zip_int64_t dbIndex = -1;
    if (db)
        dbIndex = zip_file_add(archive, "collection.anki2", db, ZIP_FL_ENC_UTF_8);
    if (dbIndex < 0 && db)
        zip_source_free(db);
    const zip_int64_t listIndex = list ? zip_file_add(archive, "media", list, 0) : -1;
    if (listIndex < 0 && list)
        zip_source_free(list);
    // The collection is mostly text that deflates well; the quickest level costs a fraction of
    // the time for a few per cent more bytes.
    if (dbIndex < 0 || listIndex < 0 ||
        (!deflated &&
         zip_set_file_compression(archive, zip_uint64_t(dbIndex), ZIP_CM_DEFLATE, 1) < 0)) {
        const QString why = zipError(archive);
        zip_discard(archive);
        throw Failed(why);
    }
    if (zip_close(archive) < 0) {
        const QString why = zipError(archive);
        zip_discard(archive);
        throw Failed(why);
    }
    zip_stat_t stat;
    QByteArray bytes;
    if (zip_source_stat(out.get(), &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
        zip_source_open(out.get()) == 0) {
        bytes.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(out.get(), bytes.data(), stat.size);
        zip_source_close(out.get());
        if (read == zip_int64_t(stat.size))
            return bytes;
    }
    throw Failed(QStringLiteral("архив не прочитан из памяти"));
}

} // namespace

Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               qsizetype quickDeflateMinimum)
{
    ExportedBank out;
    try {
        const Database db = writeCollection(bank, bankName);
        out.bytes = writePackage(collectionBytes(db.get()), quickDeflateMinimum);
    } catch (const Failed &failure) {
        return Unexpected{failure.message};
    }
    out.written = qint64(bank.records.size());
    return out;
}

} // namespace brevaro::anki

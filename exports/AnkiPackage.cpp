#include "exports/AnkiPackage.h"

#include "exports/AnkiNotes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <sqlite3.h>
#include <zip.h>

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

// The collection, written at path.
void writeCollection(const QString &path, const RecordList &bank, const QString &bankName)
{
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open(QFile::encodeName(path).constData(), &raw);
    Database db(raw);
    check(raw, opened);
    // A new file nobody else reads: no journal, no waiting for the disk.
    check(raw, sqlite3_exec(raw,
                            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                            "PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY; "
                            "PRAGMA cache_size=-262144;",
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
    const Statement card =
        prepare(raw, "INSERT INTO cards VALUES (?,?,?,0,?,-1,0,0,?,0,0,0,0,0,0,0,0,'')");
    const std::vector<QByteArray> guids = noteGuids(bank, bankName);
    // Ids are creation times in milliseconds, one apart.
    const qint64 firstId = nowMs - qint64(bank.records.size());
    QByteArray fields;
    for (size_t i = 0; i < bank.records.size(); ++i) {
        const TestRecord &record = bank.records[i];
        const qint64 id = firstId + qint64(i);
        fields.truncate(0);
        appendNoteFields(fields, bank, record);
        // The sort field is the first field as text: the question itself.
        const QByteArrayView sortField = record.question;
        sqlite3_bind_int64(note.get(), 1, id);
        bindText(note.get(), 2, guids[i]);
        sqlite3_bind_int64(note.get(), 3, modelId);
        sqlite3_bind_int64(note.get(), 4, now);
        bindText(note.get(), 5, fields);
        bindText(note.get(), 6, sortField);
        // Anki's checksum: the first eight hex digits of the sort field's SHA-1.
        sqlite3_bind_int64(note.get(), 7, qint64(sha1Prefix(sortField) >> 32));
        step(raw, note.get());
        sqlite3_bind_int64(card.get(), 1, id);
        sqlite3_bind_int64(card.get(), 2, id);
        sqlite3_bind_int64(card.get(), 3, deckId);
        sqlite3_bind_int64(card.get(), 4, now);
        sqlite3_bind_int64(card.get(), 5, qint64(i) + 1);
        step(raw, card.get());
    }
    check(raw, sqlite3_exec(raw, Indexes, nullptr, nullptr, nullptr));
    check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr));
}

QString zipError(zip_t *archive)
{
    return QStringLiteral("архив: %1").arg(QString::fromLocal8Bit(zip_strerror(archive)));
}

// The package: the collection and the media list, zipped at path.
void writePackage(const QString &path, const QString &collection)
{
    int code = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw Failed(QStringLiteral("архив не создан (код %1)").arg(code));
    static const char media[] = "{}";
    zip_source_t *db = zip_source_file(archive, QFile::encodeName(collection).constData(), 0, -1);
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
        zip_set_file_compression(archive, zip_uint64_t(dbIndex), ZIP_CM_DEFLATE, 1) < 0) {
        const QString why = zipError(archive);
        zip_discard(archive);
        throw Failed(why);
    }
    if (zip_close(archive) < 0) {
        const QString why = zipError(archive);
        zip_discard(archive);
        throw Failed(why);
    }
}

} // namespace

Expected<ExportedBank> package(const RecordList &bank, const QString &bankName)
{
    QTemporaryDir work;
    if (!work.isValid())
        return Unexpected{QStringLiteral("не создана временная папка: %1").arg(work.errorString())};
    const QString collection = work.filePath(QStringLiteral("collection.anki2"));
    const QString zipped = work.filePath(QStringLiteral("deck.apkg"));
    try {
        writeCollection(collection, bank, bankName);
        writePackage(zipped, collection);
    } catch (const Failed &failure) {
        return Unexpected{failure.message};
    }
    QFile file(zipped);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected{file.errorString()};
    ExportedBank out;
    out.bytes = file.readAll();
    out.written = qint64(bank.records.size());
    return out;
}

} // namespace brevaro::anki

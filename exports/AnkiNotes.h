#pragma once

#include "engine/TestRecords.h"
#include "exports/ByteBuffer.h"
#include "exports/Sha1.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// What the Anki exports share: the note type's fields, their HTML and the notes' identities.
namespace brevaro::anki {

// Вопрос, Варианты, Ответ, Сокращение.
const QStringList &fieldNames();

// A record's fields as HTML, in the order of fieldNames(), joined by the unit separator (0x1F)
// as Anki keeps them, or by another separator. The HTML holds no unit separator or quote;
// returns whether it holds a tab or a line break.
bool appendNoteFields(ByteBuffer &out, const RecordList &bank, const TestRecord &record,
                      char separator = '\x1f');

// A note's GUID: Anki's base-91 form of a 64-bit number, at most ten characters.
struct NoteGuid
{
    char text[10];
    qint8 size = 0;
    QByteArrayView view() const { return {text, size}; }
    friend bool operator==(const NoteGuid &a, const NoteGuid &b) { return a.view() == b.view(); }
};

// Makes the GUIDs of a bank's notes: from the bank's name and the normalised question, so that a
// deck exported again updates its cards. A question repeated in the bank takes its right answer
// too, then its place, so that no two notes share one.
class GuidMaker
{
public:
    explicit GuidMaker(const QString &bankName);
    ~GuidMaker();
    // The value of the record's question alone: on any thread, each with its own sha1 and
    // scratch buffer.
    quint64 questionValue(const TestRecord &record, Sha1 &sha1, QByteArray &scratch) const;
    // On one thread, record after record in the bank's order: the value the record's GUID is
    // made of, given its question's value; another where the question was met before.
    quint64 take(const RecordList &list, const TestRecord &record, quint64 questionValue);

private:
    class TakenValues;
    quint64 hashOf(Sha1 &sha1, QByteArrayView question, const QByteArray *more = nullptr) const;

    QByteArray m_name;
    std::unique_ptr<TakenValues> m_taken;
};

// Each record's GUID, one after another: the plain order that the exports, which make them
// with the notes on two threads, must give.
std::vector<NoteGuid> noteGuids(const RecordList &bank, const QString &bankName);

NoteGuid base91(quint64 value);

} // namespace brevaro::anki

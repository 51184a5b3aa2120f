#pragma once

#include "engine/TestRecords.h"

#include <QString>
#include <QStringList>
#include <vector>

// What the Anki exports share: the note type's fields, their HTML and the notes' identities.
namespace brevaro::anki {

// Вопрос, Варианты, Ответ, Сокращение.
const QStringList &fieldNames();

// A record's fields as HTML, in the order of fieldNames().
QStringList noteFields(const TestRecord &record);

// Each record's GUID: made from the bank's name and the normalised question, so that a deck
// exported again updates its cards. A question repeated in the bank takes its right answer too,
// then its place, so that no two notes share one.
std::vector<QString> noteGuids(const RecordList &bank, const QString &bankName);

// Anki's base-91 form of a 64-bit number.
QString base91(quint64 value);

} // namespace brevaro::anki

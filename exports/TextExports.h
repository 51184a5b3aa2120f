#pragma once

#include "exports/Exports.h"

// The text formats, one function each; every one writes UTF-8.
namespace brevaro::textexports {

// fieldSeparator ',' for CSV (with a header row), '\t' for TSV (none: Quizlet would take it for a
// card).
ExportedBank table(const RecordList &bank, char fieldSeparator);
ExportedBank ankiText(const RecordList &bank, const QString &bankName);
ExportedBank gift(const RecordList &bank);
ExportedBank aiken(const RecordList &bank);
ExportedBank moodleXml(const RecordList &bank);

// A field quoted as RFC 4180 has it when it holds the separator, a quote or a line break.
QByteArray quotedField(const QString &field, char separator);
// GIFT's escapes: a backslash before ~ = # { } : and the backslash itself.
QString giftEscaped(QStringView text);
// Text for XML content and attribute values; characters XML cannot hold are left out.
QString xmlEscaped(QStringView text);
// The weight of each of n right options in percent, as Moodle lists them ("33.33333"); empty
// when Moodle has no such weight.
QString rightFraction(int n);

} // namespace brevaro::textexports

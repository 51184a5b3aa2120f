#pragma once

#include "exports/Exports.h"

#include <cstring>

// The text formats, one function each; every one writes UTF-8.
namespace brevaro::textexports {

// Appends bytes to out. QByteArray::append goes through insert, which costs more than the copy
// for the short texts of a test.
inline void put(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out.data() + at, bytes.data(), size_t(bytes.size()));
}

// Where a text export goes: a buffer handed to the sink a megabyte at a time, so that no copy of
// the whole file is made.
class Output
{
public:
    explicit Output(const ByteSink &sink);
    QByteArray &buffer() { return m_buffer; }
    // After each test: the buffer goes to the sink once it is full. False once the sink failed.
    bool next();
    void finish();

private:
    const ByteSink &m_sink;
    QByteArray m_buffer;
    bool m_failed = false;
};

// fieldSeparator ',' for CSV (with a header row), '\t' for TSV (none: Quizlet would take it for a
// card).
ExportedBank table(const RecordList &bank, char fieldSeparator, Output &out);
ExportedBank ankiText(const RecordList &bank, const QString &bankName, Output &out);
ExportedBank gift(const RecordList &bank, Output &out);
ExportedBank aiken(const RecordList &bank, Output &out);
ExportedBank moodleXml(const RecordList &bank, Output &out);

// The escapes, on UTF-8 bytes, appended to out.
// A field quoted as RFC 4180 has it when it holds the separator, a quote or a line break.
void appendQuoted(QByteArray &out, QByteArrayView field, char separator);
// A whole text (a question, an answer) for GIFT: a backslash before ~ = # { } : and the
// backslash itself, and "[moodle]" before a text that would read as a comment ("//") or a
// format ("[html]") at its line's start.
void appendGiftEscaped(QByteArray &out, QByteArrayView text);
// Text for XML content and attribute values; characters XML cannot hold are left out.
void appendXmlEscaped(QByteArray &out, QByteArrayView text);
// Text for HTML: & < > and " as entities.
void appendHtmlEscaped(QByteArray &out, QByteArrayView text);
// Both: HTML held in XML.
void appendXmlOfHtml(QByteArray &out, QByteArrayView text);
// The weight of each of n right options in percent, as Moodle lists them ("33.33333"); empty
// when Moodle has no such weight.
QByteArray rightFraction(int n);

} // namespace brevaro::textexports

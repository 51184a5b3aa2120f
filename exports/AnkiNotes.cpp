/*
 * Builds the escaped field text of notes and their GUIDs from test records. Field text goes
 * straight into the caller's buffer. A GUID takes two steps: questionValue hashes the normalised
 * question and changes nothing in the maker, then take settles repeats against the values given so
 * far. Because take depends on what came before, the records must reach it in the same order for
 * the GUIDs to come out the same. noteGuids runs both steps over a list and base91 turns each
 * value into text.
 */
#include "exports/AnkiNotes.h"

#include "exports/TextExports.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace brevaro::anki {

namespace {

// Returns whether the option held a tab or a line break.
bool appendOption(ByteBuffer &out, const TestOption &option)
{
    using textexports::Escapes;
    if (const QByteArrayView whole = option.labelled(); !whole.isEmpty())
        return textexports::appendEscaped(out, whole, Escapes::Html);
    bool kept = false;
    if (option.labelSize != 0) {
        kept = textexports::appendEscaped(out, option.label(), Escapes::Html);
        out.append(' ');
    }
    // The append stands left of || so that it runs even when kept is already true; the other way
    // round the text would be left out.
    return textexports::appendEscaped(out, option.text, Escapes::Html) || kept;
}

} // namespace

// The order must match the order in which appendNoteFields writes the fields.
const QStringList &fieldNames()
{
    static const QStringList names{QStringLiteral("Вопрос"), QStringLiteral("Варианты"),
                                   QStringLiteral("Ответ"), QStringLiteral("Сокращение")};
    return names;
}

// Appends the four fields with a separator between them and none after the last. Returns whether
// the question, an option or the key held a tab or a line break.
bool appendNoteFields(ByteBuffer &out, const RecordList &bank, const TestRecord &record,
                      char separator)
{
    using textexports::Escapes;
    bool kept = textexports::appendEscaped(out, record.question, Escapes::Html);
    out.append(separator);
    bool first = true;
    for (const TestOption &option : bank.optionsOf(record)) {
        if (!first)
            out.append("<br>");
        first = false;
        kept = appendOption(out, option) || kept;
    }
    out.append(separator);
    first = true;
    for (const TestOption &option : bank.optionsOf(record)) {
        if (!option.right)
            continue;
        if (!first)
            out.append("<br>");
        first = false;
        // The result can be dropped: the loop above has already counted this option.
        appendOption(out, option);
    }
    out.append(separator);
    return textexports::appendEscaped(out, record.key, Escapes::Html) || kept;
}

// The 64-bit values already given, as a table with open addressing: a value is a hash, spread
// evenly, and a GUID is the base-91 form of one value, so a value taken is a GUID taken.
class GuidMaker::TakenValues
{
public:
    // Takes the value; false when it was taken already.
    bool take(quint64 value)
    {
        // Zero marks an empty slot, so the value zero is kept as a flag, outside the slots and
        // m_count.
        if (value == 0) {
            const bool was = m_zero;
            m_zero = true;
            return !was;
        }
        // At most half full, so that a look ends soon.
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        if (!place(value))
            return false;
        ++m_count;
        return true;
    }

private:
    bool place(quint64 value)
    {
        // The mask works because the size is a power of two: 16 at first, then doubled. The ninth
        // value makes 2 * 9 > 16, so the table grows to 32 before it is placed. The search ends
        // because empty slots remain.
        for (size_t i = value & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == value)
                return false;
            if (m_slots[i] == 0) {
                m_slots[i] = value;
                return true;
            }
        }
    }
    void grow()
    {
        std::vector<quint64> old(std::max<size_t>(16, 2 * m_slots.size()), 0);
        old.swap(m_slots);
        // A value's slot depends on the table's size, so each is placed anew; m_count stays as it
        // was.
        for (const quint64 value : old) {
            if (value != 0)
                place(value);
        }
    }

    std::vector<quint64> m_slots;
    size_t m_count = 0;
    bool m_zero = false;
};

GuidMaker::GuidMaker(const QString &bankName)
    : m_name(bankName.toUtf8() + '\x1f'), m_taken(std::make_unique<TakenValues>())
{
}

GuidMaker::~GuidMaker() = default;

quint64 GuidMaker::hashOf(Sha1 &sha1, QByteArrayView question, const QByteArray *more) const
{
    // The first 64 bits of SHA-1 of the name, a unit separator and the texts.
    sha1.add(m_name);
    sha1.add(question);
    if (more) {
        // Keeps the texts apart: without it "ab" with "c" would hash like "a" with "bc".
        sha1.add("\x1f");
        sha1.add(*more);
    }
    return sha1.first64();
}

quint64 GuidMaker::questionValue(const TestRecord &record, Sha1 &sha1, QByteArray &scratch) const
{
    scratch.truncate(0);
    appendNormalisedQuestion(record.question, scratch);
    return hashOf(sha1, scratch);
}

// questionValue must come from the same record. Of four identical records the first gets it, the
// second the hash with the identity, the third the hash with 2, and the fourth finds 2 taken and
// gets 3.
quint64 GuidMaker::take(const RecordList &list, const TestRecord &record, quint64 questionValue)
{
    if (m_taken->take(questionValue))
        return questionValue;
    // A question met before takes its right answers too, then a number.
    Sha1 sha1;
    const QByteArray question = normalisedQuestion(record.question);
    const QByteArray identity = recordIdentity(list, record);
    quint64 value = hashOf(sha1, question, &identity);
    for (qint64 n = 2; !m_taken->take(value); ++n) {
        const QByteArray number = QByteArray::number(n);
        value = hashOf(sha1, question, &number);
    }
    return value;
}

std::vector<NoteGuid> noteGuids(const RecordList &bank, const QString &bankName)
{
    GuidMaker maker(bankName);
    Sha1 sha1;
    QByteArray scratch;
    std::vector<NoteGuid> guids;
    guids.reserve(bank.records.size());
    for (size_t i = 0; i < bank.records.size(); ++i)
        guids.push_back(base91(maker.take(bank, bank.records[i],
                                          maker.questionValue(bank.records[i], sha1, scratch))));
    return guids;
}

NoteGuid base91(quint64 value)
{
    static const char table[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                "!#$%&()*+,-./:;<=>?@[]^_`{|}~";
    static_assert(sizeof table == 92);
    char out[sizeof NoteGuid::text];
    int at = sizeof out;
    // Digits are filled in from the end, without padding: 91 gives "ba", and zero still gives "a".
    // The largest value needs ten digits, which text must hold.
    do {
        out[--at] = table[value % 91];
        value /= 91;
    } while (value != 0);
    NoteGuid guid;
    guid.size = qint8(sizeof out - size_t(at));
    std::memcpy(guid.text, out + at, size_t(guid.size));
    return guid;
}

} // namespace brevaro::anki

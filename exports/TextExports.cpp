#include "exports/TextExports.h"

#include "common/Parallel.h"
#include "exports/AnkiNotes.h"
#include "exports/Sha1.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace brevaro::textexports {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// What the escapes do to a byte: nothing (0), a backslash before it (1), or an entity.
enum Escape : unsigned char
{
    Plain,
    Backslash,
    Drop,
    Amp,
    Lt,
    Gt,
    Quot
};

// What makes a field of CSV or TSV quoted besides its separator: a quote or a line break.
constexpr std::array<char, 3> AlwaysQuoted{'"', '\n', '\r'};

struct EscapeTable
{
    std::array<Escape, 256> gift{}, xml{}, html{};
    std::array<uchar, 256> csvQuoted{}, tsvQuoted{};
    EscapeTable()
    {
        for (auto *t : {&csvQuoted, &tsvQuoted}) {
            for (const char c : AlwaysQuoted)
                (*t)[uchar(c)] = 1;
        }
        csvQuoted[uchar(',')] = 1;
        tsvQuoted[uchar('\t')] = 1;
        for (const char c : {'~', '=', '#', '{', '}', ':', '\\'})
            gift[uchar(c)] = Backslash;
        for (int c = 0; c < 32; ++c)
            xml[size_t(c)] = c == '\t' || c == '\n' ? Plain : Drop;
        // The unit separator parts Anki's fields.
        html[0x1F] = Drop;
        for (auto *t : {&xml, &html}) {
            (*t)[uchar('&')] = Amp;
            (*t)[uchar('<')] = Lt;
            (*t)[uchar('>')] = Gt;
            (*t)[uchar('"')] = Quot;
        }
    }
};
const EscapeTable escapes;

// Appends text with each byte escaped by its entry; entities are prefixed with prefix ("&" or
// "&amp;" for HTML held in XML).
void appendEscaped(QByteArray &out, QByteArrayView text, const std::array<Escape, 256> &table,
                   QByteArrayView entityPrefix = "&")
{
    // Most texts need no escape: found eight bytes a step, they are copied whole.
    qsizetype i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const auto *p = reinterpret_cast<const uchar *>(text.data() + i);
        if ((table[p[0]] | table[p[1]] | table[p[2]] | table[p[3]] | table[p[4]] | table[p[5]] |
             table[p[6]] | table[p[7]]) != Plain)
            break;
    }
    qsizetype plainFrom = 0;
    for (; i < text.size(); ++i) {
        const Escape e = table[uchar(text[i])];
        if (e == Plain)
            continue;
        put(out, text.sliced(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (e) {
        case Backslash:
            putByte(out, '\\');
            putByte(out, text[i]);
            break;
        case Amp:
            put(out, entityPrefix);
            put(out, "amp;");
            break;
        case Lt:
            put(out, entityPrefix);
            put(out, "lt;");
            break;
        case Gt:
            put(out, entityPrefix);
            put(out, "gt;");
            break;
        case Quot:
            put(out, entityPrefix);
            put(out, "quot;");
            break;
        case Plain:
        case Drop:
            break;
        }
    }
    put(out, text.sliced(plainFrom));
}

void appendOptionText(QByteArray &out, const TestOption &option)
{
    if (option.labelSize != 0) {
        put(out, option.label());
        putByte(out, ' ');
    }
    put(out, option.text);
}

// The right options' texts, "; " between them.
void appendRightTexts(QByteArray &out, const RecordList &bank, const TestRecord &record)
{
    bool first = true;
    for (const TestOption &option : bank.optionsOf(record)) {
        if (!option.right)
            continue;
        if (!first)
            put(out, "; ");
        first = false;
        put(out, option.text);
    }
}

RecordProblem skipped(const TestRecord &record, const QString &format, const QString &why)
{
    return RecordProblem{record.test, record.questionLine,
                         QStringLiteral("тест не записан в %1: %2").arg(format, why)};
}

// An option without text is no answer to Moodle's readers: GIFT refuses it, XML drops it.
QString emptyOption(const RecordList &bank, const TestRecord &record)
{
    const std::span<const TestOption> options = bank.optionsOf(record);
    for (size_t k = 0; k < options.size(); ++k) {
        if (options[k].text.isEmpty())
            return QStringLiteral("вариант в строке %1 без текста")
                .arg(RecordList::optionLine(record, k));
    }
    return {};
}

// Why a multiple-choice format cannot hold the record; empty when it can.
QString choiceProblem(const RecordList &bank, const TestRecord &record)
{
    if (record.optionCount < 2)
        return QStringLiteral("вариантов меньше двух");
    if (record.rights == 0)
        return QStringLiteral("нет правильного ответа");
    if (rightFraction(record.rights).isEmpty())
        return QStringLiteral("правильных ответов %1, такой доли балла нет").arg(record.rights);
    return emptyOption(bank, record);
}

// Whether the multiple-choice format can hold the record; when not, the warning is noted.
bool choiceFits(const RecordList &bank, const TestRecord &record, const QString &format,
                ExportedBank &out)
{
    const QString why = choiceProblem(bank, record);
    if (!why.isEmpty())
        out.problems.push_back(skipped(record, format, why));
    return why.isEmpty();
}

// Whether the text begins with a format GIFT reads off it: "[html]", "[moodle]", "[plain]",
// "[markdown]", in any case.
bool startsWithGiftFormat(QByteArrayView text)
{
    for (const char *format : {"[html]", "[moodle]", "[plain]", "[markdown]"}) {
        const QByteArrayView f(format);
        if (text.size() >= f.size() && text.first(f.size()).compare(f, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Why Moodle's Aiken reader would read the record as something else; empty when it reads it
// as written. Moodle takes a line that starts "X. " or "X) " (a Latin capital) for an option,
// one that starts "ANSWER:" for the answer, and skips a line shorter than two bytes.
QString aikenHazard(const RecordList &bank, const TestRecord &record)
{
    const QByteArrayView q = record.question;
    if (q.size() >= 2 && q[0] >= 'A' && q[0] <= 'Z' && (q[1] == '.' || q[1] == ')')) {
        // Any space after the label, as our reader takes it, not only Moodle's space and tab.
        const QString next = QString::fromUtf8(q.sliced(2, std::min<qsizetype>(q.size() - 2, 4)));
        if (next.isEmpty() || next[0].isSpace())
            return QStringLiteral("вопрос начинается как вариант «%1», Aiken прочёл бы его "
                                  "как вариант")
                .arg(QString::fromLatin1(q.first(2)));
    }
    if (q.startsWith("ANSWER:"))
        return QStringLiteral("вопрос начинается с «ANSWER:», Aiken прочёл бы его как ответ");
    if (q.size() < 2)
        return QStringLiteral("вопрос короче двух знаков, Aiken его пропустил бы");
    // "A." alone would be read as a question.
    return emptyOption(bank, record);
}

} // namespace

namespace {

// Whether a field of the separator's table would be quoted.
// Whether a field of TSV would be quoted, as tsvQuoted says: it holds a tab, a quote or a line
// break. Each is looked for by memchr, many bytes a step, as notes are long and hold none.
bool holdsTsvQuotedByte(QByteArrayView field)
{
    if (std::memchr(field.data(), '\t', size_t(field.size())))
        return true;
    for (const char c : AlwaysQuoted) {
        if (std::memchr(field.data(), c, size_t(field.size())))
            return true;
    }
    return false;
}

} // namespace

void appendQuoted(QByteArray &out, QByteArrayView field, char separator)
{
    // Eight bytes a step, as the escapes are looked for; the byte loop after it is the plain form.
    const std::array<uchar, 256> &quoted = separator == ',' ? escapes.csvQuoted : escapes.tsvQuoted;
    const auto *p = reinterpret_cast<const uchar *>(field.data());
    qsizetype i = 0;
    for (; i + 8 <= field.size(); i += 8) {
        if (quoted[p[i]] | quoted[p[i + 1]] | quoted[p[i + 2]] | quoted[p[i + 3]] |
            quoted[p[i + 4]] | quoted[p[i + 5]] | quoted[p[i + 6]] | quoted[p[i + 7]])
            break;
    }
    bool quote = false;
    for (; i < field.size() && !quote; ++i)
        quote = quoted[p[i]] != 0 || field[i] == separator;
    if (!quote) {
        put(out, field);
        return;
    }
    putByte(out, '"');
    qsizetype from = 0;
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (field[at] == '"') {
            put(out, field.sliced(from, at + 1 - from));
            putByte(out, '"');
            from = at + 1;
        }
    }
    put(out, field.sliced(from));
    putByte(out, '"');
}

void appendGiftEscaped(QByteArray &out, QByteArrayView text)
{
    // GIFT has no escape for "/" nor "[": "//" at a line's start is a comment and "[html]" a
    // format. A format of our own before it (the one GIFT assumes anyway) keeps the text.
    if (text.startsWith("//") || startsWithGiftFormat(text))
        out += "[moodle]";
    appendEscaped(out, text, escapes.gift);
}

void appendXmlEscaped(QByteArray &out, QByteArrayView text)
{
    appendEscaped(out, text, escapes.xml);
}

void appendHtmlEscaped(QByteArray &out, QByteArrayView text)
{
    appendEscaped(out, text, escapes.html);
}

void appendXmlOfHtml(QByteArray &out, QByteArrayView text)
{
    appendEscaped(out, text, escapes.xml, "&amp;");
}

QByteArray rightFraction(int n)
{
    // Moodle's grades for one of several right options: 100 %, a half, ... a tenth, a twentieth.
    static const char *const fractions[] = {"100",      "50",       "33.33333", "25",       "20",
                                            "16.66667", "14.28571", "12.5",     "11.11111", "10"};
    if (n >= 1 && n <= 10)
        return fractions[n - 1];
    if (n == 20)
        return "5";
    return {};
}

TextFormat table(const RecordList &bank, char separator)
{
    const bool csv = separator == ',';
    TextFormat format;
    format.head = Bom;
    if (csv) {
        const QStringList header{QStringLiteral("Вопрос"), QStringLiteral("Варианты"),
                                 QStringLiteral("Ответ"), QStringLiteral("Сокращение")};
        format.head += header.join(QLatin1Char(separator)).toUtf8() + "\r\n";
    }
    // In a spreadsheet's cell the options stand one under another; in the TSV, which Quizlet
    // reads a card a line, they stay on the test's line.
    const QByteArrayView optionSeparator = csv ? "\n" : "; ";
    format.test = [&bank, separator, optionSeparator](const TestRecord &record, size_t,
                                                      QByteArray &b, ExportedBank &) {
        thread_local QByteArray field;
        appendQuoted(b, record.question, separator);
        putByte(b, separator);
        field.truncate(0);
        for (const TestOption &option : bank.optionsOf(record)) {
            if (!field.isEmpty())
                put(field, optionSeparator);
            appendOptionText(field, option);
        }
        appendQuoted(b, field, separator);
        putByte(b, separator);
        field.truncate(0);
        appendRightTexts(field, bank, record);
        appendQuoted(b, field, separator);
        putByte(b, separator);
        appendQuoted(b, record.key, separator);
        put(b, "\r\n");
        return true;
    };
    return format;
}

TextFormat ankiText(const RecordList &bank, const QString &bankName)
{
    TextFormat format;
    const QStringList &names = anki::fieldNames();
    format.head = "#separator:tab\n#html:true\n#columns:" +
                  (names.join(u'\t') + QStringLiteral("\tGUID")).toUtf8() +
                  "\n#guid column:" + QByteArray::number(names.size() + 1) +
                  "\n#deck:" + QString(bankName).replace(u'\n', u' ').toUtf8() + '\n';
    // Each note's GUID is made with it from its question; the writing thread then takes them in
    // the bank's order, and a block with a question met before is made again with the GUID
    // taken for it.
    struct Guids
    {
        Guids(const RecordList &bank, const QString &bankName)
            : maker(bank, bankName), values(bank.records.size()), taken(bank.records.size(), 0),
              again(bank.records.size(), 0)
        {
        }
        anki::GuidMaker maker;
        std::vector<quint64> values, taken;
        std::vector<unsigned char> again;
    };
    auto guids = std::make_shared<Guids>(bank, bankName);
    format.test = [&bank, guids](const TestRecord &record, size_t i, QByteArray &b,
                                 ExportedBank &) {
        thread_local Sha1 sha1;
        thread_local QByteArray question;
        const quint64 value =
            guids->again[i] ? guids->taken[i]
                            : guids->values[i] = guids->maker.questionValue(record, sha1, question);
        // The fields are written in place, the unit separators between them made tabs. They
        // hold no quote (the HTML has &quot;) and no line break (options are joined by <br>):
        // only a tab in a text makes its field quoted, and then each field is written again.
        const qsizetype start = b.size();
        anki::appendNoteFields(b, bank, record);
        char *const fields = b.data() + start;
        const qsizetype size = b.size() - start;
        if (!holdsTsvQuotedByte(QByteArrayView(fields, size))) {
            for (char *at = fields, *end = fields + size;
                 (at = static_cast<char *>(std::memchr(at, '\x1f', size_t(end - at))));)
                *at++ = '\t';
        } else {
            const QByteArray held(fields, size);
            b.truncate(start);
            for (qsizetype from = 0; from <= held.size();) {
                qsizetype end = held.indexOf('\x1f', from);
                if (end < 0)
                    end = held.size();
                if (from > 0)
                    putByte(b, '\t');
                appendQuoted(b, QByteArrayView(held).sliced(from, end - from), '\t');
                from = end + 1;
            }
        }
        putByte(b, '\t');
        put(b, anki::base91(value).view());
        putByte(b, '\n');
        return true;
    };
    format.recheck = [guids](size_t first, size_t end) {
        bool again = false;
        for (size_t i = first; i < end; ++i) {
            guids->taken[i] = guids->maker.take(i, guids->values[i]);
            if (guids->taken[i] != guids->values[i]) {
                guids->again[i] = 1;
                again = true;
            }
        }
        return again;
    };
    return format;
}

TextFormat gift(const RecordList &bank)
{
    TextFormat format;
    format.test = [&bank](const TestRecord &record, size_t, QByteArray &b, ExportedBank &made) {
        if (!choiceFits(bank, record, QStringLiteral("GIFT"), made))
            return false;
        const QByteArray weight =
            record.rights == 1 ? QByteArray() : '%' + rightFraction(record.rights) + '%';
        appendGiftEscaped(b, record.question);
        put(b, " {\n");
        for (const TestOption &option : bank.optionsOf(record)) {
            if (record.rights == 1) {
                put(b, option.right ? QByteArrayView("\t=") : QByteArrayView("\t~"));
            } else if (option.right) {
                put(b, "\t~");
                put(b, weight);
            } else {
                put(b, "\t~%-100%");
            }
            appendGiftEscaped(b, option.text);
            putByte(b, '\n');
        }
        put(b, "}\n\n");
        return true;
    };
    return format;
}

TextFormat aiken(const RecordList &bank)
{
    TextFormat format;
    format.test = [&bank](const TestRecord &record, size_t, QByteArray &b, ExportedBank &made) {
        QString why;
        if (record.optionCount < 2 || record.optionCount > 26)
            why = QStringLiteral("вариантов %1, а нужно от 2 до 26").arg(record.optionCount);
        else if (record.rights != 1)
            why = QStringLiteral("правильных ответов %1, а нужен ровно один").arg(record.rights);
        else
            why = aikenHazard(bank, record);
        if (!why.isEmpty()) {
            made.problems.push_back(skipped(record, QStringLiteral("Aiken"), why));
            return false;
        }
        put(b, record.question);
        putByte(b, '\n');
        char answer = 'A';
        char letter = 'A';
        for (const TestOption &option : bank.optionsOf(record)) {
            const char label[] = {letter, '.', ' '};
            put(b, QByteArrayView(label, 3));
            put(b, option.text);
            putByte(b, '\n');
            if (option.right)
                answer = letter;
            ++letter;
        }
        const char answerLine[] = {'A', 'N', 'S', 'W', 'E', 'R', ':', ' ', answer, '\n', '\n'};
        put(b, QByteArrayView(answerLine, sizeof answerLine));
        return true;
    };
    return format;
}

TextFormat moodleXml(const RecordList &bank)
{
    TextFormat format;
    format.head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    format.tail = "</quiz>\n";
    format.test = [&bank](const TestRecord &record, size_t, QByteArray &b, ExportedBank &made) {
        if (!choiceFits(bank, record, QStringLiteral("Moodle XML"), made))
            return false;
        const QByteArray right = rightFraction(record.rights);
        const QByteArrayView wrong = record.rights == 1 ? "0" : "-100";
        put(b, "  <question type=\"multichoice\">\n    <name><text>");
        if (record.key.isEmpty())
            put(b, QByteArray::number(record.test));
        else
            appendXmlEscaped(b, record.key);
        // Texts are HTML, and HTML inside XML: escaped twice.
        put(b, "</text></name>\n    <questiontext format=\"html\"><text>");
        appendXmlOfHtml(b, record.question);
        put(b, "</text></questiontext>\n    <defaultgrade>1</defaultgrade>\n    <single>");
        put(b, record.rights == 1 ? QByteArrayView("true") : QByteArrayView("false"));
        put(b, "</single>\n    <shuffleanswers>0</shuffleanswers>\n"
               "    <answernumbering>abc</answernumbering>\n");
        for (const TestOption &option : bank.optionsOf(record)) {
            put(b, "    <answer fraction=\"");
            put(b, option.right ? QByteArrayView(right) : wrong);
            put(b, "\" format=\"html\"><text>");
            appendXmlOfHtml(b, option.text);
            put(b, "</text></answer>\n");
        }
        put(b, "  </question>\n");
        return true;
    };
    return format;
}

ExportedBank writeTests(const RecordList &bank, const TextFormat &format, const ByteSink &sink,
                        size_t blockTests)
{
    ExportedBank out;
    if (!format.head.isEmpty() && !sink(format.head))
        return out;
    const size_t n = bank.records.size();
    blockTests = std::max<size_t>(blockTests, 1);
    const size_t blocks = (n + blockTests - 1) / blockTests;
    // A block's bytes and warnings, kept from its making to its writing.
    struct Block
    {
        QByteArray bytes;
        ExportedBank made;
    };
    constexpr size_t Window = 4;
    std::vector<Block> slots(std::min(blocks, Window));
    bool failed = false;
    const auto make = [&](size_t block) {
        Block &slot = slots[block % Window];
        slot.bytes.truncate(0);
        slot.made = ExportedBank();
        const size_t end = std::min(n, (block + 1) * blockTests);
        for (size_t i = block * blockTests; i < end; ++i)
            slot.made.written += format.test(bank.records[i], i, slot.bytes, slot.made);
    };
    inOrder(blocks, Window, make, [&](size_t block) {
        if (format.recheck &&
            format.recheck(block * blockTests, std::min(n, (block + 1) * blockTests)))
            make(block);
        Block &slot = slots[block % Window];
        failed = !sink(slot.bytes);
        out.written += slot.made.written;
        out.problems.insert(out.problems.end(), slot.made.problems.begin(),
                            slot.made.problems.end());
        return !failed;
    });
    if (!failed && !format.tail.isEmpty())
        sink(format.tail);
    return out;
}

} // namespace brevaro::textexports

#include "exports/TextExports.h"

#include "common/Parallel.h"
#include "exports/AnkiNotes.h"
#include "exports/ByteSet.h"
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

// An escape: what it does to each byte, and the bytes it does anything to, looked for quickly.
struct Escaping
{
    std::array<Escape, 256> table{};
    ByteSet marked;
};

Escaping giftEscaping()
{
    const std::initializer_list<char> escaped{'~', '=', '#', '{', '}', ':', '\\'};
    Escaping e{{}, ByteSet(escaped)};
    for (const char c : escaped)
        e.table[uchar(c)] = Backslash;
    return e;
}

// XML's and HTML's entities for & < > and "; XML leaves out the controls it cannot hold, HTML
// the unit separator that parts Anki's fields.
Escaping markupEscaping(bool xml)
{
    // Both look at the control bytes: HTML for the unit separator, and for tabs and line breaks,
    // which it keeps, so that Anki's text can tell which fields to quote without another look.
    Escaping e{{}, ByteSet({'&', '<', '>', '"'}, true)};
    if (xml) {
        for (int c = 0; c < 32; ++c)
            e.table[size_t(c)] = c == '\t' || c == '\n' ? Plain : Drop;
    } else {
        e.table[0x1F] = Drop;
    }
    e.table[uchar('&')] = Amp;
    e.table[uchar('<')] = Lt;
    e.table[uchar('>')] = Gt;
    e.table[uchar('"')] = Quot;
    return e;
}

struct EscapeTable
{
    Escaping gift = giftEscaping(), xml = markupEscaping(true), html = markupEscaping(false);
    // A field of CSV or TSV is quoted where it holds its separator, a quote or a line break.
    ByteSet csvQuoted{',', '"', '\n', '\r'}, tsvQuoted{'\t', '"', '\n', '\r'};
};
const EscapeTable escapes;

// Appends text with each byte escaped by its entry; entities are prefixed with prefix ("&" or
// "&amp;" for HTML held in XML).
bool appendEscaped(ByteBuffer &out, QByteArrayView text, const Escaping &escaping,
                   QByteArrayView entityPrefix, ByteSet::Scan scan)
{
    // Most texts need no escape: the bytes between two that do are copied whole.
    qsizetype plainFrom = 0;
    bool kept = false;
    for (qsizetype i = 0; (i = escaping.marked.firstIn(text, i, scan)) < text.size(); ++i) {
        const Escape e = escaping.table[uchar(text[i])];
        if (e == Plain) {
            kept = kept || text[i] == '\t' || text[i] == '\n' || text[i] == '\r';
            continue;
        }
        out.append(text.sliced(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (e) {
        case Backslash:
            out.append('\\');
            out.append(text[i]);
            break;
        case Amp:
            out.append(entityPrefix);
            out.append("amp;");
            break;
        case Lt:
            out.append(entityPrefix);
            out.append("lt;");
            break;
        case Gt:
            out.append(entityPrefix);
            out.append("gt;");
            break;
        case Quot:
            out.append(entityPrefix);
            out.append("quot;");
            break;
        case Plain:
        case Drop:
            break;
        }
    }
    out.append(text.sliced(plainFrom));
    return kept;
}

void appendOptionText(ByteBuffer &out, const TestOption &option)
{
    if (const QByteArrayView whole = option.labelled(); !whole.isEmpty()) {
        out.append(whole);
        return;
    }
    if (option.labelSize != 0) {
        out.append(option.label());
        out.append(' ');
    }
    out.append(option.text);
}

// The right options' texts, "; " between them.
void appendRightTexts(ByteBuffer &out, const RecordList &list, const TestRecord &record)
{
    bool first = true;
    for (const TestOption &option : list.optionsOf(record)) {
        if (!option.right)
            continue;
        if (!first)
            out.append("; ");
        first = false;
        out.append(option.text);
    }
}

RecordProblem skipped(const TestRecord &record, const QString &format, const QString &why)
{
    return RecordProblem{record.test, record.questionLine,
                         QStringLiteral("тест не записан в %1: %2").arg(format, why)};
}

// An option without text is no answer to Moodle's readers: GIFT refuses it, XML drops it.
QString emptyOption(const RecordList &list, const TestRecord &record, TestBlock &block)
{
    const std::span<const TestOption> options = list.optionsOf(record);
    for (size_t k = 0; k < options.size(); ++k) {
        if (options[k].text.isEmpty())
            return QStringLiteral("вариант в строке %1 без текста")
                .arg(block.optionLine(record, k));
    }
    return {};
}

// Why a multiple-choice format cannot hold the record; empty when it can.
QString choiceProblem(const RecordList &list, const TestRecord &record, TestBlock &block)
{
    if (record.optionCount < 2)
        return QStringLiteral("вариантов меньше двух");
    if (record.rights == 0)
        return QStringLiteral("нет правильного ответа");
    if (rightFraction(record.rights).isEmpty())
        return QStringLiteral("правильных ответов %1, такой доли балла нет").arg(record.rights);
    return emptyOption(list, record, block);
}

// Whether the multiple-choice format can hold the record; when not, the warning is noted.
bool choiceFits(const RecordList &list, const TestRecord &record, const QString &format,
                TestBlock &block)
{
    const QString why = choiceProblem(list, record, block);
    if (!why.isEmpty())
        block.made.problems.push_back(skipped(record, format, why));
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
QString aikenHazard(const RecordList &list, const TestRecord &record, TestBlock &block)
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
    return emptyOption(list, record, block);
}

} // namespace

void appendQuoted(ByteBuffer &out, QByteArrayView field, char separator, ByteSet::Scan scan)
{
    const ByteSet &quoted = separator == ',' ? escapes.csvQuoted : escapes.tsvQuoted;
    if (quoted.firstIn(field, 0, scan) == field.size()) {
        out.append(field);
        return;
    }
    out.append('"');
    qsizetype from = 0;
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (field[at] == '"') {
            out.append(field.sliced(from, at + 1 - from));
            out.append('"');
            from = at + 1;
        }
    }
    out.append(field.sliced(from));
    out.append('"');
}

bool appendEscaped(ByteBuffer &out, QByteArrayView text, Escapes kind, ByteSet::Scan scan)
{
    switch (kind) {
    case Escapes::Gift:
        // GIFT has no escape for "/" nor "[": "//" at a line's start is a comment and "[html]"
        // a format. A format of our own before it (the one GIFT assumes anyway) keeps the text.
        if (text.startsWith("//") || startsWithGiftFormat(text))
            out.append("[moodle]");
        return appendEscaped(out, text, escapes.gift, "&", scan);
    case Escapes::Xml:
        return appendEscaped(out, text, escapes.xml, "&", scan);
    case Escapes::Html:
        return appendEscaped(out, text, escapes.html, "&", scan);
    case Escapes::XmlOfHtml:
        break;
    }
    return appendEscaped(out, text, escapes.xml, "&amp;", scan);
}

QByteArrayView rightFraction(int n)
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

TextFormat table(char separator)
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
    format.test = [separator, optionSeparator](const RecordList &list, const TestRecord &record,
                                               size_t, TestBlock &block) {
        thread_local ByteBuffer field;
        ByteBuffer &b = block.bytes;
        appendQuoted(b, record.question, separator);
        b.append(separator);
        field.truncate(0);
        for (const TestOption &option : list.optionsOf(record)) {
            if (!field.isEmpty())
                field.append(optionSeparator);
            appendOptionText(field, option);
        }
        appendQuoted(b, field.view(), separator);
        b.append(separator);
        field.truncate(0);
        appendRightTexts(field, list, record);
        appendQuoted(b, field.view(), separator);
        b.append(separator);
        appendQuoted(b, record.key, separator);
        b.append("\r\n");
        return true;
    };
    return format;
}

TextFormat ankiText(const QString &bankName)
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
    auto maker = std::make_shared<anki::GuidMaker>(bankName);
    format.test = [maker](const RecordList &list, const TestRecord &record, size_t k,
                          TestBlock &block) {
        thread_local Sha1 sha1;
        thread_local QByteArray question;
        const quint64 value = block.taken[k]
                                  ? *block.taken[k]
                                  : block.values[k] = maker->questionValue(record, sha1, question);
        // The fields are written in place, tabs between them. They hold no quote (the HTML
        // has &quot;): only a tab or a line break in a text makes its field quoted, and then
        // the fields are written again, each quoted as it needs.
        ByteBuffer &b = block.bytes;
        const qsizetype start = b.size();
        if (anki::appendNoteFields(b, list, record, '\t')) {
            thread_local ByteBuffer held;
            held.truncate(0);
            anki::appendNoteFields(held, list, record);
            b.truncate(start);
            const QByteArrayView joined = held.view();
            for (qsizetype from = 0; from <= joined.size();) {
                qsizetype end = joined.indexOf('\x1f', from);
                if (end < 0)
                    end = joined.size();
                if (from > 0)
                    b.append('\t');
                appendQuoted(b, joined.sliced(from, end - from), '\t');
                from = end + 1;
            }
        }
        b.append('\t');
        b.append(anki::base91(value).view());
        b.append('\n');
        return true;
    };
    format.recheck = [maker](TestBlock &block) {
        const RecordBlock &r = block.records;
        bool again = false;
        for (size_t i = r.first; i < r.end; ++i) {
            const size_t k = i - r.first;
            const quint64 value = maker->take(*r.list, r.list->records[i], block.values[k]);
            if (value != block.values[k]) {
                block.taken[k] = value;
                again = true;
            }
        }
        return again;
    };
    return format;
}

TextFormat gift()
{
    TextFormat format;
    format.test = [](const RecordList &list, const TestRecord &record, size_t, TestBlock &block) {
        if (!choiceFits(list, record, QStringLiteral("GIFT"), block))
            return false;
        ByteBuffer &b = block.bytes;
        appendEscaped(b, record.question, Escapes::Gift);
        b.append(" {\n");
        for (const TestOption &option : list.optionsOf(record)) {
            if (record.rights == 1) {
                b.append(option.right ? QByteArrayView("\t=") : QByteArrayView("\t~"));
            } else if (option.right) {
                b.append("\t~%");
                b.append(rightFraction(record.rights));
                b.append('%');
            } else {
                b.append("\t~%-100%");
            }
            appendEscaped(b, option.text, Escapes::Gift);
            b.append('\n');
        }
        b.append("}\n\n");
        return true;
    };
    return format;
}

TextFormat aiken()
{
    TextFormat format;
    format.test = [](const RecordList &list, const TestRecord &record, size_t, TestBlock &block) {
        QString why;
        if (record.optionCount < 2 || record.optionCount > 26)
            why = QStringLiteral("вариантов %1, а нужно от 2 до 26").arg(record.optionCount);
        else if (record.rights != 1)
            why = QStringLiteral("правильных ответов %1, а нужен ровно один").arg(record.rights);
        else
            why = aikenHazard(list, record, block);
        if (!why.isEmpty()) {
            block.made.problems.push_back(skipped(record, QStringLiteral("Aiken"), why));
            return false;
        }
        ByteBuffer &b = block.bytes;
        b.append(record.question);
        b.append('\n');
        char answer = 'A';
        char letter = 'A';
        for (const TestOption &option : list.optionsOf(record)) {
            const char label[] = {letter, '.', ' '};
            b.append(QByteArrayView(label, 3));
            b.append(option.text);
            b.append('\n');
            if (option.right)
                answer = letter;
            ++letter;
        }
        const char answerLine[] = {'A', 'N', 'S', 'W', 'E', 'R', ':', ' ', answer, '\n', '\n'};
        b.append(QByteArrayView(answerLine, sizeof answerLine));
        return true;
    };
    return format;
}

TextFormat moodleXml()
{
    TextFormat format;
    format.head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    format.tail = "</quiz>\n";
    format.test = [](const RecordList &list, const TestRecord &record, size_t, TestBlock &block) {
        if (!choiceFits(list, record, QStringLiteral("Moodle XML"), block))
            return false;
        const QByteArrayView right = rightFraction(record.rights);
        const QByteArrayView wrong = record.rights == 1 ? "0" : "-100";
        ByteBuffer &b = block.bytes;
        b.append("  <question type=\"multichoice\">\n    <name><text>");
        if (record.key.isEmpty())
            b.append(QByteArray::number(block.testNumber(record)));
        else
            appendEscaped(b, record.key, Escapes::Xml);
        // Texts are HTML, and HTML inside XML: escaped twice.
        b.append("</text></name>\n    <questiontext format=\"html\"><text>");
        appendEscaped(b, record.question, Escapes::XmlOfHtml);
        b.append("</text></questiontext>\n    <defaultgrade>1</defaultgrade>\n    <single>");
        b.append(record.rights == 1 ? QByteArrayView("true") : QByteArrayView("false"));
        b.append("</single>\n    <shuffleanswers>0</shuffleanswers>\n"
                 "    <answernumbering>abc</answernumbering>\n");
        for (const TestOption &option : list.optionsOf(record)) {
            b.append("    <answer fraction=\"");
            b.append(option.right ? right : wrong);
            b.append("\" format=\"html\"><text>");
            appendEscaped(b, option.text, Escapes::XmlOfHtml);
            b.append("</text></answer>\n");
        }
        b.append("  </question>\n");
        return true;
    };
    return format;
}

ExportedBank writeTests(const RecordBlocks &blocks, const TextFormat &format, const ByteSink &sink)
{
    ExportedBank out;
    if (!format.head.isEmpty() && !sink(format.head))
        return out;
    const size_t count = blocks.count();
    constexpr size_t Window = 4;
    std::vector<TestBlock> slots(std::min(count, Window));
    // Makes the block's bytes of the records it holds.
    const auto fill = [&format](TestBlock &block) {
        block.bytes.truncate(0);
        block.made = ExportedBank();
        block.numbered = false;
        const RecordBlock &r = block.records;
        for (size_t i = r.first; i < r.end; ++i)
            block.made.written += format.test(*r.list, r.list->records[i], i - r.first, block);
    };
    const auto make = [&](size_t k) {
        TestBlock &block = slots[k % Window];
        blocks.read(k, block.records);
        const size_t n = block.records.end - block.records.first;
        block.values.assign(n, 0);
        block.taken.assign(n, std::nullopt);
        block.testBase = block.lineBase = 0;
        fill(block);
    };
    PieceNumbers before;
    bool failed = false;
    inOrder(count, Window, make, [&](size_t k) {
        TestBlock &block = slots[k % Window];
        // A block that wrote a number counted from its piece's start is made again.
        bool again = block.numbered && (before.tests != 0 || before.lines != 0);
        block.testBase = before.tests;
        block.lineBase = before.lines;
        if (format.recheck && format.recheck(block))
            again = true;
        if (again)
            fill(block);
        failed = !sink(block.bytes.view());
        out.written += block.made.written;
        before.numberOn(block.made.problems, out.problems);
        before.take(block.records, out);
        return !failed;
    });
    if (!failed && !format.tail.isEmpty())
        sink(format.tail);
    return out;
}

} // namespace brevaro::textexports

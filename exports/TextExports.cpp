#include "exports/TextExports.h"

#include "exports/AnkiNotes.h"

#include <QStringList>

namespace brevaro::textexports {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

QString optionText(const TestOption &option)
{
    return option.label.isEmpty() ? option.text : option.label + u' ' + option.text;
}

QString rightTexts(const TestRecord &record)
{
    QStringList right;
    for (const TestOption &option : record.options) {
        if (option.right)
            right.append(option.text);
    }
    return right.join(QStringLiteral("; "));
}

RecordProblem skipped(const TestRecord &record, const QString &format, const QString &why)
{
    return RecordProblem{record.test, record.questionLine,
                         QStringLiteral("тест не записан в %1: %2").arg(format, why)};
}

// Why a multiple-choice format cannot hold the record; empty when it can.
QString choiceProblem(const TestRecord &record)
{
    if (record.options.size() < 2)
        return QStringLiteral("вариантов меньше двух");
    const int right = record.rightCount();
    if (right == 0)
        return QStringLiteral("нет правильного ответа");
    if (rightFraction(right).isEmpty())
        return QStringLiteral("правильных ответов %1, такой доли балла нет").arg(right);
    return {};
}

} // namespace

QByteArray quotedField(const QString &field, char separator)
{
    const bool quote = field.contains(QLatin1Char(separator)) || field.contains(u'"') ||
                       field.contains(u'\n') || field.contains(u'\r');
    if (!quote)
        return field.toUtf8();
    QString out = field;
    out.replace(u'"', QStringLiteral("\"\""));
    return '"' + out.toUtf8() + '"';
}

QString giftEscaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'~' || c == u'=' || c == u'#' || c == u'{' || c == u'}' || c == u':' ||
            c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

QString xmlEscaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '&')
            out += QStringLiteral("&amp;");
        else if (u == '<')
            out += QStringLiteral("&lt;");
        else if (u == '>')
            out += QStringLiteral("&gt;");
        else if (u == '"')
            out += QStringLiteral("&quot;");
        else if (u >= 0x20 || u == '\t' || u == '\n')
            out += c; // other control characters are not allowed in XML 1.0
        else
            continue;
    }
    return out;
}

QString rightFraction(int n)
{
    // Moodle's grades for one of several right options: 100 %, a half, ... a tenth, a twentieth.
    static const char *const fractions[] = {"100",      "50", "33.33333", "25",       "20",
                                            "16.66667", "14.28571", "12.5", "11.11111", "10"};
    if (n >= 1 && n <= 10)
        return QLatin1String(fractions[n - 1]);
    if (n == 20)
        return QStringLiteral("5");
    return {};
}

ExportedBank table(const RecordList &bank, char separator)
{
    ExportedBank out;
    const QByteArray sep(1, separator);
    const bool csv = separator == ',';
    out.bytes = Bom;
    if (csv) {
        QStringList header{QStringLiteral("Вопрос"), QStringLiteral("Варианты"),
                           QStringLiteral("Ответ"), QStringLiteral("Сокращение")};
        out.bytes += header.join(QLatin1Char(separator)).toUtf8() + "\r\n";
    }
    // In a spreadsheet's cell the options stand one under another; in the TSV, which Quizlet
    // reads a card a line, they stay on the test's line.
    const QString optionSeparator = csv ? QStringLiteral("\n") : QStringLiteral("; ");
    for (const TestRecord &record : bank.records) {
        QStringList options;
        for (const TestOption &option : record.options)
            options.append(optionText(option));
        out.bytes += quotedField(record.question, separator) + sep +
                     quotedField(options.join(optionSeparator), separator) + sep +
                     quotedField(rightTexts(record), separator) + sep +
                     quotedField(record.key, separator) + "\r\n";
        ++out.written;
    }
    return out;
}

ExportedBank ankiText(const RecordList &bank, const QString &bankName)
{
    ExportedBank out;
    const QStringList &names = anki::fieldNames();
    out.bytes = "#separator:tab\n#html:true\n#columns:" +
                (names.join(u'\t') + QStringLiteral("\tGUID")).toUtf8() + "\n#guid column:" +
                QByteArray::number(names.size() + 1) + "\n#deck:" +
                QString(bankName).replace(u'\n', u' ').toUtf8() + '\n';
    const std::vector<QString> guids = anki::noteGuids(bank, bankName);
    for (size_t i = 0; i < bank.records.size(); ++i) {
        for (const QString &field : anki::noteFields(bank.records[i]))
            out.bytes += quotedField(field, '\t') + '\t';
        out.bytes += guids[i].toUtf8() + '\n';
        ++out.written;
    }
    return out;
}

ExportedBank gift(const RecordList &bank)
{
    ExportedBank out;
    QString text;
    for (const TestRecord &record : bank.records) {
        if (const QString why = choiceProblem(record); !why.isEmpty()) {
            out.problems.push_back(skipped(record, QStringLiteral("GIFT"), why));
            continue;
        }
        const int right = record.rightCount();
        text += giftEscaped(record.question) + QStringLiteral(" {\n");
        for (const TestOption &option : record.options) {
            if (right == 1)
                text += option.right ? QStringLiteral("\t=") : QStringLiteral("\t~");
            else
                text += option.right ? QStringLiteral("\t~%") + rightFraction(right) + u'%'
                                     : QStringLiteral("\t~%-100%");
            text += giftEscaped(option.text) + u'\n';
        }
        text += QStringLiteral("}\n\n");
        ++out.written;
    }
    out.bytes = text.toUtf8();
    return out;
}

ExportedBank aiken(const RecordList &bank)
{
    ExportedBank out;
    QString text;
    for (const TestRecord &record : bank.records) {
        QString why;
        if (record.options.size() < 2 || record.options.size() > 26)
            why = QStringLiteral("вариантов %1, а нужно от 2 до 26").arg(record.options.size());
        else if (record.rightCount() != 1)
            why = QStringLiteral("правильных ответов %1, а нужен ровно один")
                      .arg(record.rightCount());
        if (!why.isEmpty()) {
            out.problems.push_back(skipped(record, QStringLiteral("Aiken"), why));
            continue;
        }
        text += record.question + u'\n';
        QChar answer;
        for (size_t i = 0; i < record.options.size(); ++i) {
            const QChar letter(char16_t(u'A' + i));
            text += letter + QStringLiteral(". ") + record.options[i].text + u'\n';
            if (record.options[i].right)
                answer = letter;
        }
        text += QStringLiteral("ANSWER: ") + answer + QStringLiteral("\n\n");
        ++out.written;
    }
    out.bytes = text.toUtf8();
    return out;
}

ExportedBank moodleXml(const RecordList &bank)
{
    ExportedBank out;
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n");
    // Texts are HTML, and HTML inside XML: escaped twice.
    const auto html = [](const QString &s) { return xmlEscaped(s.toHtmlEscaped()); };
    for (const TestRecord &record : bank.records) {
        if (const QString why = choiceProblem(record); !why.isEmpty()) {
            out.problems.push_back(skipped(record, QStringLiteral("Moodle XML"), why));
            continue;
        }
        const int right = record.rightCount();
        const QString name = record.key.isEmpty() ? QString::number(record.test) : record.key;
        text += QStringLiteral("  <question type=\"multichoice\">\n"
                               "    <name><text>%1</text></name>\n"
                               "    <questiontext format=\"html\"><text>%2</text></questiontext>\n"
                               "    <defaultgrade>1</defaultgrade>\n"
                               "    <single>%3</single>\n"
                               "    <shuffleanswers>0</shuffleanswers>\n"
                               "    <answernumbering>abc</answernumbering>\n")
                    .arg(xmlEscaped(name), html(record.question),
                         right == 1 ? QStringLiteral("true") : QStringLiteral("false"));
        for (const TestOption &option : record.options) {
            const QString fraction = option.right ? rightFraction(right)
                                     : right == 1 ? QStringLiteral("0")
                                                  : QStringLiteral("-100");
            text += QStringLiteral("    <answer fraction=\"%1\" format=\"html\"><text>%2</text>"
                                   "</answer>\n")
                        .arg(fraction, html(option.text));
        }
        text += QStringLiteral("  </question>\n");
        ++out.written;
    }
    text += QStringLiteral("</quiz>\n");
    out.bytes = text.toUtf8();
    return out;
}

} // namespace brevaro::textexports

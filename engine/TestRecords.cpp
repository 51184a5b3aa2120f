#include "engine/TestRecords.h"

#include "engine/Conversion.h"
#include "engine/ConversionError.h"
#include "text/TestCursor.h"

#include <algorithm>

namespace brevaro {

namespace {

bool isLabelLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= 0x410 && u <= 0x44F) ||
           u == 0x401 || u == 0x451;
}

QStringView trimmedView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.sliced(b, e - b);
}

// n characters of s from position p (counted from 1), as the rows cut their lines.
QStringView fromPosition(QStringView s, qint64 p)
{
    if (p < 1)
        p = 1;
    return p > s.size() ? QStringView() : s.sliced(qsizetype(p - 1));
}

// The line with every occurrence of the sign taken out.
QString withoutSign(QStringView line, const QString &sign)
{
    QString out = line.toString();
    if (!sign.isEmpty())
        out.remove(sign);
    return out;
}

RecordProblem warning(qint64 test, qint64 line, const QString &text)
{
    return RecordProblem{test, line, text};
}

} // namespace

int TestRecord::rightCount() const
{
    return int(std::count_if(options.begin(), options.end(),
                             [](const TestOption &o) { return o.right; }));
}

LabelledLine splitOptionLabel(QStringView line)
{
    const QStringView t = trimmedView(line);
    qsizetype i = 0;
    const bool opened = i < t.size() && t[i] == u'(';
    i += opened;
    const qsizetype start = i;
    while (i < t.size() && i - start < 3 && t[i].isDigit())
        ++i;
    if (i == start && i < t.size() && isLabelLetter(t[i]))
        ++i;
    // A label is a number of up to three digits or one letter, then ")" or "." and a space
    // ("1.5 м" and "т.е." are not labels); a "(" before it needs the ")".
    if (i == start || i >= t.size() || (t[i] != u')' && (opened || t[i] != u'.')))
        return {{}, t};
    ++i;
    if (i < t.size() && t[i] != u' ' && t[i] != u'\t')
        return {{}, t};
    return {t.first(i), trimmedView(t.sliced(i))};
}

QString normalisedText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : trimmedView(text)) {
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        const QChar lower = c.toLower();
        out += lower == u'ё' ? u'е' : lower;
    }
    return out;
}

QString normalisedQuestion(QStringView question)
{
    QStringView q = trimmedView(question);
    // "12.", "12)", "№ 12", "Вопрос 12." and the like number the question, not ask it.
    if (q.startsWith(u'№'))
        q = trimmedView(q.sliced(1));
    qsizetype digits = 0;
    while (digits < q.size() && q[digits].isDigit())
        ++digits;
    if (digits > 0 && (digits == q.size() || q[digits] == u'.' || q[digits] == u')' ||
                       q[digits] == u' '))
        q = q.sliced(std::min(q.size(), digits + 1));
    return normalisedText(q);
}

std::optional<TestRecord> recordOf(const TestBlock &block, const ConversionSettings &settings,
                                   const TextEncoding &encoding, qint64 test, qint64 firstLine,
                                   std::vector<RecordProblem> *problems)
{
    const bool first = settings.Format == ConversionSettings::AnswerFirst;
    const qint64 questionAt = qint64(settings.Number) - 1;
    if (questionAt < 0 || questionAt >= block.size()) {
        if (problems)
            problems->push_back(warning(
                test, firstLine,
                QStringLiteral("в тесте нет строки вопроса (№ %1): тест пропущен")
                    .arg(settings.Number)));
        return std::nullopt;
    }
    TestRecord record;
    record.test = test;
    record.line = firstLine;
    record.questionLine = firstLine + questionAt;
    const QString &q = block.at(qsizetype(questionAt));
    record.question =
        trimmedView(first ? fromPosition(q, qint64(settings.KV) - 1) : QStringView(q)).toString();
    for (qsizetype i = qsizetype(questionAt) + 1; i < block.size(); ++i) {
        const QString &line = block.at(i);
        TestOption option;
        option.line = firstLine + i;
        option.right = first ? i == questionAt + 1
                             : !settings.Znak.isEmpty() && line.contains(settings.Znak);
        const QString cleaned = option.right && !first ? withoutSign(line, settings.Znak) : line;
        const LabelledLine split = splitOptionLabel(cleaned);
        option.label = split.label.toString();
        option.text = split.text.toString();
        record.options.push_back(std::move(option));
    }
    try {
        record.key = BuildAbbreviation(block, settings, encoding);
        record.answer = CollectAnswer(block, settings);
    } catch (const ConversionError &) {
        // The row cannot be made (a limit that is no number): the record is kept without it.
    }
    if (problems && record.rightCount() == 0)
        problems->push_back(
            warning(test, record.questionLine, QStringLiteral("у теста нет правильного ответа")));
    return record;
}

QString recordIdentity(const TestRecord &record)
{
    QString identity = normalisedQuestion(record.question);
    for (const TestOption &option : record.options) {
        if (option.right)
            identity += u'\x1f' + normalisedText(option.text);
    }
    return identity;
}

RecordList readTestRecords(const TestText &text, const ConversionSettings &settings)
{
    RecordList list;
    TestCursor cursor(text.internal());
    std::vector<QByteArrayView> raw;
    TestBlock block;
    while (cursor.next(raw)) {
        const qint64 test = ++list.testCount;
        block.clear();
        for (const QByteArrayView line : raw)
            block.append(text.encoding().decodeToString(line));
        if (std::optional<TestRecord> record = recordOf(block, settings, text.encoding(), test,
                                                        cursor.firstLine(), &list.problems))
            list.records.push_back(std::move(*record));
    }
    return list;
}

} // namespace brevaro

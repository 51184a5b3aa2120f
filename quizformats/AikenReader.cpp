// Aiken: a question, its options "A. text" or "A) text" with Latin capital letters, and
// "ANSWER: X"; the next question may follow at once or after empty lines.

#include "quizformats/QuizText.h"

namespace brevaro::quiz {

namespace {

struct Line
{
    QStringView text;
    qint64 number;
};

// The letter of an option line ("B. text", "B) text"), or a null character.
QChar optionLetter(QStringView line)
{
    if (line.size() >= 2 && line[0] >= u'A' && line[0] <= u'Z' &&
        (line[1] == u'.' || line[1] == u')') && (line.size() == 2 || line[2].isSpace()))
        return line[0];
    return {};
}

// The letter of an answer line ("ANSWER: B"), or a null character.
QChar answerLetter(QStringView line)
{
    if (!line.startsWith(QLatin1String("ANSWER:")))
        return {};
    const QStringView letter = line.sliced(7).trimmed();
    return letter.size() == 1 && letter[0] >= u'A' && letter[0] <= u'Z' ? letter[0] : QChar(u'?');
}

// The tests: runs of non-empty lines, each also ended by its ANSWER line.
std::vector<std::vector<Line>> testsOf(QStringView text)
{
    std::vector<std::vector<Line>> tests(1);
    qint64 number = 0;
    for (QStringView line : text.split(u'\n')) {
        ++number;
        line = line.trimmed();
        if (line.isEmpty()) {
            if (!tests.back().empty())
                tests.emplace_back();
            continue;
        }
        tests.back().push_back({line, number});
        if (!answerLetter(line).isNull())
            tests.emplace_back();
    }
    if (tests.back().empty())
        tests.pop_back();
    return tests;
}

// Why the test is not an Aiken question; empty when it is one, then read into q.
QString readTest(const std::vector<Line> &test, Question &q)
{
    const QChar answer = answerLetter(test.back().text);
    if (answer.isNull())
        return QStringLiteral("нет строки «ANSWER: X» в конце вопроса");
    if (answer == u'?')
        return QStringLiteral("после «ANSWER:» нужна одна латинская заглавная буква");
    // The options are the lettered lines before the answer; the lines before them the question.
    size_t first = test.size() - 1;
    while (first > 0 && !optionLetter(test[first - 1].text).isNull())
        --first;
    if (first == 0)
        return QStringLiteral("нет текста вопроса перед вариантами");
    if (first == test.size() - 1)
        return QStringLiteral("нет вариантов «A. …»");
    QStringList question;
    for (size_t i = 0; i < first; ++i)
        question.append(test[i].text.toString());
    q.text = question.join(u' ');
    q.line = test.front().number;
    bool found = false;
    for (size_t i = first; i + 1 < test.size(); ++i) {
        const QChar letter = optionLetter(test[i].text);
        if (letter != QChar(char16_t(u'A' + (i - first))))
            return QStringLiteral("варианты идут не по порядку букв A, B, C…");
        const bool right = letter == answer;
        found = found || right;
        q.choices.push_back({test[i].text.sliced(2).trimmed().toString(), right});
    }
    if (!found)
        return QStringLiteral("ответа %1 нет среди вариантов").arg(answer);
    return {};
}

} // namespace

bool looksLikeAiken(QStringView text)
{
    const auto tests = testsOf(text);
    for (const auto &test : tests) {
        Question q;
        if (!readTest(test, q).isEmpty())
            return false;
    }
    return !tests.empty();
}

Expected<Questions> readAiken(QStringView text, const QString &shown)
{
    Questions out;
    for (const auto &test : testsOf(text)) {
        Question q;
        if (const QString why = readTest(test, q); !why.isEmpty())
            return Unexpected{
                QStringLiteral("%1:%2: %3.").arg(shown).arg(test.back().number).arg(why)};
        out.questions.push_back(std::move(q));
    }
    return out;
}

} // namespace brevaro::quiz

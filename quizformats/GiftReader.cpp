// GIFT: questions separated by empty lines, each its text and its answers in braces; "//"
// starts a comment line, a backslash escapes ~ = # { } : and itself.

#include "quizformats/QuizText.h"

namespace brevaro::quiz {

namespace {

// unescaped() takes the backslash off these characters; the scans that look for marks skip
// whatever follows a backslash, whether it is in this set or not.
bool isSpecial(QChar c)
{
    return c == u'~' || c == u'=' || c == u'#' || c == u'{' || c == u'}' || c == u':' || c == u'\\';
}

// The first unescaped c at or after from, or -1.
qsizetype findUnescaped(QStringView s, QChar c, qsizetype from = 0)
{
    // In "a\{b{" the search for "{" gives 4: the backslash at 1 takes the brace at 2 with it.
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s[i] == u'\\') {
            ++i;
            continue;
        }
        if (s[i] == c)
            return i;
    }
    return -1;
}

// Only a known escape loses its backslash: "a\=b" gives "a=b", while "\x" and a backslash at the
// very end stay as they are. An escaped n becomes a space, because shownText makes one line of the
// text anyway.
QString unescaped(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar next = s[i + 1];
            if (isSpecial(next)) {
                out += next;
                ++i;
                continue;
            }
            if (next == u'n') {
                out += u' ';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Text with its format taken off: "[html]" text is shown as the page would show it.
QString shownText(QStringView s)
{
    s = s.trimmed();
    bool html = false;
    // At most one tag is taken off, and only from the start and in this exact case. Text without a
    // tag, or with one other than "[html]", is treated as plain.
    for (const char *format : {"[html]", "[moodle]", "[plain]", "[markdown]"}) {
        if (s.startsWith(QLatin1String(format))) {
            html = qstrcmp(format, "[html]") == 0;
            s = s.sliced(qsizetype(qstrlen(format)));
            break;
        }
    }
    // Escapes go first, so that an attribute typed as src\="a" reaches htmlAsText as ordinary
    // HTML.
    const QString text = unescaped(s);
    return html ? htmlAsText(text) : simplified(text);
}

// The line of offset in the item, whose first line is first.
qint64 lineAt(QStringView item, qsizetype offset, qint64 first)
{
    // With first = 10 and two line feeds before offset this gives 12.
    return first + item.first(offset).count(u'\n');
}

struct Item
{
    QString text;
    qint64 line = 0;
};

// The file's items: runs of lines between empty ones (an empty line inside braces does not end
// one), comment lines left out.
std::vector<Item> itemsOf(QStringView text)
{
    std::vector<Item> items;
    Item current;
    int depth = 0;
    qint64 number = 0;
    for (QStringView line : text.split(u'\n')) {
        ++number;
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView t = line.trimmed();
        // Comments are dropped before the test for an empty line, so a comment neither ends an
        // item nor changes depth. number has already moved on, so later items still get their
        // right first line.
        if (t.startsWith(QLatin1String("//")))
            continue;
        if (t.isEmpty() && depth == 0) {
            if (!current.text.isEmpty())
                items.push_back(std::move(current));
            // A moved-from string has no promised value, so current is reset before it is filled
            // again. Further empty lines then find it empty and push nothing.
            current = {};
            continue;
        }
        if (current.text.isEmpty())
            current.line = number;
        else
            current.text += u'\n';
        current.text += line;
        // depth decides whether the next empty line ends the item. Escaped braces do not count,
        // and a stray "}" cannot take depth below zero; a "{" left open keeps joining lines until
        // it is closed or the text ends.
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] == u'\\')
                ++i;
            else if (line[i] == u'{')
                ++depth;
            else if (line[i] == u'}' && depth > 0)
                --depth;
        }
    }
    // The last item needs no empty line after it.
    if (!current.text.trimmed().isEmpty())
        items.push_back(std::move(current));
    return items;
}

// The choices of a multiple-choice answer block; a kind's name when it is another kind. A block
// GIFT cannot read sets malformed to why.
QString readChoices(QStringView block, std::vector<Choice> &choices, QString &malformed)
{
    block = block.trimmed();
    // Feedback on the whole question is cut first, so that "=" or "~" inside it is not taken for
    // an answer.
    if (const qsizetype general = block.indexOf(QLatin1String("####")); general >= 0)
        block = block.first(general).trimmed();
    if (block.isEmpty())
        return QStringLiteral("эссе");
    if (block.startsWith(u'#'))
        return QStringLiteral("числовой");
    // "TRUE" fails against "T", since the remaining "RUE" does not start with "#", and matches in
    // a later turn; "T#yes" matches at once.
    for (const char *truth : {"T", "F", "TRUE", "FALSE"}) {
        const QLatin1String t(truth);
        if (block == t ||
            (block.startsWith(t) && block.sliced(t.size()).trimmed().startsWith(u'#')))
            return QStringLiteral("верно/неверно");
    }
    // Answers without "=" or "~" at all are one short answer, as Moodle and other GIFT readers
    // take them; text before the first mark is no answer of any kind.
    if (findUnescaped(block, u'=') < 0 && findUnescaped(block, u'~') < 0)
        return QStringLiteral("с коротким ответом");
    bool wrong = false, matching = false;
    for (qsizetype i = 0; i < block.size();) {
        const QChar mark = block[i];
        // Only the first turn can fail here: each later one starts where the scan below stopped,
        // which is at a mark.
        if (mark != u'=' && mark != u'~') {
            malformed = QStringLiteral("в скобках { } перед первым ответом «%1» нет знака «=» "
                                       "или «~»")
                            .arg(block.first(std::min<qsizetype>(block.size(), 40)).toString());
            return {};
        }
        qsizetype end = i + 1;
        for (; end < block.size(); ++end) {
            if (block[end] == u'\\')
                ++end;
            else if (block[end] == u'=' || block[end] == u'~')
                break;
        }
        // A backslash as the last character moves end one past the block, hence the bound; the
        // loop then ends because i is past the size.
        QStringView answer = block.sliced(i + 1, std::min(end, block.size()) - i - 1);
        i = end;
        if (const qsizetype feedback = findUnescaped(answer, u'#'); feedback >= 0)
            answer = answer.first(feedback);
        answer = answer.trimmed();
        if (answer.contains(QLatin1String("->")))
            matching = true;
        // A weight overrides the mark. In "~%50%Paris" close is 3, the weight 50 is above 0 and
        // "Paris" is right despite its "~"; with "%-50%" it would be wrong.
        bool right = mark == u'=';
        if (answer.startsWith(u'%')) {
            const qsizetype close = answer.indexOf(u'%', 1);
            if (close > 0) {
                right = answer.sliced(1, close - 1).toDouble() > 0;
                answer = answer.sliced(close + 1);
            }
        }
        // This records that "~" was used, not that an answer is wrong: a block with "=" answers
        // alone is a short-answer one.
        wrong = wrong || mark == u'~';
        QString shown = shownText(answer);
        if (shown.isEmpty()) {
            malformed = QStringLiteral("после «%1» в скобках { } нет текста ответа").arg(mark);
            return {};
        }
        choices.push_back({std::move(shown), right});
    }
    if (matching)
        return QStringLiteral("на соответствие");
    if (!wrong)
        return QStringLiteral("с коротким ответом");
    return {};
}

} // namespace

// A title, brace or answer block that cannot be read ends the whole reading with an error, while a
// question of another kind only adds a warning and the reading goes on.
Expected<Questions> readGift(QStringView text, const QString &shown)
{
    Questions out;
    for (const Item &item : itemsOf(text)) {
        QStringView body = QStringView(item.text).trimmed();
        if (body.startsWith(QLatin1String("$CATEGORY:")))
            continue;
        if (body.startsWith(QLatin1String("::"))) {
            // The search starts at 2 to pass the opening pair. In "::Q1::2+2 {=4}" close is 4, and
            // the body goes on from 6 with "2+2 {=4}".
            const qsizetype close = body.indexOf(QLatin1String("::"), 2);
            if (close < 0)
                return Unexpected{QStringLiteral("%1:%2: название вопроса не закрыто «::».")
                                      .arg(shown)
                                      .arg(item.line)};
            body = body.sliced(close + 2);
        }
        const qsizetype open = findUnescaped(body, u'{');
        const qsizetype at = QStringView(item.text).indexOf(body);
        if (open < 0) {
            out.warnings.append(QStringLiteral("%1:%2: предупреждение: текст без ответов "
                                               "в скобках { } пропущен")
                                    .arg(shown)
                                    .arg(item.line));
            continue;
        }
        const qsizetype close = findUnescaped(body, u'}', open + 1);
        if (close < 0)
            return Unexpected{QStringLiteral("%1:%2: скобка «{» не закрыта «}».")
                                  .arg(shown)
                                  .arg(lineAt(item.text, at + open, item.line))};
        Question q;
        q.line = item.line;
        const QString before = shownText(body.first(open));
        const QString after = shownText(body.sliced(close + 1));
        // Text after the braces makes it a missing-word question: "Paris is {=in ~near} France" is
        // shown as "Paris is _____ France".
        q.text = after.isEmpty() ? before : before + QStringLiteral(" _____ ") + after;
        QString malformed;
        const QString kind =
            readChoices(body.sliced(open + 1, close - open - 1), q.choices, malformed);
        // This has to come before the test of kind, because readChoices returns an empty kind for
        // a malformed block, just as it does for a good one.
        if (!malformed.isEmpty())
            return Unexpected{QStringLiteral("%1:%2: %3.")
                                  .arg(shown)
                                  .arg(lineAt(item.text, at + open, item.line))
                                  .arg(malformed)};
        if (!kind.isEmpty()) {
            out.warnings.append(QStringLiteral("%1:%2: предупреждение: вопрос пропущен: он не с "
                                               "выбором ответа (%3)")
                                    .arg(shown)
                                    .arg(item.line)
                                    .arg(kind));
            continue;
        }
        out.questions.push_back(std::move(q));
    }
    return out;
}

} // namespace brevaro::quiz

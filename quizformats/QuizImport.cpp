#include "quizformats/QuizImport.h"

#include "quizformats/QuizText.h"
#include "text/EncodingDetection.h"

#include <QFileInfo>

#include <algorithm>

namespace brevaro {

namespace {

// The labels the options get: the Russian letters a bank is typed with, then numbers; the
// first of these forms whose labels hold no sign.
QString optionLabel(size_t i, int form)
{
    static const QString letters = QStringLiteral("абвгдежзиклмнопрстуфхцчшщэюя");
    const bool letter = form < 2 && i < size_t(letters.size());
    return (letter ? QString(letters.at(qsizetype(i))) : QString::number(i + 1)) +
           (form % 2 == 0 ? u')' : u'.');
}

int labelForm(size_t options, const QString &sign)
{
    if (sign.isEmpty())
        return 0;
    for (int form = 0; form < 4; ++form) {
        bool free = true;
        for (size_t i = 0; i < options && free; ++i)
            free = !optionLabel(i, form).contains(sign);
        if (free)
            return form;
    }
    return 0;
}

// The text with every sign taken out, so that its line is not read as a right option.
QString withoutSign(const QString &text, const QString &sign)
{
    if (sign.isEmpty() || !text.contains(sign))
        return text;
    return QString(text).remove(sign).simplified();
}

// A whole line of a test: never empty, since an empty line would end the test.
QString wholeLine(const QString &text, const QString &sign)
{
    QString out = withoutSign(text, sign);
    for (const QString &stand : {QStringLiteral("?"), QStringLiteral("—"), QStringLiteral("…")}) {
        if (!out.isEmpty())
            break;
        if (sign.isEmpty() || !stand.contains(sign))
            out = stand;
    }
    return out;
}

// The root element's name when the bytes begin as XML: after a mark, a declaration, comments
// and white space.
QByteArrayView xmlRoot(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    qsizetype i = 0;
    for (;;) {
        while (i < bytes.size() &&
               (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
            ++i;
        if (i >= bytes.size() || bytes[i] != '<')
            return {};
        const QByteArrayView rest = bytes.sliced(i);
        const char *close = rest.startsWith("<?")     ? "?>"
                            : rest.startsWith("<!--") ? "-->"
                                                      : nullptr;
        if (!close) {
            qsizetype end = 1;
            while (end < rest.size() && (QChar::isLetterOrNumber(uchar(rest[end])) ||
                                         rest[end] == ':' || rest[end] == '_' || rest[end] == '-'))
                ++end;
            return rest.sliced(1, end - 1);
        }
        const qsizetype at = rest.indexOf(close);
        if (at < 0)
            return {};
        i += at + qsizetype(qstrlen(close));
    }
}

// A text of the file as a line of a test: control characters (a zero byte, the end-of-file
// mark) and byte-order marks left out, a tab kept.
QString asLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if ((c.unicode() >= 0x20 || c == u'\t') && c != QChar(0xFEFF))
            out += c;
    }
    return out.trimmed();
}

} // namespace

std::optional<QuizFormat> quizFormatFromName(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("auto"))
        return QuizFormat::Auto;
    if (n == QLatin1String("text"))
        return QuizFormat::Text;
    if (n == QLatin1String("gift"))
        return QuizFormat::Gift;
    if (n == QLatin1String("aiken"))
        return QuizFormat::Aiken;
    if (n == QLatin1String("moodle-xml"))
        return QuizFormat::MoodleXml;
    return std::nullopt;
}

QString quizFormatName(QuizFormat format)
{
    switch (format) {
    case QuizFormat::Gift:
        return QStringLiteral("GIFT");
    case QuizFormat::Aiken:
        return QStringLiteral("Aiken");
    case QuizFormat::MoodleXml:
        return QStringLiteral("Moodle XML");
    case QuizFormat::Auto:
    case QuizFormat::Text:
        break;
    }
    return {};
}

QuizFormat probeQuizFormat(const QString &path, QByteArrayView start)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("gift"), Qt::CaseInsensitive) == 0)
        return QuizFormat::Gift;
    if (xmlRoot(start) == "quiz")
        return QuizFormat::MoodleXml;
    // The first test's ending is enough to tell a plain bank, which is the most of them.
    const qsizetype answer = start.indexOf("ANSWER:");
    if (answer >= 0 && (answer == 0 || start[answer - 1] == '\n'))
        return QuizFormat::Aiken;
    return QuizFormat::Text;
}

QuizFormat detectQuizFormat(const QString &path, QByteArrayView bytes)
{
    const QuizFormat probed =
        probeQuizFormat(path, bytes.first(std::min<qsizetype>(bytes.size(), 64 * 1024)));
    if (probed != QuizFormat::Aiken)
        return probed;
    return quiz::looksLikeAiken(quiz::decodedText(bytes)) ? QuizFormat::Aiken : QuizFormat::Text;
}

Expected<ImportedBank> importQuiz(QuizFormat format, QByteArrayView bytes, const QString &shown,
                                  const QuizLayout &layout)
{
    Expected<quiz::Questions> read = Unexpected{QString()};
    switch (format) {
    case QuizFormat::Gift:
        read = quiz::readGift(quiz::decodedText(bytes), shown);
        break;
    case QuizFormat::Aiken:
        read = quiz::readAiken(quiz::decodedText(bytes), shown);
        break;
    case QuizFormat::MoodleXml:
        read = quiz::readMoodleXml(bytes, shown);
        break;
    case QuizFormat::Auto:
    case QuizFormat::Text:
        return Unexpected{QStringLiteral("файл %1 — не банк Moodle.").arg(shown)};
    }
    if (!read)
        return Unexpected{read.error()};

    ImportedBank bank;
    bank.warnings = read->warnings;
    QString text;
    qint64 line = 1;
    const auto addLine = [&](const QString &l, qint64 source) {
        text += l + u'\n';
        bank.origins.add(line++, shown, source, false);
    };
    // Under the marked template every line holding the sign is a right option: the sign is
    // taken out of every other line the test is made of.
    const QString sign = layout.answerFirst ? QString() : layout.sign;
    const auto unmarked = [&](const QString &given, qint64 source, const char *what) {
        const QString out = withoutSign(given, sign);
        if (out != given)
            bank.warnings.append(QStringLiteral("%1:%2: предупреждение: знак «%3» убран из "
                                                "%4 «%5»: он отмечает правильные ответы")
                                     .arg(shown)
                                     .arg(source)
                                     .arg(sign, QString::fromUtf8(what), given));
        return out;
    };
    for (const quiz::Question &q : read->questions) {
        if (bank.questions > 0)
            addLine(QString(), q.line);
        ++bank.questions;
        for (int i = 1; i < layout.questionLine; ++i)
            addLine(wholeLine(QString::number(bank.questions) + u'.', sign), q.line);
        addLine(wholeLine(unmarked(asLine(q.text), q.line, "вопроса"), sign), q.line);
        std::vector<const quiz::Choice *> order;
        for (const quiz::Choice &c : q.choices)
            order.push_back(&c);
        // The first right option stands after the question; the others follow as they come.
        if (layout.answerFirst) {
            const auto right = std::find_if(order.begin(), order.end(),
                                            [](const quiz::Choice *c) { return c->right; });
            if (right != order.end())
                std::rotate(order.begin(), right, right + 1);
        }
        const int form = labelForm(order.size(), sign);
        for (size_t i = 0; i < order.size(); ++i) {
            const QString given = asLine(order[i]->text);
            // A right option's own sign marks it as the sign after it does.
            QString option =
                optionLabel(i, form) + u' ' +
                (order[i]->right ? given : unmarked(given, q.line, "неверного варианта"));
            if (order[i]->right && !sign.isEmpty())
                option += u' ' + sign;
            addLine(option.trimmed(), q.line);
        }
    }
    bank.lines = text.toUtf8();
    return bank;
}

} // namespace brevaro

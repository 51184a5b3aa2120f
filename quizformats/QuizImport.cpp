#include "quizformats/QuizImport.h"

#include "quizformats/QuizText.h"
#include "text/EncodingDetection.h"

#include <QFileInfo>

#include <algorithm>

namespace brevaro {

namespace {

// The labels the options get: the Russian letters a bank is typed with, then numbers.
QString optionLabel(size_t i)
{
    static const QString letters = QStringLiteral("абвгдежзиклмнопрстуфхцчшщэюя");
    return (i < size_t(letters.size()) ? QString(letters.at(qsizetype(i)))
                                       : QString::number(i + 1)) +
           u')';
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
    for (const quiz::Question &q : read->questions) {
        if (bank.questions > 0)
            addLine(QString(), q.line);
        ++bank.questions;
        for (int i = 1; i < layout.questionLine; ++i)
            addLine(QString::number(bank.questions) + u'.', q.line);
        // A line left empty would end the test.
        const QString question = asLine(q.text);
        addLine(question.isEmpty() ? QStringLiteral("?") : question, q.line);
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
        for (size_t i = 0; i < order.size(); ++i) {
            QString option = optionLabel(i) + u' ' + asLine(order[i]->text);
            if (order[i]->right && !layout.answerFirst && !layout.sign.isEmpty())
                option += u' ' + layout.sign;
            addLine(option.trimmed(), q.line);
        }
    }
    bank.lines = text.toUtf8();
    return bank;
}

} // namespace brevaro

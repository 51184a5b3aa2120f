// Moodle XML: <quiz> holding <question type="...">, a multiple-choice one with its
// <questiontext> and <answer fraction="..."> elements, read through the project's bounded
// XML scanner.

#include "documents/XmlScanner.h"
#include "quizformats/QuizText.h"

namespace brevaro::quiz {

namespace {

QString fromXml(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes.data(), bytes.size());
}

// A text as its format shows it.
QString shown(const QString &text, const QString &format)
{
    // Any other format, a missing one included, is taken as plain text, so its "<" and "&" stay as
    // typed.
    return format == QLatin1String("html") || format == QLatin1String("moodle_auto_format")
               ? htmlAsText(text)
               : simplified(text);
}

} // namespace

// path holds the open elements and its size is the depth: quiz 1, question 2, questiontext or
// answer 3, their text 4. Start tags set the state for what they enclose, characters gather in
// collected, and end tags store the result. An element is popped only after its end tag is
// handled, so path.back() is then still the one being closed.
Expected<Questions> readMoodleXml(QByteArrayView bytes, const QString &file)
{
    Questions out;
    XmlScanner xml;
    xml.addData(bytes);
    xml.finish();
    std::vector<QByteArray> path; // open elements' local names
    Question question;
    QString type, textFormat, answerFormat, collected;
    double fraction = 0;
    bool inQuestion = false;
    // Lines are counted as the scanner moves on.
    qint64 line = 1;
    qsizetype counted = 0;
    // Each call counts only the line feeds since the last one, so the whole file is gone through
    // once however many questions it has. This relies on the scanner's position never moving back.
    const auto lineNow = [&] {
        const qsizetype at = qsizetype(xml.scanned());
        line += bytes.sliced(counted, at - counted).count('\n');
        counted = at;
        return line;
    };
    // The size test keeps the index from wrapping round when only the root is open.
    const auto parent = [&](const char *name) {
        return path.size() >= 2 && path[path.size() - 2] == name;
    };
    for (;;) {
        const XmlScanner::Token token = xml.next();
        if (token == XmlScanner::Token::EndDocument)
            break;
        // All the bytes were given and finish() was called, so a wish for more data means that the
        // file is cut short.
        if (token == XmlScanner::Token::Invalid || token == XmlScanner::Token::NeedData)
            return Unexpected{QStringLiteral("%1:%2: файл Moodle XML повреждён: %3.")
                                  .arg(file)
                                  .arg(xml.lineNumber())
                                  .arg(xml.errorString())};
        if (token == XmlScanner::Token::StartElement) {
            path.emplace_back(xml.name().data(), xml.name().size());
            if (path.size() == 1 && path[0] != "quiz")
                return Unexpected{QStringLiteral("%1:%2: это не банк Moodle XML: корневой "
                                                 "элемент не <quiz>.")
                                      .arg(file)
                                      .arg(lineNow())};
            if (path.size() == 2 && path[1] == "question") {
                inQuestion = true;
                // A fresh Question drops the text and choices of the one before, which may have
                // been skipped or moved from.
                question = Question();
                question.line = lineNow();
                type = fromXml(xml.attribute("type"));
            } else if (inQuestion && path.size() == 3 && path[2] == "questiontext") {
                textFormat = fromXml(xml.attribute("format"));
            } else if (inQuestion && path.size() == 3 && path[2] == "answer") {
                answerFormat = fromXml(xml.attribute("format"));
                // A missing or unreadable fraction gives 0, which makes the answer a wrong one.
                fraction = fromXml(xml.attribute("fraction")).toDouble();
            } else if (path.back() == "text") {
                // The format stands on the enclosing element, so it was read before this tag; only
                // the characters start anew here.
                collected.clear();
            }
            continue;
        }
        if (token == XmlScanner::Token::Characters) {
            // Text may come in several pieces, hence the appending. The depth leaves out an
            // answer's own feedback, whose <text> is at 5.
            if (inQuestion && path.size() == 4 && path.back() == "text")
                collected += fromXml(xml.text());
            continue;
        }
        // An end tag.
        if (inQuestion && path.size() == 4 && path.back() == "text") {
            // Other elements of a question may have a <text> at this depth too; it is collected
            // but stored nowhere.
            if (parent("questiontext"))
                question.text = shown(collected, textFormat);
            else if (parent("answer"))
                question.choices.push_back({shown(collected, answerFormat), fraction > 0});
        }
        // inQuestion is set only by a <question> at depth 2, so the element closing here is that
        // question.
        if (path.size() == 2 && inQuestion) {
            inQuestion = false;
            if (type == QLatin1String("multichoice") && !question.choices.empty())
                out.questions.push_back(std::move(question));
            else if (type != QLatin1String("category"))
                out.warnings.append(QStringLiteral("%1:%2: предупреждение: вопрос пропущен: он "
                                                   "не с выбором ответа (%3)")
                                        .arg(file)
                                        .arg(question.line)
                                        .arg(type.isEmpty() ? QStringLiteral("без типа") : type));
        }
        path.pop_back();
    }
    if (path.empty() && out.questions.empty() && out.warnings.isEmpty() &&
        bytes.trimmed().isEmpty())
        return Unexpected{QStringLiteral("%1: файл Moodle XML пуст.").arg(file)};
    return out;
}

} // namespace brevaro::quiz

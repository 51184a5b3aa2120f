/*
 * Gives a StopReason its Russian wording and works out which line of the text a stop is reported
 * at.
 */
#include "engine/ConversionError.h"

#include <algorithm>

namespace brevaro {

QString stopReasonText(StopReason reason)
{
    switch (reason) {
    case StopReason::None:
        return {};
    case StopReason::NoQuestionLine:
        return QStringLiteral("нет строки вопроса с указанным номером");
    case StopReason::NoAnswerLine:
        return QStringLiteral("нет строки ответа после строки вопроса");
    case StopReason::LetterLimitNotInteger:
        return QStringLiteral("количество букв не является целым числом");
    case StopReason::WordLimitNotInteger:
        return QStringLiteral("количество слов не является целым числом");
    }
    return {};
}

qint64 stopLine(StopReason reason, qint64 firstLine, qsizetype lineCount, int questionNumber)
{
    // With lineCount 0 the clamp's upper bound would fall below its lower one, so that case leaves
    // here.
    if (reason != StopReason::NoAnswerLine || lineCount <= 0)
        return firstLine;
    // For firstLine 10 and three lines, questionNumber 2 gives 11 and 9 is held to 12.
    return firstLine + std::clamp<qint64>(qint64(questionNumber) - 1, 0, qint64(lineCount) - 1);
}

} // namespace brevaro

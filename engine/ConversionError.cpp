#include "engine/ConversionError.h"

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

} // namespace brevaro

/*
 * Words the message for a Format outside the two templates, empty for a known one.
 */
#include "engine/ConversionSettings.h"

namespace brevaro {

QString ConversionSettings::formatProblem() const
{
    if (hasKnownFormat())
        return {};
    return QStringLiteral("неизвестный вариант шаблона Format=%1: допустимы только 0 и 1")
        .arg(Format);
}

} // namespace brevaro

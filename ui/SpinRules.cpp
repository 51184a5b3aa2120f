/*
 * Pure rules for number fields: stepping works on the value, while correction rests on the same
 * reading of the text as the value.
 */
#include "ui/SpinRules.h"

#include "common/IntegerText.h"

#include <QString>
#include <limits>

namespace brevaro {

int spinValue(QStringView text)
{
    return readIntegerText(text).value_or(0);
}

std::optional<int> steppedSpinValue(int value, int steps)
{
    // Widened to 64 bits before adding: 2147483647 + 1 is caught by the range test instead of
    // overflowing.
    const qint64 result = qint64(value) + steps;
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(result);
}

std::optional<QString> correctedSpinText(QStringView text, int minimum)
{
    if (spinValue(text) >= minimum)
        return std::nullopt;
    return QString::number(minimum);
}

} // namespace brevaro

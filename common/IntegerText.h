#pragma once

#include <QStringView>
#include <optional>

namespace brevaro {

// Reads a text as a signed 32-bit integer: optional leading spaces, an optional
// sign, then decimal digits or hexadecimal digits after "$", "x", "X", "0x" or
// "0X". The whole text must be used and the value must fit; otherwise nullopt.
std::optional<int> readIntegerText(QStringView text);

} // namespace brevaro

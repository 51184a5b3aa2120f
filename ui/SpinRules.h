#pragma once

#include <QStringView>
#include <optional>

namespace brevaro {

// Value rules of the settings dialog's spin edits, kept apart from the widgets.

// A spin edit's value: its text read as an integer; a text that is not an integer counts as 0.
int spinValue(QStringView text);

// The value an arrow gives: value + steps, or nullopt when that leaves the 32-bit range.
std::optional<int> steppedSpinValue(int value, int steps);

// Lowest value each field keeps; a value below it becomes it.
inline constexpr int LetterLimitMinimum = 1;   // b
inline constexpr int WordLimitMinimum = 3;     // s
inline constexpr int AnswerStartMinimum = 0;   // sy
inline constexpr int QuestionLineMinimum = 1;  // N
inline constexpr int QuestionStartMinimum = 1; // KV

// The corrected text of a field: nullopt when its value is not below minimum, else the minimum
// in decimal. A text that is not an integer counts as 0 and so is corrected only when 0 is below
// the minimum.
std::optional<QString> correctedSpinText(QStringView text, int minimum);

} // namespace brevaro

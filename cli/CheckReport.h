#pragma once

#include "check/TestCheck.h"
#include "engine/Conversion.h"

#include <QString>

namespace brevaro {

// A problem in the compiler form "FILE:LINE: ошибка: тест N: text", without a line end.
QString problemLine(const QString &file, const TestProblem &problem);
// A test a run left out, in the same form.
QString skippedLine(const QString &file, const SkippedTest &skipped);

} // namespace brevaro

#pragma once

#include "check/TestCheck.h"
#include "engine/Conversion.h"
#include "text/LineOrigins.h"

#include <QString>

namespace brevaro {

// A problem in the compiler form "FILE:LINE: ошибка: тест N: text", without a line end. With
// origins, the file and line are those the text's line came from.
QString problemLine(const QString &file, const TestProblem &problem,
                    const LineOrigins *origins = nullptr);
// A test a run left out, in the same form.
QString skippedLine(const QString &file, const SkippedTest &skipped,
                    const LineOrigins *origins = nullptr);

} // namespace brevaro

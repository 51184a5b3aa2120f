#include "cli/CheckReport.h"

namespace brevaro {

QString problemLine(const QString &file, const TestProblem &problem)
{
    QString line = file;
    if (problem.line > 0)
        line += QStringLiteral(":%1").arg(problem.line);
    line += QStringLiteral(": %1: ").arg(problemKindText(problem.kind));
    if (problem.test > 0)
        line += QStringLiteral("тест %1: ").arg(problem.test);
    return line + problem.text;
}

QString skippedLine(const QString &file, const SkippedTest &skipped)
{
    return problemLine(file, {TestProblem::Kind::Error, skipped.test, skipped.line,
                              stopReasonText(skipped.reason) + QStringLiteral("; тест пропущен")});
}

} // namespace brevaro

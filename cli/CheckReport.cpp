/*
 * Builds the one-line messages for check problems and skipped tests; a skipped test is recast as
 * an error so both share one layout.
 */
#include "cli/CheckReport.h"

namespace brevaro {

QString problemLine(const QString &file, const TestProblem &problem, const LineOrigins *origins)
{
    QString line = file;
    qint64 number = problem.line;
    if (origins && problem.line > 0) {
        const LineOrigins::Origin origin = origins->origin(problem.line);
        if (!origin.file.isEmpty())
            line = origin.file;
        number = origin.line;
    }
    if (number > 0)
        line += QStringLiteral(":%1").arg(number);
    line += QStringLiteral(": %1: ").arg(problemKindText(problem.kind));
    if (problem.test > 0)
        line += QStringLiteral("тест %1: ").arg(problem.test);
    return line + problem.text;
}

QString skippedLine(const QString &file, const SkippedTest &skipped, const LineOrigins *origins)
{
    return problemLine(file,
                       {TestProblem::Kind::Error, skipped.test, skipped.line,
                        stopReasonText(skipped.reason) + QStringLiteral("; тест пропущен")},
                       origins);
}

} // namespace brevaro

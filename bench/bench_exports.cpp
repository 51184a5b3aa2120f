// Times the steps of exporting one file, each the best of five runs: the run the rows come from
// (in two parts, as the command line does it) for reference, reading the tests as records whole,
// and each export of the bank's text as the command line makes it (its records read with it),
// written to the null device, so that the disk is left out.
// Usage: brevaro-bench-exports FILE [first|marked] [piece KB]

#include "engine/Conversion.h"
#include "engine/TestRecords.h"
#include "exports/Exports.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <cstdio>
#include <functional>

using namespace brevaro;

namespace {

// The best of five runs of work, in milliseconds.
double bestOfFive(const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: brevaro-bench-exports FILE [first|marked] [piece KB]\n", stderr);
        return 2;
    }
    ConversionSettings settings;
    if (argc > 2 && QByteArray(argv[2]) == "marked")
        settings.Format = ConversionSettings::AnswerMarked;
    const std::optional<TestText> loaded = mappedBank(QString::fromLocal8Bit(argv[1]));
    if (!loaded)
        return 1;
    RunOptions run;
    run.inTwoParts = true;
    const double rows = bestOfFive([&] { ConvertTests(*loaded, settings, run); });
    std::printf("%-24s %9.1f ms\n", "the run (reference)", rows);
    const double records = bestOfFive([&] { readTestRecords(*loaded, settings); });
    std::printf("%-24s %9.1f ms %6.2f\n", "records", records, records / rows);
    const qsizetype pieceBytes =
        argc > 3 ? QByteArray(argv[3]).toLongLong() * 1024 : ExportPieceBytes;
    for (const ExportFormatInfo &info : exportFormats()) {
        qsizetype size = 0;
        const double ms = bestOfFive([&] {
            const Expected<ExportedBank> made =
                saveBank(QStringLiteral("/dev/null"), info.format, *loaded, settings,
                         QStringLiteral("b"), pieceBytes);
            size = made ? made->written : -1;
        });
        std::printf("%-24s %9.1f ms %6.2f %8lld tests\n", info.option, ms, ms / rows,
                    (long long)size);
    }
    return 0;
}

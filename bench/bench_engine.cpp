// Times each step of a conversion on one file: mapping, detecting and
// checking, counting, the run with its ordering (in one part with progress,
// and in two parts), encoding the rows, a check of every test against the
// run, each as the command line does them (in two parts on a large file), and
// one update of the settings dialog's sample.
// Usage: brevaro-bench-engine FILE [first|marked]

#include "check/TestCheck.h"
#include "engine/Conversion.h"
#include "engine/SampleRows.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <cstdio>

using namespace brevaro;

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: brevaro-bench-engine FILE [first|marked]\n", stderr);
        return 2;
    }
    ConversionSettings settings;
    if (argc > 2 && QByteArray(argv[2]) == "marked")
        settings.Format = ConversionSettings::AnswerMarked;

    QElapsedTimer timer;
    auto step = [&timer](const char *name, double megabytes) {
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("%-28s %9.1f ms %9.0f MB/s\n", name, ms, megabytes / (ms / 1000.0));
        timer.restart();
    };

    timer.start();
    const QString path = QString::fromLocal8Bit(argv[1]);
    const double mb = double(QFileInfo(path).size()) / 1e6;
    const std::optional<TestText> loaded = mappedBank(path);
    if (!loaded)
        return 1;
    step("map, detect, check", mb);
    const qint64 count = CountTests(*loaded);
    step("count tests", mb);
    std::atomic<qint64> calls = 0;
    RunOptions run;
    run.progress = [&calls](qint64, qint64) { ++calls; };
    ConversionResult result = ConvertTests(*loaded, settings, run);
    step("convert and order, progress", mb);
    run = RunOptions();
    run.inTwoParts = true;
    result = ConvertTests(*loaded, settings, run);
    step("the same in two parts", mb);
    const QByteArray out = result.rows.toFileBytes();
    step("encode the rows", double(out.size()) / 1e6);
    // The check walks every test like the run and looks for more; both as the command line
    // runs them.
    result = ConversionResult();
    timer.restart();
    result = ConvertTests(*loaded, settings, inTwoParts());
    const double runMs = double(timer.nsecsElapsed()) / 1e6;
    step("run", mb);
    const CheckResult check = CheckTests(*loaded, settings);
    const double checkMs = double(timer.nsecsElapsed()) / 1e6;
    step("check every test", mb);
    std::printf("check / run: %.2f (%lld errors, %lld warnings)\n", checkMs / runMs,
                static_cast<long long>(check.errors), static_cast<long long>(check.warnings));
    // The dialog converts its first tests on every change of a field.
    constexpr int updates = 1000;
    timer.restart();
    qsizetype sampled = 0;
    for (int i = 0; i < updates; ++i)
        sampled += sampleRows(*loaded, settings, 5).rows.size();
    std::printf("settings sample, 5 tests: %.1f us an update (%lld rows)\n",
                double(timer.nsecsElapsed()) / 1e3 / updates,
                static_cast<long long>(sampled / updates));
    std::printf("%s: %s, %lld tests, %lld rows, %.1f MB in, %.1f MB out\n", argv[1],
                qPrintable(loaded->encoding().name()), static_cast<long long>(count),
                static_cast<long long>(result.rows.size()), mb, double(out.size()) / 1e6);
    return calls == count ? 0 : 1;
}

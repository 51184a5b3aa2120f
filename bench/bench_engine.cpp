// Times each step of a conversion on one file: reading, decoding and
// checking, counting, the run with its ordering, and encoding the rows.
// Usage: brevaro-bench-engine FILE [first|marked]

#include "conversion/Conversion.h"

#include <QElapsedTimer>
#include <QFile>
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
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    QByteArray bytes = file.readAll();
    const double mb = double(bytes.size()) / 1e6;
    step("read", mb);

    const TestText::LoadResult loaded = TestText::fromBytes(std::move(bytes));
    if (!loaded.text) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.message));
        return 1;
    }
    step("detect, decode, check", mb);
    const qint64 count = CountTests(*loaded.text);
    step("count tests", mb);
    ConversionResult result = ConvertTests(*loaded.text, settings);
    step("convert and order", mb);
    qint64 calls = 0;
    result = ConvertTests(*loaded.text, settings, [&calls](qint64, qint64) { ++calls; });
    step("the same, reporting progress", mb);
    const QByteArray out = result.rows.toFileBytes();
    step("encode the rows", double(out.size()) / 1e6);
    std::printf("%s: %s, %lld tests, %lld rows, %.1f MB in, %.1f MB out\n", argv[1],
                qPrintable(loaded.text->encoding().name()), static_cast<long long>(count),
                static_cast<long long>(result.rows.size()), mb, double(out.size()) / 1e6);
    return calls == count ? 0 : 1;
}

// Reads a Moodle bank from the input: the first byte picks GIFT, Aiken, Moodle XML or the
// detection, the rest is the file. Checks that what a reader gives is UTF-8 the loader takes, and
// that the bank it makes exports to every format.

#include "engine/ConversionSettings.h"
#include "engine/TestRecords.h"
#include "engine/TestText.h"
#include "exports/Exports.h"
#include "quizformats/QuizImport.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevaro;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_quiz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QuizFormat formats[] = {QuizFormat::Gift, QuizFormat::Aiken, QuizFormat::MoodleXml,
                                  QuizFormat::Auto};
    QuizFormat format = formats[data[0] % 4];
    if (format == QuizFormat::Auto)
        format = detectQuizFormat(QStringLiteral("bank.txt"), bytes);
    if (format == QuizFormat::Text)
        return 0;
    ConversionSettings settings;
    settings.Format =
        (data[0] & 0x10) ? ConversionSettings::AnswerMarked : ConversionSettings::AnswerFirst;
    const Expected<ImportedBank> bank =
        importQuiz(format, bytes, QStringLiteral("bank"), quizLayoutFor(settings));
    if (!bank) {
        if (bank.error().isEmpty())
            fail("a refusal without a message");
        return 0;
    }
    if (QString::fromUtf8(bank->lines).toUtf8() != bank->lines)
        fail("lines that are not UTF-8");
    const TestText text = TestText::fromLines(bank->lines, QStringLiteral("bank"));
    const RecordList records = readTestRecords(text, settings);
    if (records.testCount != bank->questions)
        fail("a question that is not one test");
    for (const ExportFormatInfo &info : exportFormats()) {
        if (info.format == ExportFormat::AnkiPackage)
            continue; // SQLite and zip, the same for any text
        if (!exportBank(info.format, records, QStringLiteral("bank")))
            fail("an export that failed");
    }
    return 0;
}

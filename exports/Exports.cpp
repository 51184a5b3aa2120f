#include "exports/Exports.h"

#include "common/OutputWriter.h"
#include "exports/AnkiPackage.h"
#include "exports/TextExports.h"

namespace brevaro {

const std::vector<ExportFormatInfo> &exportFormats()
{
    static const std::vector<ExportFormatInfo> formats{
        {ExportFormat::AnkiPackage, "anki", "apkg", "колода Anki (.apkg)", "Колода &Anki (.apkg)"},
        {ExportFormat::AnkiText, "anki-text", "txt", "текст для импорта в Anki (.txt)",
         "&Текст для импорта в Anki (.txt)"},
        {ExportFormat::Csv, "csv", "csv", "таблица CSV (.csv)", "Таблица &CSV (.csv)"},
        {ExportFormat::Tsv, "tsv", "tsv", "таблица TSV для Quizlet (.tsv)",
         "Таблица TS&V для Quizlet (.tsv)"},
        {ExportFormat::Gift, "gift", "gift", "Moodle GIFT (.gift)", "Moodle &GIFT (.gift)"},
        {ExportFormat::Aiken, "aiken", "txt", "Moodle Aiken (.txt)", "Moodle A&iken (.txt)"},
        {ExportFormat::MoodleXml, "moodle-xml", "xml", "Moodle XML (.xml)", "Moodle &XML (.xml)"},
    };
    return formats;
}

const ExportFormatInfo &exportFormatInfo(ExportFormat format)
{
    for (const ExportFormatInfo &info : exportFormats()) {
        if (info.format == format)
            return info;
    }
    return exportFormats().front();
}

namespace {

// A text format into the sink.
ExportedBank writeText(ExportFormat format, const RecordList &bank, const QString &bankName,
                       const ByteSink &sink, size_t blockTests)
{
    const auto made = [&]() -> textexports::TextFormat {
        switch (format) {
        case ExportFormat::AnkiText:
            return textexports::ankiText(bank, bankName);
        case ExportFormat::Csv:
            return textexports::table(bank, ',');
        case ExportFormat::Tsv:
            return textexports::table(bank, '\t');
        case ExportFormat::Gift:
            return textexports::gift(bank);
        case ExportFormat::Aiken:
            return textexports::aiken(bank);
        case ExportFormat::MoodleXml:
        case ExportFormat::AnkiPackage:
            break;
        }
        return textexports::moodleXml(bank);
    };
    return textexports::writeTests(bank, made(), sink, blockTests);
}

} // namespace

Expected<ExportedBank> exportBank(ExportFormat format, const RecordList &bank,
                                  const QString &bankName, size_t blockTests)
{
    if (format == ExportFormat::AnkiPackage)
        return anki::package(bank, bankName);
    QByteArray bytes;
    ExportedBank made = writeText(
        format, bank, bankName,
        [&bytes](QByteArrayView piece) {
            bytes += piece;
            return true;
        },
        blockTests);
    made.bytes = std::move(bytes);
    return made;
}

Expected<ExportedBank> saveBank(const QString &path, ExportFormat format, const RecordList &bank,
                                const QString &bankName, size_t blockTests)
{
    // The package is made whole first: a failure then leaves the earlier file as it was.
    if (format == ExportFormat::AnkiPackage) {
        const Expected<anki::Package> made = anki::makePackage(bank, bankName);
        if (!made)
            return Unexpected{made.error()};
        try {
            const SaveResult saved =
                writeOutput(path, [&made](const ByteSink &sink) { made->writeTo(sink); });
            if (!saved)
                return Unexpected{saved.error()};
        } catch (const anki::PackageUnreadable &failure) {
            return Unexpected{failure.message};
        }
        ExportedBank out;
        out.written = made->tests;
        return out;
    }
    ExportedBank made;
    const SaveResult saved = writeOutput(path, [&](const ByteSink &sink) {
        made = writeText(format, bank, bankName, sink, blockTests);
    });
    if (!saved)
        return Unexpected{saved.error()};
    return made;
}

} // namespace brevaro

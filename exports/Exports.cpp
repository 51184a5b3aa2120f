#include "exports/Exports.h"

#include "common/DeviceWrite.h"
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
        {ExportFormat::MoodleXml, "moodle-xml", "xml", "Moodle XML (.xml)",
         "Moodle &XML (.xml)"},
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

Expected<ExportedBank> exportBank(ExportFormat format, const RecordList &bank,
                                  const QString &bankName)
{
    switch (format) {
    case ExportFormat::AnkiPackage:
        return anki::package(bank, bankName);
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
        return textexports::moodleXml(bank);
    }
    return Unexpected{QStringLiteral("неизвестный формат")};
}

SaveResult saveExport(const QString &path, const QByteArray &bytes)
{
    return saveOutput(path, [&bytes](const ByteSink &sink) { sink(bytes); });
}

} // namespace brevaro

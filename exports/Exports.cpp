/*
 * Turns a bank, given as records or as text still to be read, into one export format, in memory or
 * at a path. The Anki package is left to the anki functions; the other formats are cut into
 * RecordBlocks and written by textexports::writeTests() in the layout textFormat() picks. Text is
 * generated while its output is being written, so its counts are known only after the last piece.
 */
#include "exports/Exports.h"

#include "common/OutputWriter.h"
#include "exports/AnkiPackage.h"
#include "exports/TextExports.h"

namespace brevaro {

const std::vector<ExportFormatInfo> &exportFormats()
{
    // Built at the first call and kept, so references to its entries stay valid. The order
    // matters: exportFormatInfo() falls back on the first.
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
    // A format missing from the table gets the Anki package's entry, since a reference must be
    // returned.
    return exportFormats().front();
}

namespace {

textexports::TextFormat textFormat(ExportFormat format, const QString &bankName)
{
    switch (format) {
    case ExportFormat::AnkiText:
        return textexports::ankiText(bankName);
    case ExportFormat::Csv:
        return textexports::table(',');
    case ExportFormat::Tsv:
        return textexports::table('\t');
    case ExportFormat::Gift:
        return textexports::gift();
    case ExportFormat::Aiken:
        return textexports::aiken();
    case ExportFormat::MoodleXml:
    // The package does not get here: exportBank() and saveBank() branch off before they ask for a
    // text format.
    case ExportFormat::AnkiPackage:
        break;
    }
    return textexports::moodleXml();
}

// The text format in memory.
ExportedBank textInMemory(ExportFormat format, const RecordBlocks &blocks, const QString &bankName)
{
    QByteArray bytes;
    ExportedBank made = textexports::writeTests(blocks, textFormat(format, bankName),
                                                [&bytes](QByteArrayView piece) {
                                                    bytes += piece;
                                                    // Tells the writer to go on; appending to memory has
                                                    // no failure to report.
                                                    return true;
                                                });
    // Put in last: writeTests() returns a whole new ExportedBank, which would replace bytes set
    // earlier.
    made.bytes = std::move(bytes);
    return made;
}

// The text format written at path.
Expected<ExportedBank> savedText(const QString &path, ExportFormat format,
                                 const RecordBlocks &blocks, const QString &bankName)
{
    // Assigned inside the callback, while the output is being written; a failed save drops it and
    // returns the error alone.
    ExportedBank made;
    const SaveResult saved = writeOutput(path, [&](const ByteSink &sink) {
        made = textexports::writeTests(blocks, textFormat(format, bankName), sink);
    });
    if (!saved)
        return Unexpected{saved.error()};
    return made;
}

// The package written at path: its collection made and deflated first, so that a failure there
// leaves the earlier file as it was; zipped as it is written.
Expected<ExportedBank> savedPackage(const QString &path, const Expected<anki::Package> &made)
{
    if (!made)
        return Unexpected{made.error()};
    // Two ways to fail: a failed write comes back in saved, while an archive that libzip cannot
    // produce is thrown through writeOutputWith() and caught here.
    try {
        const SaveResult saved =
            writeOutputWith(path, [&made](OutputWriter &out) { made->writeTo(out); });
        if (!saved)
            return Unexpected{saved.error()};
    } catch (const anki::PackageUnreadable &failure) {
        return Unexpected{failure.message};
    }
    // Holds the count alone; what reading a text found is added by the saveBank() that read it.
    ExportedBank out;
    out.written = made->tests;
    return out;
}

} // namespace

Expected<ExportedBank> exportBank(ExportFormat format, const RecordList &bank,
                                  const QString &bankName, size_t blockTests)
{
    // blockTests shapes the text formats only; the package takes no notice of it.
    if (format == ExportFormat::AnkiPackage)
        return anki::package(bank, bankName);
    return textInMemory(format, RecordBlocks(bank, blockTests), bankName);
}

Expected<ExportedBank> saveBank(const QString &path, ExportFormat format, const RecordList &bank,
                                const QString &bankName, size_t blockTests)
{
    if (format == ExportFormat::AnkiPackage)
        return savedPackage(path, anki::makePackage(bank, bankName));
    return savedText(path, format, RecordBlocks(bank, blockTests), bankName);
}

Expected<ExportedBank> exportBank(ExportFormat format, const TestText &text,
                                  const ConversionSettings &settings, const QString &bankName,
                                  qsizetype pieceBytes)
{
    // The true is quickDeflate at its default, spelled out to reach pieceBytes after it.
    if (format == ExportFormat::AnkiPackage)
        return anki::package(text, settings, bankName, true, pieceBytes);
    return textInMemory(format, RecordBlocks(text, settings, pieceBytes), bankName);
}

Expected<ExportedBank> saveBank(const QString &path, ExportFormat format, const TestText &text,
                                const ConversionSettings &settings, const QString &bankName,
                                qsizetype pieceBytes)
{
    if (format == ExportFormat::AnkiPackage) {
        ExportedBank reading;
        // makePackage() runs as an argument, so reading is filled before savedPackage() starts,
        // and is moved into the result only if the save succeeded.
        Expected<ExportedBank> made = savedPackage(
            path, anki::makePackage(text, settings, bankName, reading, true, pieceBytes));
        if (made)
            made->takeReading(std::move(reading));
        return made;
    }
    return savedText(path, format, RecordBlocks(text, settings, pieceBytes), bankName);
}

} // namespace brevaro

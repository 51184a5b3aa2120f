#pragma once

#include "common/Expected.h"
#include "common/OutputWriter.h"
#include "engine/TestRecords.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace brevaro {

// The files a bank can be exported to, for drilling (Anki, Quizlet, spreadsheets) and for
// learning systems (Moodle's formats).
enum class ExportFormat
{
    AnkiPackage, // .apkg
    AnkiText,
    Csv,
    Tsv,
    Gift,
    Aiken,
    MoodleXml
};

struct ExportFormatInfo
{
    ExportFormat format;
    const char *option;    // the command line's, without "--"
    const char *extension; // without the dot
    const char *title;     // Russian, UTF-8, for file dialogs
    const char *menu;      // the same with its menu mnemonic
};
const std::vector<ExportFormatInfo> &exportFormats();
const ExportFormatInfo &exportFormatInfo(ExportFormat format);

struct ExportedBank
{
    QByteArray bytes; // from exportBank only
    // Tests left out where the format cannot hold them, and those written with a fault.
    std::vector<RecordProblem> problems;
    qint64 written = 0; // tests in the file
    qint64 records = 0; // tests read as records
    qint64 withoutRight = 0;
    // What reading the bank's text as records found, when the export read it.
    std::vector<RecordProblem> readProblems;

    // What reading found, from another's count.
    void takeReading(ExportedBank &&reading)
    {
        records = reading.records;
        withoutRight = reading.withoutRight;
        readProblems = std::move(reading.readProblems);
    }
};

// Tests a block of a text format: blocks are made on two threads. A block of at least the
// bank's size makes the file on one thread, test after test.
constexpr size_t ExportBlockTests = 2048;
// Bytes of a bank's text read as records a piece at a time, each piece a block.
constexpr qsizetype ExportPieceBytes = 256 * 1024;

// The bank in the format, in memory; bankName names the deck and makes the cards' identities.
// The error is a Russian message.
Expected<ExportedBank> exportBank(ExportFormat format, const RecordList &bank,
                                  const QString &bankName, size_t blockTests = ExportBlockTests);

// The same written at path as every output is written: a regular file is replaced whole, a device
// or FIFO written directly. A text format goes out a block at a time as it is made.
Expected<ExportedBank> saveBank(const QString &path, ExportFormat format, const RecordList &bank,
                                const QString &bankName, size_t blockTests = ExportBlockTests);

// The same of the bank's text, read as records under the settings: a text format a piece at a
// time as the blocks are made, so that a large bank's records are never all in memory; the
// .apkg whole. The result holds what reading found (readProblems, records, withoutRight).
Expected<ExportedBank> exportBank(ExportFormat format, const TestText &text,
                                  const ConversionSettings &settings, const QString &bankName,
                                  qsizetype pieceBytes = ExportPieceBytes);
Expected<ExportedBank> saveBank(const QString &path, ExportFormat format, const TestText &text,
                                const ConversionSettings &settings, const QString &bankName,
                                qsizetype pieceBytes = ExportPieceBytes);

} // namespace brevaro

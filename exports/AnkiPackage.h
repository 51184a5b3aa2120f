#pragma once

#include "exports/AnkiCollection.h"
#include "exports/Exports.h"

#include <functional>
#include <memory>

namespace brevaro::anki {

// Thrown by Package::writeTo where libzip cannot give back the archive it made.
struct PackageUnreadable
{
    QString message;
};

struct Deflated;

// An Anki package made in memory, its collection deflated, to be zipped as it is written out.
class Package
{
public:
    qint64 tests = 0;
    // Hands the package to sink a megabyte at a time, zipped whole in memory first; stops where
    // sink fails. Throws PackageUnreadable, so that the output it goes to is given up.
    void writeTo(const ByteSink &sink) const;
    // The same into a writer: where it can write again what it wrote (a regular file), libzip
    // writes the archive straight into it, with no copy of the whole in memory. A failed write
    // is the writer's error.
    void writeTo(OutputWriter &out) const;

private:
    friend struct PackageMaker;
    std::shared_ptr<Deflated> m_deflated; // the collection deflated by ISA-L
    QByteArray m_collection;              // else whole, for libzip to deflate
};

// An Anki package: a zip holding collection.anki2 (see writeCollection(), which pagedMinimum is
// passed to) and an empty media list.
// With quickDeflate, where ISA-L is installed, the collection is deflated by it a few megabytes
// at a time as its pages are done, and never held whole; else libzip deflates it whole.
Expected<Package> makePackage(const RecordList &bank, const QString &bankName,
                              bool quickDeflate = true, size_t pagedMinimum = 2000);
// The same of the bank's text, read as records under the settings (see writeCollection);
// reading gets what reading them found.
Expected<Package> makePackage(const TestText &text, const ConversionSettings &settings,
                              const QString &bankName, ExportedBank &reading,
                              bool quickDeflate = true, qsizetype pieceBytes = ExportPieceBytes,
                              size_t pagedMinimum = 2000);
// The same, its bytes in memory.
Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               bool quickDeflate = true, size_t pagedMinimum = 2000);
Expected<ExportedBank> package(const TestText &text, const ConversionSettings &settings,
                               const QString &bankName, bool quickDeflate = true,
                               qsizetype pieceBytes = ExportPieceBytes, size_t pagedMinimum = 2000);

} // namespace brevaro::anki

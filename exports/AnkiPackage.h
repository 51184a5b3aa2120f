#pragma once

#include "exports/Exports.h"

#include <memory>

struct zip_source;

namespace brevaro::anki {

// Thrown by Package::writeTo where libzip cannot give back the archive it made.
struct PackageUnreadable
{
    QString message;
};

// An Anki package made whole in memory, to be written out.
class Package
{
public:
    qint64 tests = 0;
    // Hands the package to sink a megabyte at a time; stops where sink fails. Throws
    // PackageUnreadable, so that the output it goes to is given up.
    void writeTo(const ByteSink &sink) const;

private:
    friend Expected<Package> makePackage(const RecordList &, const QString &, bool, size_t);
    std::shared_ptr<zip_source> m_zip;
};

// An Anki package: a zip holding collection.anki2 (see collection(), which pagedMinimum is
// passed to) and an empty media list.
// With quickDeflate, where ISA-L is installed, the collection is deflated by it a few megabytes
// at a time as its pages are done, and never held whole; else libzip deflates it whole.
Expected<Package> makePackage(const RecordList &bank, const QString &bankName,
                              bool quickDeflate = true, size_t pagedMinimum = 2000);
// The same, its bytes in memory.
Expected<ExportedBank> package(const RecordList &bank, const QString &bankName,
                               bool quickDeflate = true, size_t pagedMinimum = 2000);

} // namespace brevaro::anki

// The Settings.ini store: whatever a file holds, loading it, saving the record
// and loading again gives the same record, and saving again changes nothing.

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace brevaro;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_settings: %s\n", what);
    std::abort();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every save syncs the file to disk, which on a real disk costs more than the rest of the input;
// on a memory file system the sync is free.
QString scratchTemplate()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QString base =
        QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
    return base + QStringLiteral("/fuzz_settings-XXXXXX");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("Settings.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("cannot write the input file");
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ConversionSettings loaded;
    LoadSettings(loaded, path);
    const SaveResult saved = SaveSettings(loaded, path);
    if (!saved.hasValue())
        fail(qPrintable(saved.error()));
    const QByteArray once = readAll(path);
    ConversionSettings again;
    LoadSettings(again, path);
    if (!(again == loaded))
        fail("the record changed after a save and a load");
    if (!SaveSettings(again, path).hasValue() || readAll(path) != once)
        fail("a second save changed the file");
    return 0;
}

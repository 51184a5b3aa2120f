#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"
#include "exports/Exports.h"

#include <QCommandLineParser>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace brevaro {

// The exports asked for on the command line, each a format and its path.
struct ExportJob
{
    struct Target
    {
        ExportFormat format;
        QString path;
    };
    std::vector<Target> targets;
    bool wanted() const { return !targets.empty(); }
};

void addExportOptions(QCommandLineParser &parser);
ExportJob readExportOptions(const QCommandLineParser &parser);
// The help's lines for them.
QString exportHelp();

// Writes every export of the bank; say() takes each warning and error line. Returns 0 or the
// exit code of a failure to write (4).
int runExports(const ExportJob &job, const TestText &text, const ConversionSettings &settings,
               const QString &shown, const QString &bankName,
               const std::function<void(const QString &)> &say);

} // namespace brevaro

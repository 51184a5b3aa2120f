#pragma once

#include "cli/Printing.h"
#include "print/PrintSettings.h"

#include <QString>
#include <optional>

class QCommandLineParser;

namespace brevaro {

// What brevaro-convert is asked to print: a PDF, an HTML page, and how.
struct PrintJob
{
    QString pdf;
    QString html;
    PrintSettings settings;

    bool wanted() const { return !pdf.isEmpty() || !html.isEmpty(); }
};

// Starts from the section "Print" of the --settings file, then the options; the message for
// a value that cannot be used.
std::optional<QString> readPrintOptions(const QCommandLineParser &parser, PrintJob &job);

} // namespace brevaro

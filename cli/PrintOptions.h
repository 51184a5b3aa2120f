#pragma once

#include "print/PrintSettings.h"

#include <QString>
#include <memory>
#include <optional>

class QCommandLineParser;
class QCoreApplication;

namespace brevaro {

// What brevaro-convert is asked to print: a PDF, an HTML page, and how.
struct PrintJob
{
    QString pdf;
    QString html;
    PrintSettings settings;

    bool wanted() const { return !pdf.isEmpty() || !html.isEmpty(); }
};

// The application object: fonts and painting need the Gui one when a PDF or an HTML page is
// asked for, which then runs on the offscreen platform unless another is set.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv);

void addPrintOptions(QCommandLineParser &parser);
// Starts from the section "Print" of the --settings file, then the options; the message for
// a value that cannot be used.
std::optional<QString> readPrintOptions(const QCommandLineParser &parser, PrintJob &job);

} // namespace brevaro

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

class QCommandLineParser;
class QCoreApplication;

namespace brevaro {

class RowList;

// What brevaro-convert is asked to print (a PDF, an HTML page, and how); only the print build
// knows it.
struct PrintJob;

// The part of brevaro-convert that prints. brevaro-convert-print links Printing.cpp, which
// writes PDF and HTML; brevaro-convert links NoPrinting.cpp, which stays on Qt Core and hands
// any printing over to brevaro-convert-print.

// The application object for these arguments.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv);
// Called before the arguments are parsed: the reason printing could not be handed over when
// they ask for it and this build does not print; nothing otherwise.
std::optional<QString> handOverPrinting(int argc, char **argv);

void addPrintOptions(QCommandLineParser &parser);
// What the parsed options ask to print (null for nothing), or the message for a value that
// cannot be used.
std::optional<QString> readPrintOptions(const QCommandLineParser &parser,
                                        std::shared_ptr<PrintJob> &job);
// The files the job writes.
QStringList printedFiles(const PrintJob *job);
// The same with the options that name them ("--pdf", "--html").
QList<std::pair<QString, QString>> printedOutputs(const PrintJob *job);
// Writes what the job asks for from the rows of input, made with the letter limit keyLetters
// (which the HTML page's search by question uses); the exit status, or nothing when the job
// asks for nothing.
std::optional<int> printRows(const PrintJob *job, const RowList &rows, const QString &input,
                             int keyLetters);

} // namespace brevaro

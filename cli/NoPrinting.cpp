/*
 * Fulfils the printing interface without any printing code: a command line with a print option
 * replaces the process through execPrintHelper() before it is parsed, so the functions after that
 * only answer that there is nothing to print.
 */
#include "cli/Printing.h"

#include "cli/PrintHelper.h"

#include <QCoreApplication>

namespace brevaro {

struct PrintJob
{
};

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}

std::optional<QString> handOverPrinting(int argc, char **argv)
{
    if (!usesPrintOptions(argc, argv))
        return std::nullopt;
    // Reached only when the exec failed, since a successful one never comes back.
    return QStringLiteral("PDF и HTML не записаны: %1.").arg(execPrintHelper(argv));
}

void addPrintOptions(QCommandLineParser &) {}

std::optional<QString> readPrintOptions(const QCommandLineParser &, std::shared_ptr<PrintJob> &)
{
    return std::nullopt;
}

QStringList printedFiles(const PrintJob *)
{
    return {};
}

QList<std::pair<QString, QString>> printedOutputs(const PrintJob *)
{
    return {};
}

std::optional<int> printRows(const PrintJob *, const RowList &, const QString &, int)
{
    return std::nullopt;
}

} // namespace brevaro

/*
 * Does the printing for the build that can: reads the options into a job, names the files the job
 * will write, and writes them from the finished rows. A null job stands for nothing to print, and
 * each function that takes a job pointer accepts one. The PDF is made before the HTML page, and a
 * failure to write either ends the run with its exit code.
 */
#include "cli/Printing.h"

#include "cli/PrintOptions.h"
#include "cli/Say.h"
#include "print/HtmlCrib.h"
#include "print/PdfWriter.h"
#include "print/PrintFont.h"

#include <QDir>
#include <QFileInfo>

namespace brevaro {

std::optional<QString> handOverPrinting(int, char **)
{
    return std::nullopt;
}

std::optional<QString> readPrintOptions(const QCommandLineParser &parser,
                                        std::shared_ptr<PrintJob> &job)
{
    auto read = std::make_shared<PrintJob>();
    // Calls the overload that fills a PrintJob. Reading into a fresh job leaves the caller's
    // pointer untouched on an error.
    if (std::optional<QString> error = readPrintOptions(parser, *read))
        return error;
    // "--columns 3" without --pdf or --html is still checked above, but makes no job.
    if (read->wanted())
        job = std::move(read);
    return std::nullopt;
}

QStringList printedFiles(const PrintJob *job)
{
    QStringList files;
    for (const QString *file : {job ? &job->pdf : nullptr, job ? &job->html : nullptr}) {
        if (file && !file->isEmpty())
            files.append(*file);
    }
    return files;
}

QList<std::pair<QString, QString>> printedOutputs(const PrintJob *job)
{
    QList<std::pair<QString, QString>> outputs;
    if (job && !job->pdf.isEmpty())
        outputs.append({QStringLiteral("--pdf"), job->pdf});
    if (job && !job->html.isEmpty())
        outputs.append({QStringLiteral("--html"), job->html});
    return outputs;
}

// The PDF and the HTML page, each replacing an earlier file only once whole.
std::optional<int> printRows(const PrintJob *job, const RowList &rows, const QString &input,
                             int keyLetters)
{
    // Returning nothing, not Converted, tells finishConversion() that the rows still have to go
    // out, to standard output if no -o was given.
    if (!job || !job->wanted())
        return std::nullopt;
    const QString title = input == QLatin1String("-") ? QString() : QFileInfo(input).fileName();
    if (!job->pdf.isEmpty()) {
        const ResolvedFont font = resolveFontFamily(job->settings.fontFamily);
        if (!font.notice.isEmpty())
            say(font.notice + u'.');
        const PageLayout layout =
            layoutRows(rows, MeasuredRows::measure(rows, font.family), job->settings);
        // A fitPages of 0 sets no target. With a target of 2 and a layout of 3 pages this only
        // warns, and all 3 pages are written.
        if (job->settings.fitPages > 0 && layout.pageCount() > job->settings.fitPages)
            say(QStringLiteral("строки не умещаются на %1 стр. даже шрифтом %2 пт: страниц %3.")
                    .arg(job->settings.fitPages)
                    .arg(halfPointsShown(layout.halfPoints()))
                    .arg(layout.pageCount()));
        if (const QString note = brokenWordsNote(layout); !note.isEmpty())
            say(QStringLiteral("предупреждение: %1.").arg(note));
        const SaveResult saved = writePdf(job->pdf, layout, title);
        if (!saved.hasValue()) {
            say(QStringLiteral("не удалось записать PDF-файл «%1»: %2.")
                    .arg(QDir::toNativeSeparators(job->pdf), saved.error()));
            return OutputUnwritable;
        }
    }
    if (!job->html.isEmpty()) {
        const SaveResult saved = writeHtmlCrib(job->html, rows, title, keyLetters);
        if (!saved.hasValue()) {
            say(QStringLiteral("не удалось записать HTML-файл «%1»: %2.")
                    .arg(QDir::toNativeSeparators(job->html), saved.error()));
            // A PDF written just before stays in place.
            return OutputUnwritable;
        }
    }
    return Converted;
}

} // namespace brevaro

/*
 * Carries export options from the command line to written files. The table from exportFormats()
 * drives both registering and reading the options, so their names agree. The resulting job lists
 * one target per option given, and runExports writes them in turn, sending messages through the
 * say callback and returning an exit code. The options must be added before the parser parses its
 * arguments.
 */
#include "cli/ExportOptions.h"

#include "cli/CheckReport.h"

#include <QDir>

#include <utility>

namespace brevaro {

void addExportOptions(QCommandLineParser &parser)
{
    for (const ExportFormatInfo &info : exportFormats())
        parser.addOption(
            QCommandLineOption(QLatin1String(info.option), {}, QStringLiteral("path")));
}

ExportJob readExportOptions(const QCommandLineParser &parser)
{
    ExportJob job;
    // Targets follow the table's order, not the order typed. An option given twice makes one
    // target, since value() returns the last value.
    for (const ExportFormatInfo &info : exportFormats()) {
        const QString option = QLatin1String(info.option);
        if (parser.isSet(option))
            job.targets.push_back({info.format, parser.value(option)});
    }
    return job;
}

QString exportHelp()
{
    return QStringLiteral(
        "Экспорт банка тестов (строки тогда выводятся, только если задан -o), всё в UTF-8;\n"
        "с --check и --count экспорт не записывается:\n"
        "  --anki ПУТЬ              колода Anki (.apkg): вопрос с вариантами, затем ответ;\n"
        "                           повторный экспорт обновляет карточки, а не удваивает их\n"
        "  --anki-text ПУТЬ         текст для импорта в Anki с заголовками #separator, #deck…\n"
        "  --csv ПУТЬ               таблица CSV: вопрос, варианты, ответ, сокращение\n"
        "  --tsv ПУТЬ               те же столбцы через табуляцию, для Quizlet\n"
        "  --gift ПУТЬ              вопросы Moodle в формате GIFT\n"
        "  --aiken ПУТЬ             вопросы Moodle в формате Aiken (один правильный ответ)\n"
        "  --moodle-xml ПУТЬ        вопросы Moodle XML\n");
}

int runExports(const ExportJob &job, const TestText &text, const ConversionSettings &settings,
               const QString &shown, const QString &bankName,
               const std::function<void(const QString &)> &say)
{
    const LineOrigins *origins = text.origins().get();
    // A bank read under the wrong template warns at every test: the first warnings say what is
    // wrong, a count says how often.
    constexpr qint64 Shown = 20;
    // Counted across all targets: 15 warnings from reading and 10 from the first export show 20
    // lines and a total of 25.
    qint64 warned = 0;
    const auto warn = [&](const RecordProblem &p) {
        if (++warned <= Shown)
            say(problemLine(shown, {TestProblem::Kind::Warning, p.test, p.line, p.text}, origins));
    };
    const auto summary = [&] {
        if (warned > Shown)
            say(QStringLiteral("brevaro-convert: предупреждений всего: %1, показаны первые %2.")
                    .arg(warned)
                    .arg(Shown));
    };
    // Set by the first successful export; std::exchange returns the old value, so later targets
    // skip the reading problems.
    bool readingSaid = false;
    for (const ExportJob::Target &target : job.targets) {
        const QString where = QDir::toNativeSeparators(target.path);
        // Each export reads the bank's records as it writes them.
        const Expected<ExportedBank> made =
            saveBank(target.path, target.format, text, settings, bankName);
        // A failure ends the whole job: later targets are not tried, and files from earlier ones
        // are not removed here. The summary is called here too, because this return bypasses the
        // one after the loop.
        if (!made) {
            summary();
            say(QStringLiteral("brevaro-convert: не удалось записать файл «%1»: %2.")
                    .arg(where, made.error()));
            return 4;
        }
        // What reading found is the same for every export: said once.
        if (!std::exchange(readingSaid, true)) {
            for (const RecordProblem &problem : made->readProblems)
                warn(problem);
        }
        // Unlike the reading problems, these are reported for every target, and they draw on the
        // same limit.
        for (const RecordProblem &problem : made->problems)
            warn(problem);
    }
    summary();
    return 0;
}

} // namespace brevaro

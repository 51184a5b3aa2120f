/*
 * Creates the application object a printing run needs, registers the print options and turns the
 * parsed ones into a PrintJob. The checks run one after another and the first unusable value
 * returns its message, with the job partly filled by then, so the caller should drop it. The
 * option "settings" is read here but registered with the main parser, which must have been done
 * before.
 */
#include "cli/PrintOptions.h"

#include "cli/PrintHelper.h"
#include "common/IntegerText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cmath>

namespace brevaro {

namespace {

std::optional<double> readDecimal(QString text)
{
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString option(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Fonts and painting need the Gui application when a PDF or an HTML page is asked for, which then
// runs on the offscreen platform unless another is set.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    if (!asksForPrintedOutput(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Outside a desktop session the platform's start notes that it has no runtime folder,
    // which means nothing to someone writing a PDF.
    static QtMessageHandler previous = nullptr;
    // The handler must be a plain function pointer, so the lambda can capture nothing and reaches
    // the earlier handler through the static variable.
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
                previous(type, context, message);
        });
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    // Only the creation of the application is filtered; later messages go straight to the earlier
    // handler again.
    qInstallMessageHandler(previous);
    return app;
}

void addPrintOptions(QCommandLineParser &parser)
{
    // The third argument, the name of the value, is what makes Qt expect a value; the options
    // built without it are plain switches.
    const auto valued = [](const char *name) {
        return QCommandLineOption(option(name), {}, QStringLiteral("value"));
    };
    parser.addOptions(
        {valued("pdf"), valued("html"), valued("paper"), QCommandLineOption(option("landscape")),
         QCommandLineOption(option("portrait")), valued("columns"), valued("font"),
         valued("font-size"), valued("fit-pages"), valued("margins"), valued("line-spacing"),
         QCommandLineOption(option("rules")), QCommandLineOption(option("no-rules")),
         QCommandLineOption(option("zebra")), QCommandLineOption(option("no-header"))});
}

std::optional<QString> readPrintOptions(const QCommandLineParser &parser, PrintJob &job)
{
    PrintSettings &s = job.settings;
    // Has to come before every option below, or the file's values would overwrite the ones typed.
    if (parser.isSet(option("settings")))
        LoadPrintSettings(s, parser.value(option("settings")));
    job.pdf = parser.value(option("pdf"));
    job.html = parser.value(option("html"));
    for (const char *name : {"pdf", "html"}) {
        // An absent option gives an empty string as well and just means no such output; isSet()
        // tells that from a path left empty by mistake.
        if (parser.isSet(option(name)) && parser.value(option(name)).isEmpty())
            return QStringLiteral("у параметра --%1 пустой путь: укажите файл.").arg(option(name));
        // "-" would be a file of that name: a PDF or a page is no text for a terminal or a pipe.
        if (parser.value(option(name)) == QLatin1String("-"))
            return QStringLiteral("--%1 не пишет в стандартный вывод: укажите файл.")
                .arg(option(name));
    }
    const auto value = [&parser](const char *name) { return parser.value(option(name)); };

    if (parser.isSet(option("paper"))) {
        const std::optional<PrintSettings::Paper> paper = paperFromName(value("paper"));
        if (!paper)
            return QStringLiteral("неизвестный размер бумаги «%1»: допустимы %2.")
                .arg(value("paper"), paperNames().join(QLatin1String(", ")));
        s.paper = *paper;
    }
    if (parser.isSet(option("landscape")) && parser.isSet(option("portrait")))
        return QStringLiteral("укажите либо --landscape, либо --portrait.");
    if (parser.isSet(option("landscape")))
        s.landscape = true;
    // Stores false outright, so that the switch can undo a landscape page from the settings file.
    // --no-rules does the same for the lines between columns.
    if (parser.isSet(option("portrait")))
        s.landscape = false;

    // Each row ties an option to the field it fills and to its bounds, both inclusive. The
    // reference member writes through to the job's settings although the table is const. As the
    // minimum for fit-pages is 1, "--fit-pages 0" is refused; the value 0 can come from the font
    // size step below.
    const struct
    {
        const char *name;
        int &field;
        int min, max;
    } integers[] = {
        {"columns", s.columns, PrintSettings::MinColumns, PrintSettings::MaxColumns},
        {"fit-pages", s.fitPages, 1, PrintSettings::MaxFitPages},
    };
    for (const auto &n : integers) {
        if (!parser.isSet(option(n.name)))
            continue;
        const std::optional<int> number = readIntegerText(value(n.name));
        if (!number || *number < n.min || *number > n.max)
            return QStringLiteral("значение параметра --%1 «%2» должно быть целым числом от %3 "
                                  "до %4.")
                .arg(option(n.name), value(n.name))
                .arg(n.min)
                .arg(n.max);
        n.field = *number;
    }
    if (parser.isSet(option("font-size"))) {
        const std::optional<int> half = halfPointsFromText(value("font-size"));
        if (!half)
            return QStringLiteral("размер шрифта «%1»: нужно число пунктов от %2 до %3 с шагом "
                                  "0,5.")
                .arg(value("font-size"), halfPointsShown(PrintSettings::MinHalfPoints),
                     halfPointsShown(PrintSettings::MaxHalfPoints));
        // Suppose the settings file asks for 2 pages: --font-size alone sets that back to 0, while
        // --font-size with --fit-pages 2 keeps both values, the page count having been stored by
        // the loop above.
        s.halfPoints = *half;
        // A size given on the command line is the size to print at.
        if (!parser.isSet(option("fit-pages")))
            s.fitPages = 0;
    }
    // Works like the table of integers, through readDecimal(): "--margins 12,5" stores 12.5 if the
    // bounds allow it. Text that is no number and a number out of range get the same message.
    const struct
    {
        const char *name;
        double &field;
        double min, max;
    } decimals[] = {
        {"margins", s.marginMm, PrintSettings::MinMarginMm, PrintSettings::MaxMarginMm},
        {"line-spacing", s.lineSpacing, PrintSettings::MinLineSpacing,
         PrintSettings::MaxLineSpacing},
    };
    for (const auto &d : decimals) {
        if (!parser.isSet(option(d.name)))
            continue;
        const std::optional<double> number = readDecimal(value(d.name));
        if (!number || *number < d.min || *number > d.max)
            return QStringLiteral("значение параметра --%1 «%2» должно быть числом от %3 до %4.")
                .arg(option(d.name), value(d.name), decimalShown(d.min), decimalShown(d.max));
        d.field = *number;
    }
    if (parser.isSet(option("rules")) && parser.isSet(option("no-rules")))
        return QStringLiteral("укажите либо --rules, либо --no-rules.");
    if (parser.isSet(option("rules")))
        s.columnRules = true;
    if (parser.isSet(option("no-rules")))
        s.columnRules = false;
    if (parser.isSet(option("zebra")))
        s.zebra = true;
    if (parser.isSet(option("no-header")))
        s.header = false;
    // Only trimmed here. printRows() resolves the family when it makes a PDF and passes on any
    // notice about it.
    if (parser.isSet(option("font")))
        s.fontFamily = value("font").trimmed();
    return std::nullopt;
}

} // namespace brevaro

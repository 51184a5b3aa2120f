// brevaro-convert: converts a test file into its sorted crib list from the
// command line, with the same engine and settings as the window.

#include "cli/CheckReport.h"
#include "cli/ExportOptions.h"
#include "cli/PageOptions.h"
#include "common/IntegerText.h"
#include "common/MappingGuard.h"
#include "common/OutputWriter.h"
#include "common/SystemErrors.h"
#include "engine/Conversion.h"
#include "engine/SeveralBanks.h"
#include "engine/TestRecords.h"
#include "engine/WindowedRun.h"
#include "settings/SettingsFile.h"
// Linked twice: brevaro-convert on Qt Core, and brevaro-convert-print with the printing part,
// to which the first hands any printing (cli/Printing.h).
#include "cli/Printing.h"
#include "cli/Say.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <new>

#ifdef Q_OS_UNIX
#include <cerrno>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <csignal>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>
#endif

using namespace brevaro;

namespace {

// The help, with the start value of every option.
QString helpText()
{
    // A default-made object supplies the start values shown, so a changed default reaches the help
    // by itself. The defaults of the print options are typed into the text below and have to be
    // kept in step by hand.
    const ConversionSettings d;
    // arg() fills the lowest-numbered marker left, so the calls at the end must keep the order of
    // the markers: the first fills %1 to %4 together, the next four the numbers %5 to %8, then
    // come the page options (%9) and the exports (%10). An inserted text must hold no marker like
    // %1 itself, or the next call would fill that one. An answer copied from character 4 loses its
    // first 3, hence SY - 1.
    return QStringLiteral(
               "Использование: brevaro-convert [параметры] ФАЙЛ...\n"
               "Преобразует файл тестов в отсортированный список строк «СОКРАЩЕНИЕ=ответ».\n"
               "ФАЙЛ «-» — стандартный ввод. Несколько файлов составляют один банк в том\n"
               "порядке, в каком указаны; тест, повторяющий тест из другого файла (тот же\n"
               "вопрос без номера и тот же правильный ответ), остаётся один раз — первым.\n"
               "\n"
               "  -o, --output ПУТЬ        записать строки в файл ПУТЬ (по умолчанию — в "
               "стандартный вывод)\n"
               "  --template first|marked  шаблон ответа: first (0) — правильный ответ первый,\n"
               "                           marked (1) — правильный ответ выделен знаком\n"
               "                           (по умолчанию %1)\n"
               "  --letters ТЕКСТ          количество букв сокращения, KB (по умолчанию %2)\n"
               "  --words ТЕКСТ            количество слов ответа, KS (по умолчанию %3)\n"
               "  --sign ТЕКСТ             знак правильного ответа, Znak (по умолчанию «%4»)\n"
               "  --question-start N       копировать вопрос начиная с символа N, KV (по "
               "умолчанию %5)\n"
               "  --answer-start N         копировать ответ начиная с символа N, SY (по "
               "умолчанию %6:\n"
               "                           первые %7 знака, например «а) », отбрасываются)\n"
               "  --question-line N        № строки вопроса в тесте, Number (по умолчанию %8)\n"
               "  --encoding ИМЯ           кодировка файла: auto (по умолчанию) или имя,\n"
               "                           например windows-1251, KOI8-R, IBM866, UTF-8, UTF-16\n"
               "  --output-encoding ИМЯ    кодировка строк: input (по умолчанию — как у файла;\n"
               "                           в терминал — кодировка терминала) или имя\n"
               "  --settings ПУТЬ          начать с настроек из файла Settings.ini по пути ПУТЬ;\n"
               "                           параметры командной строки важнее его значений\n"
               "  --marked-by bold|underline|highlight|color\n"
               "                           в документе .docx или .odt правильный ответ выделен\n"
               "                           полужирным, подчёркиванием, цветом фона или цветом\n"
               "                           текста: к такой строке добавляется знак (--sign)\n"
               "  --input-format text|gift|aiken|moodle-xml\n"
               "                           формат файла: банк Moodle GIFT (.gift), Aiken или\n"
               "                           Moodle XML (по умолчанию — по имени и содержимому);\n"
               "                           вопросы с выбором ответа становятся тестами\n"
               "%9"
               "  --count                  вывести число тестов в файле и завершить работу\n"
               "  --check                  проверить все тесты и вывести в стандартный вывод\n"
               "                           каждую ошибку и предупреждение со строкой файла\n"
               "                           («ФАЙЛ:СТРОКА: ошибка: …»), затем итог; код 1, если\n"
               "                           есть ошибки, иначе 0\n"
               "  --skip-faulty            пропускать ошибочные тесты, а не останавливаться\n"
               "                           на первом: они перечисляются как ошибки\n"
               "  -h, --help               эта справка\n"
               "  -v, --version            версия программы\n"
               "\n"
               "Шпаргалка для печати (строки тогда выводятся, только если задан -o; «-o -» — в\n"
               "стандартный вывод):\n"
               "  --pdf ПУТЬ               записать страницы шпаргалки в PDF-файл ПУТЬ\n"
               "  --html ПУТЬ              записать шпаргалку одной HTML-страницей с поиском\n"
               "  --paper A4|A5|A3|Letter  размер бумаги (по умолчанию A4)\n"
               "  --landscape, --portrait  альбомная или книжная ориентация\n"
               "  --columns N              число колонок, от 1 до 10 (по умолчанию 4)\n"
               "  --font ИМЯ               шрифт (по умолчанию PT Sans Narrow)\n"
               "  --font-size ПТ           размер шрифта в пунктах, от 3 до 36 с шагом 0,5\n"
               "                           (по умолчанию 6)\n"
               "  --fit-pages N            наибольший размер шрифта, при котором строки\n"
               "                           умещаются на N страницах\n"
               "  --margins ММ             поля страницы в миллиметрах (по умолчанию 10)\n"
               "  --line-spacing X         межстрочный интервал, от 0,8 до 2 (по умолчанию 1)\n"
               "  --rules, --no-rules      линии между колонками (по умолчанию есть)\n"
               "  --zebra                  чередовать фон строк\n"
               "  --no-header              без заголовка с именем файла и номерами страниц\n"
               "Параметры печати берутся и из раздела [Print] файла --settings.\n"
               "\n%10\n"
               "Коды завершения: 0 — строки записаны; 1 — преобразование остановлено на "
               "ошибочном\n"
               "тесте, ничего не записано; 2 — ошибка в параметрах; 3 — файл тестов не прочитан;\n"
               "4 — не удалось записать результат (строки, PDF или HTML).\n")
        .arg(d.Format == ConversionSettings::AnswerFirst ? QStringLiteral("first")
                                                         : QStringLiteral("marked"),
             d.KB, d.KS, d.Znak)
        .arg(d.KV)
        .arg(d.SY)
        .arg(d.SY - 1)
        .arg(d.Number)
        .arg(pageOptionsHelp())
        .arg(exportHelp());
}

// What the command line asks for. parse() fills it step by step and may stop halfway with an exit
// code, so it is complete only when parse() returned nothing. The functions that run the
// conversion take it as const.
struct Options
{
    ConversionSettings settings;
    QString input;      // the first file
    QStringList inputs; // all of them, one bank
    // Empty when -o was not given; parse() refuses an -o with an empty path, so the two cannot be
    // confused. The rows then go to standard output, unless a print or an export was asked for.
    QString output;
    // Holds "auto" when the option is absent, from the default value the option is declared with.
    QString encoding;
    QString outputEncoding; // empty: as the input, or the terminal's
    MarkedBy markedBy = MarkedBy::None;
    QuizFormat inputFormat = QuizFormat::Auto;
    bool count = false;
    bool check = false;
    bool skipFaulty = false;
    // Emptied by parse() under --check and --count, which write no exports.
    ExportJob exports;
    PageOptions pages;
    std::shared_ptr<PrintJob> print; // null when nothing is to be printed
};

QString unknownEncodingMessage(const QString &name)
{
    return QStringLiteral("неизвестная кодировка «%1». Распространённые: %2.")
        .arg(name, TextEncoding::commonNames().join(QStringLiteral(", ")));
}

// The parser's error in our own words where we know it, else Qt's (translated).
QString parserError(const QStringList &arguments, const QCommandLineParser &parser)
{
    const QString &last = arguments.constLast();
    // A value can only be missing at the very end, because an option further left takes the
    // argument after it as its value. A trailing "-o" is reported here; a lone "-" is standard
    // input and no option, hence the size test.
    if (last.startsWith(u'-') && last.size() > 1 && !last.contains(u'='))
        return QStringLiteral("у параметра «%1» нет значения.").arg(last);
    if (const qsizetype eq = last.indexOf(u'='); last.startsWith(u'-') && eq > 0)
        return QStringLiteral("параметр «%1» не принимает значения.").arg(last.first(eq));
    return parser.errorText();
}

// An option's name as it was typed, with its dashes ("-x", "--xyz").
QString asTyped(const QStringList &arguments, const QString &name)
{
    // Qt reports the bare name, and as words after one dash are long options here, "-xyz" and
    // "--xyz" both arrive as "xyz". The arguments are searched for the spelling used, up to "--",
    // after which they are file names. If neither spelling is found, one letter gets one dash and
    // a longer name two.
    for (const QString &a : arguments.sliced(1)) {
        if (a == QLatin1String("--"))
            break;
        for (const QString &dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
            if (a == dashes + name || a.startsWith(dashes + name + u'='))
                return dashes + name;
        }
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Whether two output paths name one file: the same path, or links to one existing file.
bool sameOutput(const QString &a, const QString &b)
{
    // An empty path is an output not asked for and "-" is standard output; neither is a file that
    // another output could overwrite.
    if (a.isEmpty() || b.isEmpty() || a == QLatin1String("-") || b == QLatin1String("-"))
        return false;
    const QFileInfo x(a), y(b);
    // Comparing absolute paths also works for files that do not exist yet. canonicalFilePath() is
    // empty for those, so without the exists() tests two different new files would count as one.
    return x.absoluteFilePath() == y.absoluteFilePath() ||
           (x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath());
}

// Whether the output would replace the input: the same regular file, through links, hard links
// or standard input.
bool replacesInput(const QString &output, const QString &input)
{
    if (output.isEmpty() || output == QLatin1String("-"))
        return false;
    if (input == QLatin1String("-")) {
        const std::optional<FileIdentity> in = regularFileIdentityOf(STDIN_FILENO);
        // Testing "in" first matters: two empty optionals compare equal, so an input without an
        // identity would otherwise match an output file that has none either.
        return in && in == regularFileIdentity(output);
    }
    return isSameFile(output, input);
}

// Parses the command line into options; returns an exit code when it should
// stop here (help, version, usage error).
std::optional<int> parse(const QStringList &arguments, Options &options)
{
    QCommandLineParser parser;
    // Makes "-count" mean --count instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("path"));
    const QCommandLineOption templ(QStringLiteral("template"), {}, QStringLiteral("t"));
    const QCommandLineOption letters(QStringLiteral("letters"), {}, QStringLiteral("text"));
    const QCommandLineOption words(QStringLiteral("words"), {}, QStringLiteral("text"));
    const QCommandLineOption sign(QStringLiteral("sign"), {}, QStringLiteral("text"));
    const QCommandLineOption questionStart(QStringLiteral("question-start"), {},
                                           QStringLiteral("n"));
    const QCommandLineOption answerStart(QStringLiteral("answer-start"), {}, QStringLiteral("n"));
    const QCommandLineOption questionLine(QStringLiteral("question-line"), {}, QStringLiteral("n"));
    // With "auto" as its default, the value can be checked below without asking whether the option
    // was given.
    const QCommandLineOption encoding(QStringLiteral("encoding"), {}, QStringLiteral("name"),
                                      QStringLiteral("auto"));
    const QCommandLineOption outputEncoding(QStringLiteral("output-encoding"), {},
                                            QStringLiteral("name"));
    const QCommandLineOption settingsFile(QStringLiteral("settings"), {}, QStringLiteral("path"));
    const QCommandLineOption count(QStringLiteral("count"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption skipFaulty(QStringLiteral("skip-faulty"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({output, templ, letters, words, sign, questionStart, answerStart,
                       questionLine, encoding, outputEncoding, settingsFile, count, help, version});
    parser.addOptions({check, skipFaulty});
    const QCommandLineOption markedBy(QStringLiteral("marked-by"), {}, QStringLiteral("kind"));
    parser.addOption(markedBy);
    const QCommandLineOption inputFormat(QStringLiteral("input-format"), {},
                                         QStringLiteral("format"));
    parser.addOption(inputFormat);
    addPageOptions(parser);
    parser.addPositionalArgument(QStringLiteral("file"), {});
    addExportOptions(parser);
    addPrintOptions(parser);

    // parse() hands errors back, so that the program can word them and choose its exit code;
    // process() would print Qt's text and end the program itself.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        say(unknown.isEmpty()
                ? QStringLiteral("ошибка в параметрах: %1 Справка: brevaro-convert --help")
                      .arg(parserError(arguments, parser))
                : QStringLiteral("неизвестный параметр «%1». Справка: brevaro-convert --help")
                      .arg(asTyped(arguments, unknown.constFirst())));
        return UsageError;
    }
    // Comes before any value or file is checked, so --help works without a file and beside a bad
    // value. If --version is given too, the help wins.
    if (parser.isSet(help)) {
        const QByteArray text = helpText().toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        // Standard output is buffered, so a full disk may show only at the flush, while ferror()
        // remembers a write that had already failed. Both have to be fine for exit code 0.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return Converted;
        say(QStringLiteral("не удалось записать справку в стандартный вывод."));
        return OutputUnwritable;
    }
    if (parser.isSet(version)) {
        std::printf("brevaro-convert %s\n", BREVARO_VERSION);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return Converted;
        say(QStringLiteral("не удалось записать версию в стандартный вывод."));
        return OutputUnwritable;
    }

    ConversionSettings &s = options.settings;
    // The file is loaded before the options below are applied, so that a typed value replaces the
    // one from the file. A folder or a missing file is turned away before loading.
    if (parser.isSet(settingsFile)) {
        const QString path = parser.value(settingsFile);
        const QString shown = QDir::toNativeSeparators(path);
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
            say(QStringLiteral("файл настроек «%1» не найден или не читается.").arg(shown));
            return UsageError;
        }
        if (const Expected<void> loaded = LoadSettings(s, path); !loaded) {
            say(loaded.error());
            return UsageError;
        }
        // With --template on the command line the file's own format is replaced a few lines below,
        // so an unknown one there does no harm and is let through.
        if (!parser.isSet(templ) && !s.hasKnownFormat()) {
            say(QStringLiteral("файл настроек «%1»: %2.").arg(shown, s.formatProblem()));
            return UsageError;
        }
    }
    if (parser.isSet(templ)) {
        const QString t = parser.value(templ);
        if (t == QLatin1String("first") || t == QLatin1String("0")) {
            s.Format = ConversionSettings::AnswerFirst;
        } else if (t == QLatin1String("marked") || t == QLatin1String("1")) {
            s.Format = ConversionSettings::AnswerMarked;
        } else {
            say(QStringLiteral("неизвестный шаблон «%1»: допустимы first, marked, 0 и 1.").arg(t));
            return UsageError;
        }
    }
    // Both limits are kept as text. Whether they are whole numbers is checked further down, and
    // only for a run that converts or exports.
    if (parser.isSet(letters))
        s.KB = parser.value(letters);
    if (parser.isSet(words))
        s.KS = parser.value(words);
    if (parser.isSet(sign))
        s.Znak = parser.value(sign);
    // Ties each option to the setting it fills; the references write straight into
    // options.settings. Only the form of the number is checked here, not its range.
    const struct
    {
        const QCommandLineOption &option;
        int &field;
    } numbers[] = {{questionStart, s.KV}, {answerStart, s.SY}, {questionLine, s.Number}};
    for (const auto &n : numbers) {
        if (!parser.isSet(n.option))
            continue;
        const QString text = parser.value(n.option);
        const std::optional<int> value = readIntegerText(text);
        if (!value) {
            say(QStringLiteral("значение параметра --%1 «%2» не является целым числом.")
                    .arg(n.option.names().constLast(), text));
            return UsageError;
        }
        n.field = *value;
    }
    options.encoding = parser.value(encoding);
    // "auto" counts in any letter case and is not looked up as the name of an encoding.
    if (options.encoding.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0 &&
        !TextEncoding::fromName(options.encoding)) {
        say(unknownEncodingMessage(options.encoding));
        return UsageError;
    }
    if (parser.isSet(outputEncoding)) {
        options.outputEncoding = parser.value(outputEncoding);
        // Stored in one spelling, whatever was typed, because outputEncoding() compares it with
        // "input" exactly: "INPUT" would otherwise be taken there for the name of an encoding.
        if (options.outputEncoding.compare(QLatin1String("input"), Qt::CaseInsensitive) == 0) {
            options.outputEncoding = QStringLiteral("input");
        } else if (!TextEncoding::fromName(options.outputEncoding)) {
            say(unknownEncodingMessage(options.outputEncoding));
            return UsageError;
        }
    }
    if (parser.isSet(markedBy)) {
        const std::optional<MarkedBy> marking = markedByFromName(parser.value(markedBy));
        if (!marking) {
            say(QStringLiteral("неизвестное выделение «%1»: допустимы bold, underline, highlight, "
                               "color и none.")
                    .arg(parser.value(markedBy)));
            return UsageError;
        }
        options.markedBy = *marking;
    }
    if (parser.isSet(inputFormat)) {
        const std::optional<QuizFormat> format = quizFormatFromName(parser.value(inputFormat));
        if (!format) {
            say(QStringLiteral("неизвестный формат «%1»: допустимы text, gift, aiken, moodle-xml "
                               "и auto.")
                    .arg(parser.value(inputFormat)));
            return UsageError;
        }
        options.inputFormat = *format;
    }
    if (const std::optional<QString> error = readPageOptions(parser, options.pages)) {
        say(*error);
        return UsageError;
    }
    if (const std::optional<QString> error = readPrintOptions(parser, options.print)) {
        say(*error);
        return UsageError;
    }
    options.count = parser.isSet(count);
    options.check = parser.isSet(check);
    options.skipFaulty = parser.isSet(skipFaulty);
    options.output = parser.value(output);
    options.exports = readExportOptions(parser);
    // Without -o the path is empty too, which is the normal case; only an -o given with nothing in
    // it is a mistake.
    if (parser.isSet(output) && options.output.isEmpty()) {
        say(QStringLiteral("у параметра -o пустой путь: укажите файл или «-» для стандартного "
                           "вывода."));
        return UsageError;
    }

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        say(QStringLiteral("не указан файл с тестами. Справка: brevaro-convert --help"));
        return UsageError;
    }
    // Standard input can be read through once; a second "-" would find it at its end.
    if (files.count(QStringLiteral("-")) > 1) {
        say(QStringLiteral("стандартный ввод «-» можно указать только один раз."));
        return UsageError;
    }
    options.input = files.constFirst();
    options.inputs = files;
    // Just a warning, and the run goes on. The path is still compared with the inputs and the
    // other outputs below, so an -o that names the bank itself is refused even here.
    if ((options.check || options.count) && parser.isSet(output))
        say(QStringLiteral("предупреждение: с %1 -o не действует: %2 выводится в стандартный "
                           "вывод.")
                .arg(options.check ? QStringLiteral("--check") : QStringLiteral("--count"),
                     options.check ? QStringLiteral("итог проверки")
                                   : QStringLiteral("число тестов")));
    // As -o and --pdf are: what --check and --count print is all they give.
    if ((options.check || options.count) && options.exports.wanted()) {
        QStringList named;
        for (const ExportJob::Target &target : options.exports.targets)
            named.append(QStringLiteral("--") +
                         QLatin1String(exportFormatInfo(target.format).option));
        say(QStringLiteral("предупреждение: с %1 экспорт не записывается: %2 не %3.")
                .arg(options.check ? QStringLiteral("--check") : QStringLiteral("--count"),
                     named.join(QStringLiteral(", ")),
                     named.size() == 1 ? QStringLiteral("действует")
                                       : QStringLiteral("действуют")));
        // From here on wanted() is false, so the checks below do not refuse the run over files
        // that will not be written, and main() and loadAndConvert() see no exports.
        options.exports.targets.clear();
    }
    // A limit that is no number would fail every test that uses it: a run, skipping faulty
    // tests or not, would write nothing useful.
    if (!options.check && !options.count) {
        // The message names both the option and the settings key, as the bad value may have come
        // from either. "--letters 5x" ends here with exit code 2, before the bank is opened for
        // reading.
        const struct
        {
            const QString &value;
            const char *what;
            const char *option;
            const char *key;
        } limits[] = {{s.KB, "букв", "--letters", "KB"}, {s.KS, "слов", "--words", "KS"}};
        for (const auto &limit : limits) {
            if (!readIntegerText(limit.value)) {
                say(QStringLiteral("количество %1 «%2» (%3, %4) не является целым числом: "
                                   "преобразование не начато, ничего не записано.")
                        .arg(QString::fromUtf8(limit.what), limit.value,
                             QLatin1String(limit.option), QLatin1String(limit.key)));
                return UsageError;
            }
        }
    }
    // Each file of the bank is compared, since -o may name one that is not the first.
    for (const QString &input : files) {
        if (replacesInput(options.output, input)) {
            say(replacesInputReason(options.output) +
                QStringLiteral(". Укажите другой путь в -o."));
            return UsageError;
        }
    }
    // Pairs each path with the option that gave it, so the message can name both sides of a clash.
    // Without -o the first path is empty, which sameOutput() never takes for a match.
    QList<std::pair<QString, QString>> outputs{{QStringLiteral("-o"), options.output}};
    outputs += printedOutputs(options.print.get());
    for (const ExportJob::Target &target : options.exports.targets)
        outputs.append(
            {QStringLiteral("--") + QLatin1String(exportFormatInfo(target.format).option),
             target.path});
    // Compares each pair once: with three outputs these are 0 and 1, 0 and 2, 1 and 2.
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        for (qsizetype j = i + 1; j < outputs.size(); ++j) {
            if (sameOutput(outputs[i].second, outputs[j].second)) {
                say(QStringLiteral("%1 и %2 называют один файл «%3»: один вывод заменил бы "
                                   "другой. Укажите разные пути.")
                        .arg(outputs[i].first, outputs[j].first,
                             QDir::toNativeSeparators(outputs[i].second)));
                return UsageError;
            }
        }
    }
    // The job itself is left in place: under --check and --count loadAndConvert() ends the run
    // before anything is printed.
    if ((options.check || options.count) && options.print)
        say(QStringLiteral("предупреждение: с %1 PDF и HTML не записываются: --pdf и --html не "
                           "действуют.")
                .arg(options.check ? QStringLiteral("--check") : QStringLiteral("--count")));
    // Every other output against every input, standard input by what it is.
    QStringList written = printedFiles(options.print.get());
    for (const ExportJob::Target &target : options.exports.targets)
        written.append(target.path);
    // Empty without --save-text, and replacesInput() answers false for an empty path.
    written.append(options.pages.saveText);
    for (const QString &path : written) {
        for (const QString &input : files) {
            if (replacesInput(path, input)) {
                say(QStringLiteral("файл «%1» — это сам файл с тестами: он был бы заменён.")
                        .arg(QDir::toNativeSeparators(path)));
                return UsageError;
            }
        }
    }
    // "bank.txt >> bank.txt": the shell opened the bank for what goes to standard output.
    const bool toStandardOutput =
        options.check || options.count ||
        (options.output.isEmpty() && !options.print && !options.exports.wanted());
    // Goes on only when standard output has a file identity and the run writes its result there.
    // As "out" is set inside, an input without an identity cannot compare equal to it.
    if (const std::optional<FileIdentity> out = regularFileIdentityOf(STDOUT_FILENO);
        out && toStandardOutput) {
        for (const QString &input : files) {
            const std::optional<FileIdentity> in = input == QLatin1String("-")
                                                       ? regularFileIdentityOf(STDIN_FILENO)
                                                       : regularFileIdentity(input);
            if (in == out) {
                say(QStringLiteral("стандартный вывод направлен в сам файл с тестами «%1»: тесты "
                                   "были бы испорчены. Направьте вывод в другой файл или "
                                   "укажите -o.")
                        .arg(input == QLatin1String("-") ? QStringLiteral("стандартный ввод")
                                                         : QDir::toNativeSeparators(input)));
                return UsageError;
            }
        }
    }
    return std::nullopt;
}

// The input file as it was when the run began: a file that changed meanwhile (or shrank under
// its mapping) gave a mix of old and new bytes, or zeros, and its rows are not written.
class InputWatch
{
public:
    // Has to run before the first read, because changed() compares with the size and time taken
    // here. For standard input, or anything that is not a regular file, s_path stays empty and
    // only the mapping guard is asked later.
    static void start(const QString &input, const QString &shown)
    {
        // A FIFO's time changes as it is written; only a file stays as it is.
        if (input == QLatin1String("-") || !QFileInfo(input).isFile())
            return;
        MappingGuard::exitOnChange(changedMessage(shown).toLocal8Bit(), InputUnreadable);
        s_path = input;
        s_before = state(input);
    }
    static QString changedMessage(const QString &shown)
    {
        return QStringLiteral("brevaro-convert: файл «%1» изменился во время чтения: ничего не "
                              "записано.\n")
            .arg(shown);
    }
    static bool changed()
    {
        // Either sign is enough: the guard saw a change, or the size or time differs from the
        // start. The file is looked at again on each call, so a later call can find a change that
        // an earlier one could not.
        return MappingGuard::anyChanged() || (!s_path.isEmpty() && state(s_path) != s_before);
    }

private:
    // Size in bytes and time of last change in milliseconds. A new QFileInfo is made each time
    // because the class caches what it has read, and a kept one could repeat the old values. A
    // file deleted meanwhile gives size 0, which differs from that of a file that had content.
    static std::pair<qint64, qint64> state(const QString &path)
    {
        const QFileInfo info(path);
        return {info.size(), info.lastModified().toMSecsSinceEpoch()};
    }
    // Static because a process makes one run: start() sets them once, and changed() can be asked
    // without passing an object through the calls.
    static inline QString s_path;
    static inline std::pair<qint64, qint64> s_before;
};

bool isStandardStream(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("-");
}

// Whether the input changed while it was read, which ends the run without output.
bool stopsOnChangedInput(const QString &shownInput)
{
    if (!InputWatch::changed())
        return false;
    // Written directly, as the message already carries the program's name and its newline; say()
    // would put the name in a second time.
    const QByteArray text = InputWatch::changedMessage(shownInput).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return true;
}

// Writes an output through the writer, standard output for an empty path or "-", unless the
// input changed meanwhile.
int deliver(const QString &path, const ByteSource &source, const QString &shownInput)
{
    // Asked before the source is called or the target opened, so after a change no byte of a
    // doubtful result goes out and an earlier file stays as it was. Each output that passes
    // through here gets its own check.
    if (stopsOnChangedInput(shownInput))
        return InputUnreadable;
    if (isStandardStream(path)) {
        const SaveResult written = writeStandardOutput(source);
        if (!written) {
            say(QStringLiteral("не удалось записать результат в стандартный вывод: %1.")
                    .arg(written.error()));
            return OutputUnwritable;
        }
        return Converted;
    }
    const SaveResult saved = writeOutput(path, source);
    if (!saved) {
        say(QStringLiteral("не удалось записать файл «%1»: %2.")
                .arg(QDir::toNativeSeparators(path), saved.error()));
        return OutputUnwritable;
    }
    return Converted;
}

// The encoding of the terminal standard output is, when it is one.
std::optional<TextEncoding> terminalEncoding()
{
#ifdef Q_OS_UNIX
    // A pipe or a file gives nothing, and the rows then keep the input's encoding.
    if (!isatty(STDOUT_FILENO))
        return std::nullopt;
    // The name comes from the current C locale, for example "UTF-8" or "KOI8-R". A name that
    // TextEncoding does not know falls back to UTF-8.
    if (auto e = TextEncoding::fromName(QString::fromLatin1(nl_langinfo(CODESET))))
        return e;
    return TextEncoding::utf8();
#else
    return std::nullopt;
#endif
}

// The encoding the rows are written in: the input's by default, the
// terminal's on a terminal, or the one asked for.
TextEncoding outputEncoding(const RowList &rows, const Options &options)
{
    // Asking for "input" is not the same as leaving the option out: it keeps the input's encoding
    // even on a terminal, where the default would be the terminal's own.
    if (options.outputEncoding == QLatin1String("input"))
        return rows.encoding();
    if (!options.outputEncoding.isEmpty()) {
        // Dereferenced without a test because parse() has already refused every name that
        // fromName() does not know. A new way of setting outputEncoding has to keep to that.
        TextEncoding asked = *TextEncoding::fromName(options.outputEncoding);
        // "UTF-16" and "UTF-32" name no byte order: the mark says which one was written, as a
        // reader of the rows expects.
        const QString name = options.outputEncoding.toUpper();
        if (name == QLatin1String("UTF-16") || name == QLatin1String("UTF-32"))
            asked.setBom(true);
        return asked;
    }
    if (isStandardStream(options.output)) {
        if (const std::optional<TextEncoding> terminal = terminalEncoding())
            return *terminal;
    }
    return rows.encoding();
}

// What the rows lose in the output encoding: how many characters became "?", and where first.
QString unencodableNote(const RowList &rows, const RowList::Unencodable &lacking,
                        const TextEncoding &as)
{
    // Expects at least one lost character, as it shows firstRow in any case; the caller tests the
    // count first. The row goes in with the last arg(), so a "%1" in a test's own text is not
    // taken for a marker.
    return QStringLiteral("в кодировке %1 нет %2 знаков строк, они записаны как «?»; первая "
                          "такая строка: «%3»")
        .arg(as.name())
        .arg(lacking.characters)
        .arg(rows.text(lacking.firstRow));
}

bool namesSeveral(const QString &shown)
{
    // Looks for the separator main() joins the file names with. Two files arrive as a.txt»,
    // «b.txt, which reads properly once a message puts its own quotes around the whole. The two
    // strings have to stay the same, or the summary of --check would lose those outer quotes.
    return shown.contains(QStringLiteral("», «"));
}

// Every problem of the tests, one a line, then the summary: exit 1 when any is an error.
int checkTests(const TestText &text, const ConversionSettings &settings, const QString &shown,
               const std::vector<RepeatedTest> &repeats)
{
    const LineOrigins *origins = text.origins().get();
    CheckResult result;
    try {
        result = CheckTests(text, settings);
    } catch (const std::bad_alloc &) {
        say(QStringLiteral("недостаточно памяти, чтобы проверить файл «%1».").arg(shown));
        return InputUnreadable;
    }
    // The empty path means standard output. The report is made inside the source, so nothing is
    // formatted when deliver() finds the input changed.
    const int written = deliver(
        {},
        [&](const ByteSink &sink) {
            QString lines;
            for (const TestProblem &problem : result.problems) {
                lines += problemLine(shown, problem, origins) + u'\n';
                // Passes the text on once it exceeds 1 << 20, that is 1,048,576 characters, so a
                // bank with very many problems does not build its whole report in memory. The
                // shift binds tighter than the comparison. Pieces end after a whole line, so the
                // conversion to the local encoding never cuts a character in two.
                if (lines.size() > 1 << 20) {
                    sink(lines.toLocal8Bit());
                    lines.clear();
                }
            }
            for (const RepeatedTest &r : repeats) {
                lines += QStringLiteral("%1:%2: предупреждение: тест повторяет тест из %3:%4 и "
                                        "пропущен\n")
                             .arg(r.file)
                             .arg(r.line)
                             .arg(r.firstFile)
                             .arg(r.firstLine);
                if (lines.size() > 1 << 20) {
                    sink(lines.toLocal8Bit());
                    lines.clear();
                }
            }
            // Several files are named as in the other messages: each in quotes.
            const QString head = namesSeveral(shown) ? u'«' + shown + u'»' : shown;
            lines += QStringLiteral("%1: %2").arg(head, checkSummary(result));
            if (!repeats.empty())
                lines += QStringLiteral(", повторов из других файлов: %1").arg(repeats.size());
            lines += u'\n';
            sink(lines.toLocal8Bit());
        },
        shown);
    // A report that could not be written outranks what it says: code 1 is given only when the
    // findings really went out.
    if (written != Converted)
        return written;
    // Warnings and repeated tests alone leave the exit code at 0.
    return result.errors > 0 ? RunStopped : Converted;
}

// How the input is read.
TestText::LoadOptions loadOptions(const Options &options)
{
    TestText::LoadOptions load;
    load.encoding = options.encoding;
    load.map = true;
    // The document reader gets the sign from the same settings the conversion uses, because a line
    // marked by its formatting is given that sign as it is read. With another sign here the
    // conversion would not find the right answers.
    load.document = DocumentOptions{options.markedBy, options.settings.Znak,
                                    options.pages.recognition, options.pages.languages};
    load.pageProgress = terminalPageProgress();
    load.inputFormat = options.inputFormat;
    load.quiz = quizLayoutFor(options.settings);
    return load;
}

// Whether the input is to be read whole, not converted in windows as it is read: a bank in a
// learning system's format becomes tests first.
bool readWhole(const Options &options)
{
    // A format named on the command line decides without opening the file: "text" may go through
    // the windows, any other is read whole.
    if (options.inputFormat != QuizFormat::Auto)
        return options.inputFormat != QuizFormat::Text;
    // A FIFO is not read ahead: what is read from it is gone. It is read whole anyway.
    if (!QFileInfo(options.input).isFile())
        return false;
    QFile file(options.input);
    // The name and the first 64 KiB (65,536 bytes) decide. A file that cannot be opened gives
    // false, which leaves it to the reading that follows to report the error.
    return file.open(QIODevice::ReadOnly) &&
           probeQuizFormat(options.input, file.read(64 * 1024)) != QuizFormat::Text;
}

// Loads the input and converts it; an exit code when that ends the run.
std::optional<int> loadAndConvert(const Options &options, const QString &shown,
                                  std::optional<ConversionResult> &converted,
                                  std::shared_ptr<const LineOrigins> &origins)
{
    // Several files make one bank; the repeats left out are counted, or listed by --check.
    std::vector<RepeatedTest> repeats;
    // A lambda called on the spot, so that "loaded" can be built directly from either way of
    // reading: one file as it is, several joined into one bank without their repeats.
    TestText::LoadResult loaded = [&]() -> TestText::LoadResult {
        if (options.inputs.size() == 1)
            return TestText::load(options.input, loadOptions(options));
        JoinResult joined = loadBanks(options.inputs, loadOptions(options), options.settings);
        if (!joined)
            return Unexpected{joined.error()};
        if (!joined->repeats.empty() && !options.check)
            say(QStringLiteral("предупреждение: %1.").arg(repeatsNote(*joined)));
        repeats = std::move(joined->repeats);
        return std::move(joined->text);
    }();
    if (!loaded) {
        say(loaded.error().message);
        // A wrong encoding name is a mistake in the options and gives code 2; the other ways of
        // failing to load give 3.
        return loaded.error().error == TestText::LoadError::UnknownEncoding ? UsageError
                                                                            : InputUnreadable;
    }
    TestText &text = *loaded;
    // Taken now because the text is moved into the conversion below. finishConversion() needs the
    // origins to name the file and line of a test.
    origins = text.origins();
    for (const QString &note : text.notes())
        sayPlain(note);
    if (!options.pages.saveText.isEmpty()) {
        // Decoded from the text's internal encoding and written as UTF-8, whatever the input used.
        // This happens before any checking or converting, so the file is there to be corrected
        // even when the run later stops at a faulty test.
        const QByteArray utf8 = text.encoding().decodeToString(text.internal()).toUtf8();
        // The code serves as its own condition, which works because Converted is 0: any failure
        // returns at once, and success falls through.
        if (const int code = deliver(
                options.pages.saveText, [&utf8](const ByteSink &sink) { sink(utf8 + '\n'); },
                shown))
            return code;
    }
    // Asked before --count, so --check wins when both are given.
    if (options.check)
        return checkTests(text, options.settings, shown, repeats);
    if (text.replacedCount() > 0)
        say(QStringLiteral("предупреждение: файл «%1»: %2").arg(shown, text.replacementNote()));
    // Said before the exports too: they carry the same garbled lines.
    if (text.utf8Stretch())
        say(QStringLiteral("предупреждение: файл «%1»: %2").arg(shown, text.mixedEncodingNote()));
    if (text.endMarkLine() > 0)
        say(QStringLiteral("предупреждение: файл «%1»: %2").arg(shown, text.endMarkNote()));
    if (options.exports.wanted()) {
        // completeBaseName() drops only the last suffix: "tests.v2.docx" names the bank
        // "tests.v2". Standard input has no file name, so it gets a fixed one.
        const QString bank = options.input == QLatin1String("-")
                                 ? QStringLiteral("Brevaro")
                                 : QFileInfo(options.input).completeBaseName();
        if (const int code =
                runExports(options.exports, text, options.settings, shown, bank, sayPlain))
            return code;
        // The rows are made still when they are to be written or printed.
        if (options.output.isEmpty() && !options.print)
            return Converted;
    }
    // Counts without converting, so a faulty test does not stop it here, and neither do limits
    // that are no numbers.
    if (options.count)
        return deliver(
            {},
            [&text](const ByteSink &sink) { sink(QByteArray::number(CountTests(text)) + '\n'); },
            shown);
    try {
        RunOptions run = inTwoParts();
        run.skipFaulty = options.skipFaulty;
        // The text is given away, so neither "text" nor "loaded" may be used after this; what is
        // needed later was copied out or reported above.
        converted = ConvertTests(std::move(text), options.settings, run);
    } catch (const std::bad_alloc &) {
        say(QStringLiteral("недостаточно памяти, чтобы преобразовать файл «%1».").arg(shown));
        return InputUnreadable;
    }
    return std::nullopt;
}

// Reports how the run ended and writes its rows.
int finishConversion(const Options &options, const QString &shown, const ConversionResult &result,
                     const LineOrigins *origins)
{
    // A stop may come from a file cut short meanwhile: that is what to say then.
    if (stopsOnChangedInput(shown))
        return InputUnreadable;
    // Only Done goes on to write rows. Every other status returns from inside the switch, so no
    // partial list reaches a file or the printer.
    switch (result.status) {
    case ConversionResult::Status::UnsupportedFormat:
        say(options.settings.formatProblem() + u'.');
        return UsageError;
    case ConversionResult::Status::Stopped:
    case ConversionResult::Status::Cancelled: {
        // stoppedAtLine counts lines in the text that was converted. In a bank joined from several
        // files that is no line the user can look up, so the origins, where there are any, turn it
        // into a file and a line of that file. An empty file name falls back to the name shown for
        // the whole input.
        LineOrigins::Origin at{shown, result.stoppedAtLine};
        if (origins) {
            at = origins->origin(result.stoppedAtLine);
            at.file = at.file.isEmpty() ? shown : at.file;
        }
        say(QStringLiteral("файл «%1», тест %2 (строка %3): %4. Преобразование остановлено, "
                           "ничего не записано.")
                .arg(at.file)
                .arg(result.stoppedAtTest)
                .arg(at.line)
                .arg(stopReasonText(result.reason)));
        return RunStopped;
    }
    case ConversionResult::Status::Done:
        break;
    }
    for (const SkippedTest &skipped : result.skipped)
        sayPlain(skippedLine(shown, skipped, origins));
    // Not an error: the outputs are still written, without rows, and the exit code depends only on
    // whether that succeeds.
    if (result.testCount == 0)
        say(QStringLiteral("в файле «%1» нет ни одного теста: записан пустой список.").arg(shown));
    // Three outcomes: nothing was to be printed, and the rows are written below; printing failed
    // or there is no -o, and its code ends the run; printing succeeded and -o was given, so the
    // rows follow too. The fallback 0 is not used in practice, as parse() lets no run get here
    // with a KB that is no whole number.
    if (const std::optional<int> printed =
            printRows(options.print.get(), result.rows, options.input,
                      readIntegerText(options.settings.KB).value_or(0))) {
        if (*printed != Converted || options.output.isEmpty())
            return *printed;
    }
    // Settled once for both the warning and the writing, so that the characters reported as lost
    // are those the written rows really lack.
    const TextEncoding as = outputEncoding(result.rows, options);
    if (const RowList::Unencodable lacking = result.rows.unencodableIn(as); lacking.characters > 0)
        say(QStringLiteral("предупреждение: %1").arg(unencodableNote(result.rows, lacking, as)));
    try {
        return deliver(
            options.output, [&](const ByteSink &sink) { result.rows.writeFile(sink, as); }, shown);
    } catch (const std::bad_alloc &) {
        // Nothing was replaced: the save is given up before its file is committed.
        say(QStringLiteral("недостаточно памяти, чтобы записать строки файла «%1».").arg(shown));
        return OutputUnwritable;
    }
}

// A standard stream that was closed is taken by a descriptor that refuses every write and read
// (the root folder), so that no file opened later gets its number and, through /proc/self/fd or
// standard output, the program's output.
void holdClosedStandardStreams()
{
#ifdef Q_OS_UNIX
    // Goes upwards because open() returns the lowest free number: by the time a closed stream is
    // reached, the ones below it are taken, and the new descriptor normally lands on the right
    // number by itself. The dup2() below covers the case where it does not.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // EBADF means the descriptor is closed. Any other outcome leaves the stream alone, so a
        // redirection set up by the shell is kept.
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/", O_RDONLY | O_DIRECTORY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
#endif
}

// Large blocks are taken from the heap and kept when freed, not mapped and given back: a run
// frees blocks of megabytes (an export's pieces, a deck's parts) that later ones reuse, where
// memory first touched costs a fault a page. The command line lives for one run.
void keepFreedMemory()
{
#ifdef __GLIBC__
    // The two limits are 64 MiB (64 << 20, or 67,108,864 bytes) and 512 MiB. mallopt() affects
    // only what the allocator does from then on, so main() has to call this before the large
    // blocks are taken.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedMemory();
    // Must come before anything opens a file: the next descriptor opened takes the lowest free
    // number, which could be that of a closed standard stream.
    holdClosedStandardStreams();
#ifdef SIGXFSZ
    // Past a file-size limit a write fails with EFBIG, said like any other failed write, and
    // the earlier file is kept; the signal would end the program mid-save.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Qt keeps references to argc and argv, so these must be main()'s own and outlive the
    // application object. The type made depends on the build and, in the one that prints, on the
    // arguments.
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevaro-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVARO_VERSION));
    // The tool speaks Russian, so do the texts it takes from Qt (file errors, the parser's).
    QTranslator qtTexts;
    // If the translation is not found the run goes on, and only the texts taken from Qt stay in
    // English.
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    // Has its place between two needs. The application object must exist, as the helper is looked
    // for beside the running program. The arguments must not be parsed yet, since the build
    // without printing registers no print options and the parser would reject "--pdf" as unknown.
    if (const std::optional<QString> failed = handOverPrinting(argc, argv)) {
        say(*failed);
        return OutputUnwritable;
    }

    Options options;
    // Any value means the run ends here, 0 included: help and version stop with success.
    if (const std::optional<int> stop = parse(QCoreApplication::arguments(), options))
        return *stop;

    QStringList shownFiles;
    for (const QString &input : options.inputs)
        shownFiles.append(input == QLatin1String("-") ? QStringLiteral("стандартный ввод")
                                                      : QDir::toNativeSeparators(input));
    const QString shown = shownFiles.join(QStringLiteral("», «"));
    InputWatch::start(options.input, shown);
    std::optional<ConversionResult> converted;
    // A large file is converted as it is read, in windows; the loaded file says what is wrong
    // with one that cannot be.
    if (!options.check && !options.count && !options.exports.wanted() &&
        options.pages.saveText.isEmpty() && options.inputs.size() == 1 &&
        options.input != QLatin1String("-") && !readWhole(options)) {
        try {
            // Taken only when nothing needs the whole text at once; checks, counts, exports, saved
            // text, several files and standard input go through loadAndConvert(). An empty result
            // is no failure by itself: "converted" stays empty and the file is loaded in the usual
            // way.
            if (std::optional<WindowedRun> run = convertInWindows(
                    options.input, options.encoding, options.settings, options.skipFaulty)) {
                // The same two warnings loadAndConvert() gives, made from the run's own figures
                // because there is no loaded text to ask. A change to the wording around them
                // belongs in both places.
                if (run->replaced > 0)
                    say(QStringLiteral("предупреждение: файл «%1»: %2")
                            .arg(shown, replacementNote(run->encoding, run->replaced,
                                                        run->firstReplacedLine)));
                if (run->endMarkLine > 0)
                    say(QStringLiteral("предупреждение: файл «%1»: %2")
                            .arg(shown, endMarkNote(run->endMarkLine)));
                converted = std::move(run->result);
            }
        } catch (const std::bad_alloc &) {
            say(QStringLiteral("недостаточно памяти, чтобы преобразовать файл «%1».").arg(shown));
            return InputUnreadable;
        }
    }
    // Stays null after a windowed run; finishConversion() then takes line numbers as those of the
    // single input file.
    std::shared_ptr<const LineOrigins> origins;
    if (!converted) {
        if (const std::optional<int> code = loadAndConvert(options, shown, converted, origins))
            return *code;
    }
    // "converted" is set on both ways here: by the windowed run, or by loadAndConvert(), which
    // returns an exit code whenever it leaves it empty.
    return finishConversion(options, shown, *converted, origins.get());
}

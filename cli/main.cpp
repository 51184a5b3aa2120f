// brevaro-convert: converts a test file into its sorted crib list from the
// command line, with the same engine and settings as the window.

#include "common/AtomicSave.h"
#include "common/IntegerText.h"
#include "conversion/Conversion.h"
#include "settings/SettingsFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using namespace brevaro;

namespace {

enum ExitCode
{
    Converted = 0,
    RunStopped = 1,
    UsageError = 2,
    InputUnreadable = 3,
    OutputUnwritable = 4,
};

void say(const QString &message)
{
    const QByteArray text = QStringLiteral("brevaro-convert: %1\n").arg(message).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

const char *const HelpText =
    "Использование: brevaro-convert [параметры] ФАЙЛ\n"
    "Преобразует файл тестов в отсортированный список строк «СОКРАЩЕНИЕ=ответ».\n"
    "\n"
    "  -o, --output ПУТЬ        записать строки в файл ПУТЬ (по умолчанию — в стандартный вывод)\n"
    "  --template first|marked  шаблон ответа: first (0) — правильный ответ первый,\n"
    "                           marked (1) — правильный ответ выделен знаком\n"
    "  --letters ТЕКСТ          количество букв сокращения (KB)\n"
    "  --words ТЕКСТ            количество слов ответа (KS)\n"
    "  --sign ТЕКСТ             знак правильного ответа (Znak)\n"
    "  --question-start N       копировать вопрос начиная с символа N (KV)\n"
    "  --answer-start N         копировать ответ начиная с символа N (SY)\n"
    "  --question-line N        № строки вопроса в тесте (Number)\n"
    "  --encoding ИМЯ           кодировка файла: auto (по умолчанию) или имя,\n"
    "                           например windows-1251, KOI8-R, IBM866, UTF-8\n"
    "  --settings ПУТЬ          начать с настроек из файла Settings.ini по пути ПУТЬ;\n"
    "                           параметры командной строки важнее его значений\n"
    "  --marked-by bold|underline|highlight|color\n"
    "                           в документе .docx или .odt правильный ответ выделен\n"
    "                           полужирным, подчёркиванием, выделением цветом фона или\n"
    "                           цветом текста: к такой строке добавляется знак (--sign)\n"
    "  --count                  вывести число тестов в файле и завершить работу\n"
    "  -h, --help               эта справка\n"
    "  -v, --version            версия программы\n"
    "\n"
    "Коды завершения: 0 — строки записаны; 1 — преобразование остановлено на ошибочном\n"
    "тесте, ничего не записано; 2 — ошибка в параметрах; 3 — файл тестов не прочитан;\n"
    "4 — не удалось записать результат.\n";

struct Options
{
    ConversionSettings settings;
    QString input;
    QString output;
    QString encoding;
    MarkedBy markedBy = MarkedBy::None;
    bool count = false;
};

// Parses the command line into options; returns an exit code when it should
// stop here (help, version, usage error).
std::optional<int> parse(const QStringList &arguments, Options &options)
{
    QCommandLineParser parser;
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
    const QCommandLineOption encoding(QStringLiteral("encoding"), {}, QStringLiteral("name"),
                                      QStringLiteral("auto"));
    const QCommandLineOption settingsFile(QStringLiteral("settings"), {}, QStringLiteral("path"));
    const QCommandLineOption markedBy(QStringLiteral("marked-by"), {}, QStringLiteral("kind"));
    const QCommandLineOption count(QStringLiteral("count"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({output, templ, letters, words, sign, questionStart, answerStart,
                       questionLine, encoding, settingsFile, count, help, version});
    parser.addOption(markedBy);
    parser.addPositionalArgument(QStringLiteral("file"), {});

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        say(unknown.isEmpty()
                ? QStringLiteral("ошибка в параметрах (%1). Справка: brevaro-convert --help")
                      .arg(parser.errorText())
                : QStringLiteral("неизвестный параметр «%1». Справка: brevaro-convert --help")
                      .arg(unknown.constFirst()));
        return UsageError;
    }
    if (parser.isSet(help)) {
        std::fputs(HelpText, stdout);
        return Converted;
    }
    if (parser.isSet(version)) {
        std::printf("brevaro-convert %s\n", BREVARO_VERSION);
        return Converted;
    }

    ConversionSettings &s = options.settings;
    if (parser.isSet(settingsFile)) {
        const QString path = parser.value(settingsFile);
        const QString shown = QDir::toNativeSeparators(path);
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
            say(QStringLiteral("файл настроек «%1» не найден или не читается.").arg(shown));
            return UsageError;
        }
        LoadSettings(s, path);
        if (!parser.isSet(templ) && s.Format != ConversionSettings::AnswerFirst &&
            s.Format != ConversionSettings::AnswerMarked) {
            say(QStringLiteral("в файле настроек «%1» ключ Format равен %2: допустимы 0 и 1.")
                    .arg(shown)
                    .arg(s.Format));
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
    if (parser.isSet(letters))
        s.KB = parser.value(letters);
    if (parser.isSet(words))
        s.KS = parser.value(words);
    if (parser.isSet(sign))
        s.Znak = parser.value(sign);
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
    if (options.encoding.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0 &&
        !TextEncoding::fromName(options.encoding)) {
        say(QStringLiteral("неизвестная кодировка «%1».").arg(options.encoding));
        return UsageError;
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
    options.count = parser.isSet(count);
    options.output = parser.value(output);

    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        say(files.isEmpty()
                ? QStringLiteral("не указан файл с тестами. Справка: brevaro-convert --help")
                : QStringLiteral("укажите один файл с тестами, а не %1.").arg(files.size()));
        return UsageError;
    }
    options.input = files.constFirst();
    return std::nullopt;
}

int writeOutput(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty() || path == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
            !out.flush()) {
            say(QStringLiteral("не удалось записать результат в стандартный вывод: %1.")
                    .arg(out.errorString()));
            return OutputUnwritable;
        }
        return Converted;
    }
    const SaveResult saved = saveFileAtomically(path, bytes);
    if (!saved.hasValue()) {
        say(QStringLiteral("не удалось записать файл «%1»: %2.")
                .arg(QDir::toNativeSeparators(path), saved.error()));
        return OutputUnwritable;
    }
    return Converted;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevaro-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVARO_VERSION));

    Options options;
    if (const std::optional<int> stop = parse(QCoreApplication::arguments(), options))
        return *stop;

    const TestText::LoadResult loaded = TestText::load(
        options.input, options.encoding, DocumentOptions{options.markedBy, options.settings.Znak});
    if (!loaded.text) {
        say(loaded.message);
        return loaded.error == TestText::LoadError::UnknownEncoding ? UsageError : InputUnreadable;
    }
    if (options.count) {
        std::printf("%lld\n", static_cast<long long>(CountTests(*loaded.text)));
        return Converted;
    }

    const ConversionResult result = ConvertTests(*loaded.text, options.settings);
    const QString shown = QDir::toNativeSeparators(options.input);
    switch (result.status) {
    case ConversionResult::Status::UnsupportedFormat:
        say(QStringLiteral("неизвестный шаблон ответа %1 (Format): допустимы 0 и 1.")
                .arg(options.settings.Format));
        return UsageError;
    case ConversionResult::Status::Stopped:
        say(QStringLiteral(
                "файл «%1», тест %2: %3. Преобразование остановлено, ничего не записано.")
                .arg(shown)
                .arg(result.stoppedAtTest)
                .arg(stopReasonText(result.reason)));
        return RunStopped;
    case ConversionResult::Status::Done:
        break;
    }
    return writeOutput(options.output, result.rows.toFileBytes());
}

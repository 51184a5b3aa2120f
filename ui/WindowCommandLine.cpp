/*
 * Turns the program's arguments into a WindowCommandLine and answers those that need no window on
 * the terminal. main() runs the pair twice: first on the raw arguments with usage errors left
 * alone, then on what QApplication leaves, with errors reported. Reading prints nothing; only
 * answering writes, and its result is either an exit code or nothing, which means go on to the
 * window.
 */
#include "ui/WindowCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

namespace brevaro {

namespace {

const QString HelpText = QStringLiteral(
    "Использование: brevaro [параметры] [ФАЙЛ...]\n"
    "Открывает окно Brevaro; названный файл тестов сразу загружается в него.\n"
    "\n"
    "  -h, --help      эта справка\n"
    "  -v, --version   версия программы\n"
    "\n"
    "Без окна файлы тестов преобразует brevaro-convert (справка: brevaro-convert --help).\n");

void write(std::FILE *to, const QString &text)
{
    // The length comes from the encoded bytes, not from the text: a Cyrillic letter takes two
    // bytes in UTF-8.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

WindowCommandLine readWindowCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-platform" one unknown name instead of a run of single-letter options; "-help"
    // therefore works like "--help".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({help, version});
    parser.addPositionalArgument(QStringLiteral("files"), {});

    WindowCommandLine line;
    // parse() only reports failure, whereas process() would print and exit by itself. On failure
    // the files stay empty.
    if (!parser.parse(arguments)) {
        line.action = WindowCommandLine::Action::UsageError;
        const QStringList unknown = parser.unknownOptionNames();
        line.error = unknown.isEmpty()
                         ? QStringLiteral("ошибка в параметрах: %1").arg(parser.errorText())
                         : QStringLiteral("неизвестный параметр «%1».").arg(unknown.constFirst());
        return line;
    }
    // With both options given, the version wins.
    if (parser.isSet(version)) {
        line.action = WindowCommandLine::Action::ShowVersion;
    } else if (parser.isSet(help)) {
        line.action = WindowCommandLine::Action::ShowHelp;
    }
    for (const QString &file : parser.positionalArguments())
        line.files.append(QFileInfo(file).absoluteFilePath());
    return line;
}

std::optional<int> answerWithoutWindow(const WindowCommandLine &line, bool errorsToo)
{
    switch (line.action) {
    case WindowCommandLine::Action::OpenWindow:
        return std::nullopt;
    case WindowCommandLine::Action::ShowVersion:
        write(stdout, QStringLiteral("brevaro %1\n").arg(QStringLiteral(BREVARO_VERSION)));
        break;
    case WindowCommandLine::Action::ShowHelp:
        write(stdout, HelpText);
        break;
    case WindowCommandLine::Action::UsageError:
        if (!errorsToo)
            return std::nullopt;
        write(stderr, QStringLiteral("brevaro: %1 Справка: brevaro --help\n").arg(line.error));
        return 2;
    }
    // Buffered output may fail only when flushed, for example on a full disk, so success is
    // decided here: 0 if all was written, otherwise 4.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 4;
}

} // namespace brevaro

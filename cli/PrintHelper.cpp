/*
 * Looks for print options in the raw arguments, which works before any parser or application
 * exists, and swaps the process for the printing program. The scan compares names only; checking
 * the values is left to the program that parses them.
 */
#include "cli/PrintHelper.h"

#include "common/OutputWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace brevaro {

namespace {

// Whether argument is --name or --name=value (or the same with one dash).
bool isOption(const char *argument, const char *const *names, size_t count)
{
    const char *name = argument;
    if (*name == '-')
        ++name;
    if (*name == '-')
        ++name;
    if (name == argument)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = std::strlen(names[i]);
        // The name has to end where the option's does or go on with "=": "--font=Arial" matches
        // "font", while "--font-size" does not and needs its own entry in the list.
        if (std::strncmp(name, names[i], n) == 0 && (name[n] == 0 || name[n] == '='))
            return true;
    }
    return false;
}

template <size_t N> bool anyOption(int argc, char **argv, const char *const (&names)[N])
{
    for (int i = 1; i < argc; ++i) {
        // What follows "--" is a file name, even if it looks like an option.
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (isOption(argv[i], names, N))
            return true;
    }
    return false;
}

} // namespace

bool asksForPrintedOutput(int argc, char **argv)
{
    static const char *const names[] = {"pdf", "html"};
    return anyOption(argc, argv, names);
}

bool usesPrintOptions(int argc, char **argv)
{
    static const char *const names[] = {"pdf",       "html",    "paper",        "landscape",
                                        "portrait",  "columns", "font",         "font-size",
                                        "fit-pages", "margins", "line-spacing", "rules",
                                        "no-rules",  "zebra",   "no-header"};
    return anyOption(argc, argv, names);
}

QString execPrintHelper(char **argv)
{
    // applicationDirPath() needs the application object, so this may run only once that exists.
    const QString helper = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("brevaro-convert-print"));
    const QByteArray path = QFile::encodeName(helper);
    argv[0] = const_cast<char *>(path.constData());
    execv(path.constData(), argv);
    return QStringLiteral("не запускается программа печати «%1»: %2")
        .arg(QDir::toNativeSeparators(helper), systemErrorText(errno));
}

} // namespace brevaro

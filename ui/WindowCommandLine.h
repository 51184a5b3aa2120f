#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brevaro {

// What the window's command line asks for: test files to open (as the file manager's
// "Open with" names them), or only the version or the help.
struct WindowCommandLine
{
    enum class Action
    {
        OpenWindow,
        ShowVersion,
        ShowHelp,
        UsageError,
    };
    Action action = Action::OpenWindow;
    QStringList files; // absolute paths, in the order given
    QString error;     // for UsageError: a Russian message that names the argument
};

// arguments: as main() gets them, the program's name first. Qt's own options (-platform, -style)
// are errors here, so they must be taken out first, as QApplication does.
WindowCommandLine readWindowCommandLine(const QStringList &arguments);

// Answers --version, --help and a usage error on the terminal and gives the exit code; nothing
// for a command line that opens the window. With errorsToo unset a usage error is left alone:
// before QApplication has taken its options out, an unknown option may still be Qt's.
std::optional<int> answerWithoutWindow(const WindowCommandLine &line, bool errorsToo);

} // namespace brevaro

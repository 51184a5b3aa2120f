#include "settings/SettingsFile.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"
#include "ui/WindowCommandLine.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // Past a file-size limit a save fails with a message and the earlier file is kept; the
    // signal would end the program mid-save.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // --version and --help need no display, so they are answered before Qt looks for one.
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> done =
            brevaro::answerWithoutWindow(brevaro::readWindowCommandLine(given), false))
        return *done;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevaro"));
    QApplication::setApplicationVersion(QStringLiteral(BREVARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(BREVARO_APP_ID));
    QApplication::setWindowIcon(brevaro::pictureIcon(brevaro::Picture::Program));
    // Qt's own options are gone from the arguments now; whatever is left unknown is an error.
    const brevaro::WindowCommandLine line = brevaro::readWindowCommandLine(app.arguments());
    if (const std::optional<int> done = brevaro::answerWithoutWindow(line, true))
        return *done;

    // The program speaks Russian, so Qt's own dialogs and buttons do too, where Qt has the texts.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The window centres itself in the screen's available area when it is first shown.
    brevaro::TForm1 form1(brevaro::settingsFilePath());
    form1.show();
    form1.openFiles(line.files);
    return QApplication::exec();
}

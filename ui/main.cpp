#include "settings/SettingsFile.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevaro"));
    QApplication::setApplicationVersion(QStringLiteral(BREVARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brevaro"));
    QApplication::setWindowIcon(brevaro::pictureIcon(brevaro::Picture::Program));

    // The program speaks Russian, so Qt's own dialogs and buttons do too, where Qt has the texts.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The window centres itself in the screen's available area when it is first shown.
    brevaro::TForm1 form1(brevaro::settingsFilePath());
    form1.show();
    return QApplication::exec();
}

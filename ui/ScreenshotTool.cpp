// Shows the main window after loading and converting a test file, and saves a picture of the
// window as the X server shows it. Used by scripts/screenshot.sh under Xvfb.

#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        err << "usage: brevaro-screenshot TESTS.txt OUTPUT.png\n";
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Brevaro"));
    QApplication::setWindowIcon(brevaro::pictureIcon(brevaro::Picture::Program));

    // The user's own Settings.ini is neither read nor written.
    QTemporaryDir settingsDir;
    brevaro::MessageBoxes::setRecording(true);
    brevaro::FileDialogs::setScripted(true);
    brevaro::FileDialogs::queueFileName(args.at(1));

    brevaro::TForm1 window(settingsDir.filePath(QStringLiteral("Settings.ini")));
    window.move(0, 0);
    window.show();
    settle(300);
    window.Open->click();
    window.Start->click();
    for (const brevaro::MessageBoxes::Shown &box : brevaro::MessageBoxes::takeShown()) {
        if (box.icon == brevaro::MessageBoxes::Icon::Warning) {
            err << "unexpected warning: " << box.text << '\n';
            return 1;
        }
    }
    window.Output->setCurrentIndex(window.Output->model()->index(2, 0));
    window.activateWindow();
    settle(700);

    const QPixmap picture = window.screen()->grabWindow(window.winId());
    if (picture.isNull() || !picture.save(args.at(2))) {
        err << "cannot save " << args.at(2) << '\n';
        return 1;
    }
    return 0;
}

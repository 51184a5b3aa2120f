// Shows the main window after loading and converting a test file, and saves a picture of the
// window as the X server shows it. Used by scripts/screenshot.sh under Xvfb.

#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"
#include "ui/Pictures.h"
#include "ui/ScreenshotSupport.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

namespace {

// The pixels come from the screen, not from a fresh rendering of the widget, so the window must
// already be shown and painted. Callers let events run first for that reason.
bool grab(QWidget &widget, const QString &path)
{
    const QPixmap picture = widget.screen()->grabWindow(widget.winId());
    if (picture.isNull() || !picture.save(path)) {
        QTextStream(stderr) << "cannot save " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 || args.size() > 5) {
        err << "usage: brevaro-screenshot TESTS.txt OUTPUT.png [SETTINGS.png [ABOUT.png]]\n";
        return 2;
    }
    QTemporaryDir settingsDir;
    const std::unique_ptr<brevaro::TForm1> shown = convertedWindow(args.at(1), settingsDir);
    brevaro::TForm1 &window = *shown;
    // Message boxes were set to recording in convertedWindow, so a warning from loading or
    // converting turns up here and ends the run with 1 before a picture is saved.
    for (const brevaro::MessageBoxes::Shown &box : brevaro::MessageBoxes::takeShown()) {
        if (box.icon == brevaro::MessageBoxes::Icon::Warning) {
            err << "unexpected warning: " << box.text << '\n';
            return 1;
        }
    }
    window.Output->setCurrentIndex(window.Output->model()->index(2, 0));
    window.activateWindow();
    settle(700);

    if (!grab(window, args.at(2)))
        return 1;
    if (args.size() >= 4) {
        // The dialogs as well, each shown over the main window.
        bool saved = false;
        // The timer is set before the click, so that it can fire while the settings dialog is open
        // and close it again. saved starts as false, so a timer that has not fired counts as a
        // failure.
        QTimer::singleShot(500, window.Form2, [&] {
            saved = grab(*window.Form2, args.at(3));
            window.Form2->reject();
        });
        window.options->click();
        if (args.size() == 5) {
            window.about->click();
            settle(500);
            // grab stands before saved in the condition so that this picture is taken even when
            // the settings picture failed.
            saved = grab(*window.Form3, args.at(4)) && saved;
            window.Form3->reject();
        }
        if (!saved)
            return 1;
    }
    return 0;
}

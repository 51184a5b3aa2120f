// Shows the print dialog over the main window after loading and converting a test file, and
// saves a picture of it as the X server shows it. Used by scripts/print-pictures.sh under Xvfb.

#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"
#include "ui/Pictures.h"
#include "ui/PrintDialog.h"
#include "ui/ScreenshotSupport.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

namespace {

} // namespace

// Returns 0 when the picture was saved, 1 when it was not and 2 for wrong arguments.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    const bool pageWidth = args.size() == 4 && args.at(3) == QLatin1String("--page-width");
    if (args.size() != 3 && !pageWidth) {
        err << "usage: brevaro-print-screenshot TESTS.txt OUTPUT.png [--page-width]\n";
        return 2;
    }
    // Declared before the window, so that the folder is removed only after the window is
    // destroyed.
    QTemporaryDir settingsDir;
    const std::unique_ptr<brevaro::TForm1> shown = convertedWindow(args.at(1), settingsDir);
    brevaro::TForm1 &window = *shown;
    brevaro::MessageBoxes::takeShown();

    bool saved = false;
    // Set up before the print action is triggered, because the modal dialog keeps trigger() from
    // returning. The lambda runs inside the dialog's own event loop, where the dialog is the
    // active modal widget.
    QTimer::singleShot(300, &window, [&] {
        auto *dialog = qobject_cast<brevaro::PrintDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            err << "the print dialog did not open\n";
            return;
        }
        dialog->move(0, 0);
        // Index 1 is the page-width item of the zoom list.
        if (pageWidth)
            dialog->zoom->setCurrentIndex(1);
        settle(700);
        const QPixmap picture = dialog->screen()->grabWindow(dialog->winId());
        saved = !picture.isNull() && picture.save(args.at(2));
        if (!saved)
            err << "cannot save " << args.at(2) << '\n';
        // Closing the dialog lets trigger() below return, whether or not the picture was saved.
        dialog->reject();
    });
    window.printItem->trigger();
    // The flag stays false if no dialog was found, so that case also ends with 1.
    return saved ? 0 : 1;
}

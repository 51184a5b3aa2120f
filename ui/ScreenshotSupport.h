#pragma once

// What the screenshot tools share: letting the window settle, and the main window after
// loading and converting a test file, with a Settings.ini of its own.

#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"
#include "ui/Pictures.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window, shown at the top left, after loading and converting testsPath. The user's own
// Settings.ini is neither read nor written: settingsDir holds the one it uses.
inline std::unique_ptr<brevaro::TForm1> convertedWindow(const QString &testsPath,
                                                        const QTemporaryDir &settingsDir)
{
    QApplication::setApplicationName(QStringLiteral("Brevaro"));
    QApplication::setWindowIcon(brevaro::pictureIcon(brevaro::Picture::Program));
    brevaro::MessageBoxes::setRecording(true);
    brevaro::FileDialogs::setScripted(true);
    brevaro::FileDialogs::queueFileName(testsPath);

    auto window =
        std::make_unique<brevaro::TForm1>(settingsDir.filePath(QStringLiteral("Settings.ini")));
    window->move(0, 0);
    window->show();
    settle(300);
    window->Open->click();
    window->Start->click();
    return window;
}

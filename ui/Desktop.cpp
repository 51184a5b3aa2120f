/*
 * Opens an address through xdg-open or Qt's own call, or just notes it down while recording is on.
 * The recording state is shared by the whole program.
 */
#include "ui/Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace brevaro {

namespace {
bool recording = false;
bool handledWhileRecording = true;
QList<QUrl> opened;
} // namespace

bool Desktop::open(const QUrl &url, const std::function<void()> &failedLater)
{
    if (recording) {
        opened.append(url);
        return handledWhileRecording;
    }
#ifdef Q_OS_UNIX
    // xdg-open says by its exit status whether it found a program that took the address; Qt's
    // own call only says whether xdg-open itself started.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without a callback there is nobody to tell about a late failure, so Qt's call below is
    // enough.
    if (!xdgOpen.isEmpty() && failedLater) {
        auto *process = new QProcess(qApp);
        QObject::connect(process, &QProcess::finished, process,
                         [process, failedLater](int code, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || code != 0)
                                 failedLater();
                             // The process object outlives this call and frees itself once the
                             // program has ended.
                             process->deleteLater();
                         });
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(xdgOpen, {url.toString(QUrl::FullyEncoded)});
        // Blocks for up to three seconds; a start that fails is reported by the return value.
        if (process->waitForStarted(3000))
            return true;
        delete process;
        return false;
    }
#endif
    return QDesktopServices::openUrl(url);
}

void Desktop::setRecording(bool on, bool handled)
{
    recording = on;
    handledWhileRecording = handled;
    // Switching either way empties the list, so takeOpened() must be called before recording is
    // turned off.
    opened.clear();
}

QList<QUrl> Desktop::takeOpened()
{
    return std::exchange(opened, {});
}

} // namespace brevaro

#include "ui/Desktop.h"

#include <QDesktopServices>

namespace brevaro {

namespace {
bool recording = false;
bool handledWhileRecording = true;
QList<QUrl> opened;
} // namespace

bool Desktop::open(const QUrl &url)
{
    if (recording) {
        opened.append(url);
        return handledWhileRecording;
    }
    return QDesktopServices::openUrl(url);
}

void Desktop::setRecording(bool on, bool handled)
{
    recording = on;
    handledWhileRecording = handled;
    opened.clear();
}

QList<QUrl> Desktop::takeOpened()
{
    return std::exchange(opened, {});
}

} // namespace brevaro

#include "ui/Desktop.h"

#include <QDesktopServices>

namespace brevaro {

namespace {
bool recording = false;
QList<QUrl> opened;
} // namespace

void Desktop::open(const QUrl &url)
{
    if (recording) {
        opened.append(url);
        return;
    }
    // Whether a handler was found is not reported: the desktop shows its own error.
    QDesktopServices::openUrl(url);
}

void Desktop::setRecording(bool on)
{
    recording = on;
    opened.clear();
}

QList<QUrl> Desktop::takeOpened()
{
    return std::exchange(opened, {});
}

} // namespace brevaro

#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace brevaro {

// The program's home page and mail address, in this one place.
inline constexpr char16_t HomePageAddress[] = u"https://brevaro.example.org/";
inline constexpr char16_t MailAddress[] = u"brevaro@example.org";

// Hands files and addresses to the desktop's handler. Tests switch to recording.
class Desktop
{
public:
    // False when no handler could be started. failedLater is called when the handler started
    // but then gave up (no program for the file, or one that would not run).
    static bool open(const QUrl &url, const std::function<void()> &failedLater = {});

    // While on, addresses are recorded instead of opened, and open() answers `handled`.
    static void setRecording(bool on, bool handled = true);
    static QList<QUrl> takeOpened();
};

} // namespace brevaro

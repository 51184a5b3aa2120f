#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace brevaro {

// The open and save dialogs for test files and crib lists ("*.txt").
// Tests queue the names the next dialogs return instead of showing them.
class FileDialogs
{
public:
    // The chosen file, or the empty text when the user cancelled.
    static QString openFileName(QWidget *parent);
    static QString saveFileName(QWidget *parent);

    // While on, no dialog is shown: each returns the next queued name, or cancels when none is
    // queued.
    static void setScripted(bool on);
    static void queueFileName(const QString &name);
    // How many dialogs were asked for since scripting was switched on.
    static int requested();

private:
    static bool scriptedAnswer(QString &name);
};

} // namespace brevaro

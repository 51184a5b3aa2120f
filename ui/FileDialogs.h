#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace brevaro {

// The open and save dialogs for test files and crib lists ("*.txt"), and save dialogs for
// the printed forms of a crib list.
// Tests queue the names the next dialogs return instead of showing them.
class FileDialogs
{
public:
    // The chosen file, or the empty text when the user cancelled. The open dialog starts in
    // folder; the save dialog in the folder of suggested, with its name filled in.
    static QString openFileName(QWidget *parent, const QString &folder = {});
    // The same choosing one file or several; a queued name holds several joined by LF.
    static QStringList openFileNames(QWidget *parent, const QString &folder = {});
    static QString saveFileName(QWidget *parent, const QString &suggested = {});
    // A save dialog for other kinds of files: filter as "PDF (*.pdf)", the suffix added to a
    // name typed without one, and the name first offered.
    static QString saveFileName(QWidget *parent, const QString &filter, const QString &suffix,
                                const QString &suggested);

    // Whether path is one of the loaded test files, which saving there would replace; then a
    // warning says so, with the command line's reason.
    static bool refusedOverInput(QWidget *parent, const QString &path, const QStringList &inputs);

    // While on, no dialog is shown: each returns the next queued name, or cancels when none is
    // queued.
    static void setScripted(bool on);
    static void queueFileName(const QString &name);
    // How many dialogs were asked for since scripting was switched on.
    static int requested();
    // Where the last dialog asked for would have started (folder or suggested file).
    static QString lastStart();

private:
    static bool scriptedAnswer(QString &name);
};

} // namespace brevaro

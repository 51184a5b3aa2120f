#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace brevaro {

// The program's message boxes: caption "Brevaro", one OK button, owned by the window given.
// Tests switch to recording, so that no box waits for a click.
class MessageBoxes
{
public:
    enum class Icon
    {
        Information,
        Warning,
        Question
    };
    struct Shown
    {
        Icon icon;
        QString text;
    };

    static void information(QWidget *owner, const QString &text);
    static void warning(QWidget *owner, const QString &text);
    // Yes and No, No the default; true for Yes.
    static bool question(QWidget *owner, const QString &text);

    // While on, boxes are recorded instead of shown.
    static void setRecording(bool on);
    // The boxes recorded since the last call, oldest first.
    static QList<Shown> takeShown();
    // The answer recorded questions get; No unless set.
    static void setAnswer(bool yes);

private:
    static int show(QWidget *owner, Icon icon, const QString &rawText);
};

// "Успешно выполнено!" with where the file went.
QString savedMessage(const QString &path);

} // namespace brevaro

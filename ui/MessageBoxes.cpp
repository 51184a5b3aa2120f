/*
 * Shows message boxes and waits for the click or, while recording, notes them in a list and
 * returns at once. The recording state is file-wide, so it holds for every window until it is
 * switched again.
 */
#include "ui/MessageBoxes.h"

#include "common/SystemErrors.h"

#include <QDir>
#include <QMessageBox>

namespace brevaro {

namespace {
bool recording = false;
bool answer = false;
QList<MessageBoxes::Shown> recorded;
} // namespace

void MessageBoxes::information(QWidget *owner, const QString &text)
{
    show(owner, Icon::Information, text);
}

void MessageBoxes::warning(QWidget *owner, const QString &text)
{
    show(owner, Icon::Warning, text);
}

bool MessageBoxes::question(QWidget *owner, const QString &text)
{
    // Handled here because show answers Ok for a recorded box, which could never count as Yes.
    if (recording) {
        recorded.append({Icon::Question, text});
        return answer;
    }
    return show(owner, Icon::Question, text) == QMessageBox::Yes;
}

void MessageBoxes::setRecording(bool on)
{
    // Switching either way sets the answer back to No, so setAnswer must come after this call.
    recording = on;
    answer = false;
    recorded.clear();
}

void MessageBoxes::setAnswer(bool yes)
{
    answer = yes;
}

QList<MessageBoxes::Shown> MessageBoxes::takeShown()
{
    return std::exchange(recorded, {});
}

QString savedMessage(const QString &path)
{
    return QStringLiteral("Успешно выполнено!\nФайл сохранён: «%1».")
        .arg(QDir::toNativeSeparators(path));
}

namespace {

// A path wraps only before a slash, never right after one: the label would otherwise break it
// after its first, leaving "«/" alone on a line.
QString shownText(QString text)
{
    // The zero-width space allows a break before each slash and the word joiner forbids one after
    // it. Recorded texts are left without these marks.
    text.replace(u'/', QStringLiteral("\u200B/\u2060"));
    return text;
}

} // namespace

int MessageBoxes::show(QWidget *owner, Icon icon, const QString &rawText)
{
    if (recording) {
        recorded.append({icon, inRussian(rawText)});
        return QMessageBox::Ok;
    }
    const QString text = shownText(inRussian(rawText));
    if (icon == Icon::Question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Brevaro"), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        box.setDefaultButton(QMessageBox::No);
        return box.exec();
    }
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Brevaro"), text, QMessageBox::Ok, owner);
    return box.exec();
}

} // namespace brevaro

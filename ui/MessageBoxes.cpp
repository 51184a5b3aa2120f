#include "ui/MessageBoxes.h"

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
    if (recording) {
        recorded.append({Icon::Question, text});
        return answer;
    }
    return show(owner, Icon::Question, text) == QMessageBox::Yes;
}

void MessageBoxes::setRecording(bool on)
{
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

int MessageBoxes::show(QWidget *owner, Icon icon, const QString &text)
{
    if (recording) {
        recorded.append({icon, text});
        return QMessageBox::Ok;
    }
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

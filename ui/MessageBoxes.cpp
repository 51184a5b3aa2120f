#include "ui/MessageBoxes.h"

#include <QMessageBox>

namespace brevaro {

namespace {
bool recording = false;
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

void MessageBoxes::setRecording(bool on)
{
    recording = on;
    recorded.clear();
}

QList<MessageBoxes::Shown> MessageBoxes::takeShown()
{
    return std::exchange(recorded, {});
}

void MessageBoxes::show(QWidget *owner, Icon icon, const QString &text)
{
    if (recording) {
        recorded.append({icon, text});
        return;
    }
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Brevaro"), text, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace brevaro

#include "ui/SpinEdit.h"

#include "ui/SpinRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

namespace brevaro {

SpinEdit::SpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (m_setting)
            Q_EMIT changed();
        Q_EMIT textChanged();
    });
}

int SpinEdit::value() const
{
    return spinValue(text());
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(value));
}

void SpinEdit::setText(const QString &text)
{
    const bool outer = !m_setting;
    m_setting = true;
    lineEdit()->setText(text);
    // A correction made from changed() sets the text again inside this call.
    if (outer)
        m_setting = false;
}

void SpinEdit::setEditorEnabled(bool enabled)
{
    m_editorEnabled = enabled;
    // Only the text is locked: the spin box's own read-only state would lock the arrows too.
    lineEdit()->setReadOnly(!enabled);
    // A field that takes no typing must not look like one that does: the window's colour
    // behind the number, no text cursor, and a tip that says how it changes.
    QPalette look = palette();
    if (!enabled)
        look.setColor(QPalette::Base, look.color(QPalette::Window));
    setPalette(enabled ? QPalette() : look);
    lineEdit()->setCursor(enabled ? Qt::IBeamCursor : Qt::ArrowCursor);
    setToolTip(enabled ? QString()
                       : QStringLiteral("Не вводится с клавиатуры: меняется стрелками (мышью или "
                                        "клавишами ↑ и ↓)"));
}

void SpinEdit::stepBy(int steps)
{
    // At the end of the 32-bit range an arrow leaves the value as it is.
    if (const std::optional<int> stepped = steppedSpinValue(value(), steps))
        setValue(*stepped);
}

QValidator::State SpinEdit::validate(QString &input, int &) const
{
    // Any text may stand in the field, what is not an integer counts as 0; only a pasted
    // fraction is refused like a typed one.
    if (input.contains(u'.') || input.contains(u','))
        return QValidator::Invalid;
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString &) const {}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    return isEnabled() ? (StepUpEnabled | StepDownEnabled) : StepNone;
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        QAbstractSpinBox::keyPressEvent(event);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The field steps by one only.
        event->accept();
        return;
    default:
        break;
    }
    // Enter finishes the field and goes on to the dialog's default button.
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        // No decimal separator: "4.5" would not read as a number and count as 0.
        const bool allowed = typed.size() == 1 && ((typed.at(0) >= u'0' && typed.at(0) <= u'9') ||
                                                   typed == u"+" || typed == u"-");
        if (!m_editorEnabled || !allowed) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::wheelEvent(QWheelEvent *event)
{
    // Scrolling over the dialog does not change values by accident.
    event->ignore();
}

} // namespace brevaro

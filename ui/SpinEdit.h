#pragma once

#include <QAbstractSpinBox>

namespace brevaro {

// A numeric field with up and down arrows and no bounds of its own. Its value is its text read
// as an integer (0 for any other text); typing takes only digits and signs. changed() follows a
// change of the text made by the arrows or by setText(); typed text, which may be partial ("",
// "-") while the user is at it, is signalled by editingFinished() when the field loses the
// focus or Enter is pressed.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    int value() const;
    void setValue(int value);
    void setText(const QString &text);

    // With typing disabled the value changes only through the arrows.
    void setEditorEnabled(bool enabled);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

Q_SIGNALS:
    void changed();
    // Any change of the text, typed ones included, partial or not.
    void textChanged();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_editorEnabled = true;
    bool m_setting = false;
};

} // namespace brevaro

#pragma once

#include <QAbstractSpinBox>

namespace brevaro {

// A numeric field with up and down arrows and no bounds of its own. Its value is its text read
// as an integer (0 for any other text); typing takes only digits, signs and the decimal
// separator. changed() follows every change of the text, typed, stepped or set.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    int value() const;
    void setValue(int value);
    void setText(const QString &text);

    // With typing disabled the value changes only through the arrows.
    bool editorEnabled() const { return m_editorEnabled; }
    void setEditorEnabled(bool enabled);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

Q_SIGNALS:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_editorEnabled = true;
};

} // namespace brevaro

#include "ui/Unit2.h"

#include "settings/SpinRules.h"
#include "ui/Pictures.h"
#include "ui/SpinEdit.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace brevaro {

namespace {

template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TForm2::TForm2(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowIcon(pictureIcon(Picture::Settings));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(288, 318);

    shablons = named(new QGroupBox(QStringLiteral("Вариант шаблона"), this), "shablons");
    shablons->setGeometry(8, 8, 273, 81);
    answerFirstItem = named(new QRadioButton(QStringLiteral("Правильный ответ - первый"), shablons),
                            "answerFirstItem");
    answerFirstItem->setGeometry(8, 22, 257, 22);
    answerMarkedItem =
        named(new QRadioButton(QStringLiteral("Правильный ответ выделен знаком"), shablons),
              "answerMarkedItem");
    answerMarkedItem->setGeometry(8, 48, 257, 22);
    shablonsItems = new QButtonGroup(this);
    shablonsItems->addButton(answerFirstItem, ConversionSettings::AnswerFirst);
    shablonsItems->addButton(answerMarkedItem, ConversionSettings::AnswerMarked);
    answerFirstItem->setChecked(true);

    GroupBox1 = named(new QGroupBox(this), "GroupBox1");
    GroupBox1->setGeometry(8, 96, 273, 185);

    Label1 = addLabel("Label1", QStringLiteral("Количество букв"), 8, 16);
    b = named(new SpinEdit(GroupBox1), "b");
    b->setGeometry(112, 12, 41, 22);
    b->setEditorEnabled(false);
    Label1->setBuddy(b);

    Label2 = addLabel("Label2", QStringLiteral("Количество слов"), 8, 45);
    s = named(new SpinEdit(GroupBox1), "s");
    s->setGeometry(112, 40, 41, 22);
    s->setEditorEnabled(false);
    Label2->setBuddy(s);

    Label3 = addLabel("Label3", QStringLiteral("Копировать ответ начиная с символа"), 8, 132);
    sy = named(new SpinEdit(GroupBox1), "sy");
    sy->setGeometry(216, 130, 41, 22);
    Label3->setBuddy(sy);

    Label4 = addLabel("Label4", QStringLiteral("Знак"), 176, 16);
    znak = named(new QLineEdit(GroupBox1), "znak");
    znak->setGeometry(208, 12, 41, 21);
    Label4->setBuddy(znak);

    Label5 = addLabel("Label5", QStringLiteral("№ строки вопроса"), 8, 74);
    N = named(new SpinEdit(GroupBox1), "N");
    N->setGeometry(112, 72, 41, 22);
    Label5->setBuddy(N);

    Label6 = addLabel("Label6", QStringLiteral("Копировать вопрос начиная с символа"), 8, 103);
    KV = named(new SpinEdit(GroupBox1), "KV");
    KV->setGeometry(216, 101, 41, 22);
    Label6->setBuddy(KV);

    save = named(new QPushButton(QStringLiteral("Сохранить"), this), "save");
    save->setGeometry(205, 288, 75, 25);
    QFont bold = save->font();
    bold.setBold(true);
    save->setFont(bold);
    // Enter in a field does not save behind the user's back.
    save->setAutoDefault(false);

    // Design values.
    b->setText(QStringLiteral("7"));
    s->setText(QStringLiteral("5"));
    sy->setValue(4);
    znak->setText(QStringLiteral("+"));
    N->setValue(1);
    KV->setValue(1);

    setTabOrder(answerFirstItem, b);
    setTabOrder(b, s);
    setTabOrder(s, sy);
    setTabOrder(sy, znak);
    setTabOrder(znak, N);
    setTabOrder(N, KV);
    setTabOrder(KV, save);

    connect(b, &SpinEdit::changed, this, &TForm2::bChange);
    connect(s, &SpinEdit::changed, this, &TForm2::sChange);
    connect(sy, &SpinEdit::changed, this, &TForm2::syChange);
    connect(N, &SpinEdit::changed, this, &TForm2::NChange);
    connect(KV, &SpinEdit::changed, this, &TForm2::KVChange);
    connect(save, &QPushButton::clicked, this, &TForm2::saveClick);
}

QLabel *TForm2::addLabel(const char *name, const QString &text, int x, int y)
{
    QLabel *label = named(new QLabel(text, GroupBox1), name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

bool TForm2::Open(ConversionSettings &settings)
{
    setShablonsIndex(settings.Format);
    b->setText(settings.KB);
    KV->setValue(settings.KV);
    s->setText(settings.KS);
    znak->setText(settings.Znak);
    N->setValue(settings.Number);
    sy->setValue(settings.SY);

    if (QWidget *owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    m_target = &settings;
    const bool saved = exec() == QDialog::Accepted;
    m_target = nullptr;
    return saved;
}

int TForm2::shablonsIndex() const
{
    return shablonsItems->checkedId();
}

void TForm2::setShablonsIndex(int index)
{
    if (QAbstractButton *item = shablonsItems->button(index)) {
        item->setChecked(true);
        return;
    }
    // A template from Settings.ini that the dialog does not offer: neither item is selected.
    shablonsItems->setExclusive(false);
    answerFirstItem->setChecked(false);
    answerMarkedItem->setChecked(false);
    shablonsItems->setExclusive(true);
}

void TForm2::saveClick()
{
    if (m_target) {
        ConversionSettings &settings = *m_target;
        settings.KB = b->text();
        settings.KS = s->text();
        settings.KV = KV->value();
        settings.SY = sy->value();
        settings.Znak = znak->text();
        settings.Number = N->value();
        // With neither item selected the template stays what it was.
        if (shablonsIndex() >= 0)
            settings.Format = shablonsIndex();
    }
    accept();
}

void TForm2::correct(SpinEdit *edit, int minimum)
{
    // Setting the corrected text runs the handler again, which then finds nothing to correct.
    if (const std::optional<QString> corrected = correctedSpinText(edit->text(), minimum))
        edit->setText(*corrected);
}

void TForm2::bChange()
{
    correct(b, LetterLimitMinimum);
}

void TForm2::sChange()
{
    correct(s, WordLimitMinimum);
}

void TForm2::syChange()
{
    correct(sy, AnswerStartMinimum);
}

void TForm2::NChange()
{
    correct(N, QuestionLineMinimum);
}

void TForm2::KVChange()
{
    correct(KV, QuestionStartMinimum);
}

} // namespace brevaro

#include "ui/Unit2.h"

#include "ui/Pictures.h"
#include "ui/SettingsSample.h"
#include "ui/SpinEdit.h"
#include "ui/SpinRules.h"
#include "ui/WindowPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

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

    // The arrangement of the design, in layouts: its sizes are the least the controls get, and
    // a wider system font widens the dialog instead of covering the labels.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 5);
    layout->setSpacing(7);

    shablons = named(new QGroupBox(QStringLiteral("Вариант шаблона"), this), "shablons");
    shablons->setMinimumSize(273, 81);
    answerFirstItem = named(new QRadioButton(QStringLiteral("Правильный ответ - первый"), shablons),
                            "answerFirstItem");
    answerMarkedItem =
        named(new QRadioButton(QStringLiteral("Правильный ответ выделен знаком"), shablons),
              "answerMarkedItem");
    auto *items = new QVBoxLayout(shablons);
    items->addWidget(answerFirstItem);
    items->addWidget(answerMarkedItem);
    shablonsItems = new QButtonGroup(this);
    shablonsItems->addButton(answerFirstItem, ConversionSettings::AnswerFirst);
    shablonsItems->addButton(answerMarkedItem, ConversionSettings::AnswerMarked);
    answerFirstItem->setChecked(true);
    layout->addWidget(shablons);

    GroupBox1 = named(new QGroupBox(this), "GroupBox1");
    // The design height leaves a blank under the fields; the sample below needs the room more.
    GroupBox1->setMinimumWidth(273);
    auto *fields = new QGridLayout(GroupBox1);
    fields->setContentsMargins(8, 10, 8, 8);
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    fields->setColumnStretch(2, 1);
    fields->setRowStretch(5, 1);
    const auto spin = [this](const char *name, bool typing) {
        auto *edit = named(new SpinEdit(GroupBox1), name);
        edit->setEditorEnabled(typing);
        const int digits = edit->fontMetrics().horizontalAdvance(QStringLiteral("9999"));
        edit->setFixedSize(std::max(41, digits + 24), std::max(22, edit->sizeHint().height()));
        return edit;
    };
    const auto label = [this](const char *name, const QString &text, QWidget *buddy) {
        auto *l = named(new QLabel(text, GroupBox1), name);
        l->setBuddy(buddy);
        return l;
    };

    b = spin("b", false);
    Label1 = label("Label1", QStringLiteral("Количество букв"), b);
    znak = named(new QLineEdit(GroupBox1), "znak");
    znak->setFixedWidth(std::max(41, b->width()));
    Label4 = label("Label4", QStringLiteral("Знак"), znak);
    s = spin("s", false);
    Label2 = label("Label2", QStringLiteral("Количество слов"), s);
    N = spin("N", true);
    Label5 = label("Label5", QStringLiteral("№ строки вопроса"), N);
    KV = spin("KV", true);
    Label6 = label("Label6", QStringLiteral("Копировать вопрос начиная с символа"), KV);
    sy = spin("sy", true);
    Label3 = label("Label3", QStringLiteral("Копировать ответ начиная с символа"), sy);

    fields->addWidget(Label1, 0, 0);
    fields->addWidget(b, 0, 1);
    fields->addWidget(Label4, 0, 2, Qt::AlignRight);
    fields->addWidget(znak, 0, 3);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(s, 1, 1);
    fields->addWidget(Label5, 2, 0);
    fields->addWidget(N, 2, 1);
    fields->addWidget(Label6, 3, 0, 1, 3);
    fields->addWidget(KV, 3, 3);
    fields->addWidget(Label3, 4, 0, 1, 3);
    fields->addWidget(sy, 4, 3);
    layout->addWidget(GroupBox1, 1);

    // Documents: the correct answer may be shown by its formatting instead of the sign.
    auto *documentRows = new QVBoxLayout;
    documentRows->setSpacing(3);
    auto *markingRow = new QHBoxLayout;
    markedInDocument =
        named(new QCheckBox(QStringLiteral("Правильный ответ выделен в документе"), this),
              "markedInDocument");
    markedBy = named(new QComboBox(this), "markedBy");
    markedBy->addItem(QStringLiteral("полужирным"), int(MarkedBy::Bold));
    markedBy->addItem(QStringLiteral("подчёркиванием"), int(MarkedBy::Underline));
    markedBy->addItem(QStringLiteral("цветом фона"), int(MarkedBy::Highlight));
    markedBy->addItem(QStringLiteral("цветом текста"), int(MarkedBy::Color));
    markedBy->setEnabled(false);
    markedInDocument->setToolTip(
        QStringLiteral("Для документов .docx и .odt: к строке, весь текст которой так выделен, "
                       "добавляется знак"));
    connect(markedInDocument, &QCheckBox::toggled, markedBy, &QWidget::setEnabled);
    // The choice sits under the box it belongs to, so the dialog keeps its width.
    documentRows->addWidget(markedInDocument);
    markingRow->addSpacing(22);
    markingRow->addWidget(markedBy, 1);
    documentRows->addLayout(markingRow);
    layout->addLayout(documentRows);

    // What the values make of the first tests, while they are being changed.
    sample = new SettingsSample(this);
    layout->addWidget(sample);

    // Enter saves (the bold default button), Escape cancels.
    save = named(new QPushButton(QStringLiteral("Сохранить"), this), "save");
    QFont bold = save->font();
    bold.setBold(true);
    save->setFont(bold);
    save->setMinimumSize(75, 25);
    save->setDefault(true);
    cancel = named(new QPushButton(QStringLiteral("Отмена"), this), "cancel");
    cancel->setMinimumSize(75, 25);
    cancel->setAutoDefault(false);
    defaults = named(new QPushButton(QStringLiteral("По умолчанию"), this), "defaults");
    defaults->setMinimumSize(75, 25);
    defaults->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The design's client area, or more when the font needs it.
    m_designSize = layout->sizeHint().expandedTo(QSize(288, 318));
    sample->hide();
    layout->invalidate();
    m_sizeWithoutSample = layout->sizeHint().expandedTo(QSize(288, 318));
    sample->show();
    setFixedSize(m_designSize);

    showSettings(ConversionSettings());

    // As the fields are laid out: row by row, left to right.
    setTabOrder(answerFirstItem, b);
    setTabOrder(b, znak);
    setTabOrder(znak, s);
    setTabOrder(s, N);
    setTabOrder(N, KV);
    setTabOrder(KV, sy);
    setTabOrder(sy, markedInDocument);
    setTabOrder(markedInDocument, markedBy);
    setTabOrder(markedBy, defaults);
    setTabOrder(defaults, save);
    setTabOrder(save, cancel);

    connect(b, &SpinEdit::changed, this, &TForm2::bChange);
    connect(s, &SpinEdit::changed, this, &TForm2::sChange);
    connect(sy, &SpinEdit::changed, this, &TForm2::syChange);
    connect(N, &SpinEdit::changed, this, &TForm2::NChange);
    connect(KV, &SpinEdit::changed, this, &TForm2::KVChange);
    // Typed text is corrected once the field is left.
    connect(b, &SpinEdit::editingFinished, this, &TForm2::bChange);
    connect(s, &SpinEdit::editingFinished, this, &TForm2::sChange);
    connect(sy, &SpinEdit::editingFinished, this, &TForm2::syChange);
    connect(N, &SpinEdit::editingFinished, this, &TForm2::NChange);
    connect(KV, &SpinEdit::editingFinished, this, &TForm2::KVChange);
    connect(save, &QPushButton::clicked, this, &TForm2::saveClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(defaults, &QPushButton::clicked, this, &TForm2::defaultsClick);
    for (SpinEdit *edit : {b, s, sy, N, KV})
        connect(edit, &SpinEdit::textChanged, this, &TForm2::updateSample);
    connect(znak, &QLineEdit::textChanged, this, &TForm2::updateSample);
    connect(shablonsItems, &QButtonGroup::idToggled, this, &TForm2::updateSample);
    connect(markedInDocument, &QCheckBox::toggled, this, &TForm2::updateSample);
    connect(markedBy, &QComboBox::currentIndexChanged, this, &TForm2::updateSample);
    updateSample();
}

void TForm2::showSettings(const ConversionSettings &settings)
{
    m_shownFormat = settings.Format;
    setShablonsIndex(settings.Format);
    b->setText(settings.KB);
    KV->setValue(settings.KV);
    s->setText(settings.KS);
    znak->setText(settings.Znak);
    N->setValue(settings.Number);
    sy->setValue(settings.SY);
}

bool TForm2::Open(ConversionSettings &settings)
{
    showSettings(settings);
    if (m_documents) {
        markedInDocument->setChecked(m_documents->markedInDocument);
        markedBy->setCurrentIndex(std::max(0, markedBy->findData(int(m_documents->markedBy))));
    }
    // Fields that already held these values signalled no change.
    updateSample();
    // A screen too low for the whole dialog (a small display at 200 %) gets it without the
    // sample rather than with its fields pressed into each other.
    const bool room = hasRoomFor(m_designSize);
    sample->setVisible(room);
    const QSize size = room ? m_designSize : m_sizeWithoutSample;
    setFixedSize(size);
    fitIntoScreen(this, size, parentWidget());
    m_target = &settings;
    const bool saved = exec() == QDialog::Accepted;
    m_target = nullptr;
    // The main window may load another file meanwhile; this one is not kept alive here.
    sample->setText(std::nullopt);
    return saved;
}

bool TForm2::hasRoomFor(QSize size) const
{
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *shownOn = over ? over->screen() : screen();
    if (!shownOn)
        return true;
    // The frame this dialog will get, taken from the window it is shown over.
    QSize frame;
    if (over && over->isVisible())
        frame = over->frameGeometry().size() - over->geometry().size();
    const QSize area = shownOn->availableGeometry().size();
    return size.width() + frame.width() <= area.width() &&
           size.height() + frame.height() <= area.height();
}

void TForm2::setSampleText(std::optional<TestText> text, const DocumentOptions &readWith,
                           Reread reread)
{
    m_sampleReadWith.reset();
    if (text && !text->documentKind().isEmpty())
        m_sampleReadWith = readWith;
    m_sampleText = text;
    m_reread = m_sampleReadWith ? std::move(reread) : Reread();
    m_rereadTexts.clear();
    sample->setText(std::move(text));
    updateSample();
}

ConversionSettings TForm2::editedSettings(int formatWhenNone) const
{
    // A field that is still being typed counts as Save would correct it.
    const auto corrected = [](const SpinEdit *edit, int minimum) {
        return correctedSpinText(edit->text(), minimum).value_or(edit->text());
    };
    ConversionSettings settings;
    settings.KB = corrected(b, LetterLimitMinimum);
    settings.KS = corrected(s, WordLimitMinimum);
    settings.KV = spinValue(corrected(KV, QuestionStartMinimum));
    settings.SY = spinValue(corrected(sy, AnswerStartMinimum));
    settings.Znak = znak->text();
    settings.Number = spinValue(corrected(N, QuestionLineMinimum));
    settings.Format = shablonsIndex() >= 0 ? shablonsIndex() : formatWhenNone;
    return settings;
}

void TForm2::updateSample()
{
    const ConversionSettings settings = editedSettings(m_shownFormat);
    // A document's lines carry the marking it was loaded with; the run reads it again with the
    // marking and sign as they will be then.
    QString note;
    if (m_sampleReadWith) {
        const MarkedBy marking = markedInDocument->isChecked()
                                     ? MarkedBy(markedBy->currentData().toInt())
                                     : MarkedBy::None;
        const bool asRead = marking == m_sampleReadWith->markedBy &&
                            (marking == MarkedBy::None || settings.Znak == m_sampleReadWith->sign);
        const std::optional<TestText> *again = asRead ? nullptr : rereadSample(marking, settings);
        if (again && *again)
            sample->setText(**again);
        else
            sample->setText(m_sampleText);
        if (!asRead && !(again && *again))
            note = QStringLiteral("Образец — по документу, каким он был загружен; "
                                  "преобразование прочитает его заново с новым выделением и "
                                  "знаком.");
    }
    sample->showFor(settings, note);
}

const std::optional<TestText> *TForm2::rereadSample(MarkedBy marking,
                                                    const ConversionSettings &settings)
{
    if (!m_reread)
        return nullptr;
    const DocumentOptions wanted{marking, marking == MarkedBy::None ? QString() : settings.Znak};
    const QString key = QString::number(int(wanted.markedBy)) + u'\n' + wanted.sign;
    auto found = m_rereadTexts.find(key);
    if (found == m_rereadTexts.end()) {
        // A sign typed letter by letter reads the document for each: only the last few stay.
        if (m_rereadTexts.size() >= 8)
            m_rereadTexts.clear();
        found = m_rereadTexts.insert(key, m_reread(wanted));
    }
    return &found.value();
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

void TForm2::defaultsClick()
{
    showSettings(ConversionSettings());
}

void TForm2::saveClick()
{
    // What is still being typed is corrected as if the field had been left.
    bChange();
    sChange();
    syChange();
    NChange();
    KVChange();
    // With neither item selected the template stays what it was.
    if (m_target)
        *m_target = editedSettings(m_target->Format);
    if (m_target && m_documents) {
        m_documents->markedInDocument = markedInDocument->isChecked();
        m_documents->markedBy = MarkedBy(markedBy->currentData().toInt());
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

/*
 * Drives the settings dialog TForm2 through its controls and checks what it shows, corrects,
 * previews and stores. init() makes a fresh dialog for each run and cleanup() destroys it, so no
 * typed text or loaded sample passes from one case to the next. Tests that need the dialog open go
 * through openWith(), which starts the blocking Open() and works the controls from inside its
 * event loop; most results are copied to local variables and checked once Open() has returned. The
 * preview tests first hand over a text, then compare the sample's rows or messages with fixed
 * strings.
 */
#include "engine/ConversionSettings.h"
#include "engine/SampleRows.h"
#include "engine/TestReader.h"
#include "engine/TestText.h"
#include "ui/SettingsSample.h"
#include "ui/SpinEdit.h"
#include "ui/Unit2.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace brevaro;

// Makes the record a meta type so that addColumn() and QFETCH can carry it in a table row. The
// macro has to stand outside the namespace, hence the full name.
Q_DECLARE_METATYPE(brevaro::ConversionSettings)

namespace {

// Two tests: the question's initials, the right answer first, "+" on a wrong one.
const char TwoTests[] = "1. Как называется столица Франции\n"
                        "а) Париж\n"
                        "б) Рим +\n"
                        "\n"
                        "2. Самая большая планета\n"
                        "а) Юпитер газовый гигант с бурями и кольцами\n"
                        "б) Марс\n";

// Reads the literal, up to its first zero byte, as UTF-8. A text that does not load ends the
// program through qFatal: this helper returns a value, so the QtTest macros, which return without
// one, cannot be used here.
TestText sampleText(const char *source)
{
    auto text = TestText::fromBytes(QByteArray(source), QStringLiteral("UTF-8"));
    if (!text.hasValue())
        qFatal("sample text not loaded");
    return *text;
}

// Starts from the default record and changes single fields, so that a table row can state in one
// expression just what differs from the defaults.
ConversionSettings settingsWith(const std::function<void(ConversionSettings &)> &change)
{
    ConversionSettings s;
    change(s);
    return s;
}

} // namespace

// Qt Test runs these slots in the order of declaration and finds a test's table by name, so a test
// and its _data slot have to be renamed together. init() and cleanup() run around each row of a
// table, not just around each function.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void corrections_data();
    void corrections();
    void typedTextIsCorrectedWhenFieldIsLeft_data();
    void typedTextIsCorrectedWhenFieldIsLeft();
    void arrows_data();
    void arrows();
    void typingFilter_data();
    void typingFilter();
    void enterSavesWhatIsTyped_data();
    void enterSavesWhatIsTyped();
    void escapeAndCancelKeepSettings_data();
    void escapeAndCancelKeepSettings();
    void defaultsFillControlsOnly();
    void openCorrectsAndSaveStores();
    void saveCopiesEveryControl();
    void closeWithoutSavingKeepsSettings();
    void templateOutsideTheDialogIsKept();
    void questionStartStaysEnabledForMarkedTemplate();
    void sampleFollowsEachField_data();
    void sampleFollowsEachField();
    void sampleShowsBuiltInExample_data();
    void sampleShowsBuiltInExample();
    void sampleShowsWhyTheRunWouldStop_data();
    void sampleShowsWhyTheRunWouldStop();
    void sampleOfAVeryLongTestSaysItIsCut();
    void tabOrderFollowsLayout();
    void fieldsWithoutTypingLookReadOnly();

private:
    // Looks a SpinEdit up by object name. The result is null when there is none, so callers check
    // it before use.
    SpinEdit *field(const QString &name) const;
    // Runs Open on the dialog; `whileOpen` acts on the shown dialog and must close it.
    bool openWith(ConversionSettings &settings, const std::function<void()> &whileOpen);

    // Made in init() and deleted in cleanup(); null between runs.
    TForm2 *m_dialog = nullptr;
};

// The dialog gets no parent, so nothing but cleanup() deletes it.
void TestSettingsDialog::init()
{
    m_dialog = new TForm2;
}

// Runs after a failed row too, so a check that returns early neither leaks the dialog nor leaves
// its state to the next row.
void TestSettingsDialog::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
}

SpinEdit *TestSettingsDialog::field(const QString &name) const
{
    return m_dialog->findChild<SpinEdit *>(name);
}

// Open() blocks until the dialog closes, so whileOpen is queued first and runs inside the dialog's
// event loop. Capturing by reference works because these locals outlive that loop. A failed check
// inside whileOpen leaves just that function, which is why tests copy results out and check them
// afterwards. The return value is what Open() reported: true after a save.
bool TestSettingsDialog::openWith(ConversionSettings &settings,
                                  const std::function<void()> &whileOpen)
{
    bool ran = false;
    // The dialog is the timer's context object, so the queued call is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, m_dialog, [&] {
        ran = true;
        whileOpen();
        // Whatever the check did, the dialog must not stay open and hang the test.
        if (m_dialog->isVisible())
            m_dialog->reject();
    });
    const bool saved = m_dialog->Open(settings);
    // On failure QVERIFY returns without a value, which a function returning bool does not allow;
    // the lambda gives it a void function to leave. The failure is still recorded.
    [&] { QVERIFY(ran); }();
    return saved;
}

// Text set by code is corrected at once, unlike typed text. The lowest values the rows accept are
// 1 for b, N and KV, 3 for s and 0 for sy. Text that is no 32-bit integer counts as 0 and then
// meets the same bound, so abc in b becomes 1.
void TestSettingsDialog::corrections_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letters 0 becomes 1") << "b"
                                         << "0"
                                         << "1";
    QTest::newRow("letters negative becomes 1") << "b"
                                                << "-7"
                                                << "1";
    QTest::newRow("letters not an integer becomes 1") << "b"
                                                      << "abc"
                                                      << "1";
    QTest::newRow("letters 1 stays") << "b"
                                     << "1"
                                     << "1";
    // 0x10 counts as 16 and is in range, so the text keeps its hexadecimal form.
    QTest::newRow("letters hexadecimal stays as written") << "b"
                                                          << "0x10"
                                                          << "0x10";
    QTest::newRow("words 2 becomes 3") << "s"
                                       << "2"
                                       << "3";
    QTest::newRow("words empty becomes 3") << "s"
                                           << ""
                                           << "3";
    QTest::newRow("words 3 stays") << "s"
                                   << "3"
                                   << "3";
    QTest::newRow("answer start -5 becomes 0") << "sy"
                                               << "-5"
                                               << "0";
    QTest::newRow("answer start 0 stays") << "sy"
                                          << "0"
                                          << "0";
    // Counted as 0, the minus sign is allowed in sy and stays. In N, where the bound is 1, the
    // same text is replaced in a later row.
    QTest::newRow("answer start minus alone stays, it counts as 0") << "sy"
                                                                    << "-"
                                                                    << "-";
    QTest::newRow("question line 0 becomes 1") << "N"
                                               << "0"
                                               << "1";
    QTest::newRow("question line minus alone becomes 1") << "N"
                                                         << "-"
                                                         << "1";
    // The number is above 2147483647, the largest 32-bit integer. It is treated like text that is
    // no number, not cut down to the maximum.
    QTest::newRow("question line past 32 bits becomes 1") << "N"
                                                          << "99999999999"
                                                          << "1";
    QTest::newRow("question line with spaces before stays") << "N"
                                                            << "  12"
                                                            << "  12";
    QTest::newRow("question start 0 becomes 1") << "KV"
                                                << "0"
                                                << "1";
    QTest::newRow("question start 2 stays") << "KV"
                                            << "2"
                                            << "2";
}

void TestSettingsDialog::corrections()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shown);

    SpinEdit *edit = field(name);
    QVERIFY(edit);
    // The correction has to be done when setText() returns: the dialog is not shown and no event
    // loop runs here.
    edit->setText(text);
    QCOMPARE(edit->text(), shown);
}

// A field passes through invalid texts on the way to a valid one. After Backspace N is empty;
// turning that into 1 at once would make a following 3 into 13. So each row gives one text
// expected while typing and another for when the focus has moved on.
void TestSettingsDialog::typedTextIsCorrectedWhenFieldIsLeft_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("backspaces"); // pressed at the end of the text first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileTyping");
    QTest::addColumn<QString>("afterLeaving");

    QTest::newRow("question line: Backspace, then 3 gives 3") << "N" << 1 << "3"
                                                              << "3"
                                                              << "3";
    QTest::newRow("question line emptied: empty until left") << "N" << 1 << ""
                                                             << ""
                                                             << "1";
    QTest::newRow("question line minus alone") << "N" << 1 << "-"
                                               << "-"
                                               << "1";
    // 07 counts as 7 and is in range, so the leading zero survives.
    QTest::newRow("question line 0 then 7 is 7") << "N" << 1 << "07"
                                                 << "07"
                                                 << "07";
    QTest::newRow("answer start -5 becomes 0 when left") << "sy" << 1 << "-5"
                                                         << "-5"
                                                         << "0";
    QTest::newRow("answer start 12") << "sy" << 1 << "12"
                                     << "12"
                                     << "12";
    // The point is dropped as it is typed and the digits around it join to 45, which is valid and
    // needs no correction on leaving.
    QTest::newRow("question start 4.5: the point is refused") << "KV" << 1 << "4.5"
                                                              << "45"
                                                              << "45";
    QTest::newRow("question start 4,5: the comma is refused") << "KV" << 1 << "4,5"
                                                              << "45"
                                                              << "45";
}

void TestSettingsDialog::typedTextIsCorrectedWhenFieldIsLeft()
{
    QFETCH(QString, name);
    QFETCH(int, backspaces);
    QFETCH(QString, typed);
    QFETCH(QString, whileTyping);
    QFETCH(QString, afterLeaving);

    // A field gets the keyboard focus only in an active window, so the dialog is shown and waited
    // for first.
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    SpinEdit *edit = field(name);
    QVERIFY(edit);
    edit->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    // End puts the cursor behind the text, so that Backspace removes the old value. One press is
    // enough for the one-character defaults.
    QTest::keyClick(edit, Qt::Key_End);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), whileTyping);

    // Moving the focus to another control triggers the correction; the wait makes sure the field
    // has lost the focus before its text is compared.
    m_dialog->znak->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return !edit->hasFocus(); }));
    QCOMPARE(edit->text(), afterLeaving);
}

void TestSettingsDialog::arrows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");

    QTest::newRow("words down at 3 stays 3") << "s"
                                             << "3" << int(Qt::Key_Down) << "3";
    QTest::newRow("words up from 3") << "s"
                                     << "3" << int(Qt::Key_Up) << "4";
    QTest::newRow("letters down at 1 stays 1") << "b"
                                               << "1" << int(Qt::Key_Down) << "1";
    QTest::newRow("letters up from 7") << "b"
                                       << "7" << int(Qt::Key_Up) << "8";
    QTest::newRow("answer start down at 0 stays 0") << "sy"
                                                    << "0" << int(Qt::Key_Down) << "0";
    QTest::newRow("question start down from 5") << "KV"
                                                << "5" << int(Qt::Key_Down) << "4";
    // abc can stand in sy because it counts as 0, which is allowed there. One step up from 0 gives
    // 1.
    QTest::newRow("non-integer counts as 0") << "sy"
                                             << "abc" << int(Qt::Key_Up) << "1";
    // One step more would overflow a 32-bit integer, so the value has to stay.
    QTest::newRow("no step past the 32-bit range")
        << "N"
        << "2147483647" << int(Qt::Key_Up) << "2147483647";
    // A plain QSpinBox moves ten steps on Page Up; this field has to ignore the key.
    QTest::newRow("page keys do not step") << "KV"
                                           << "5" << int(Qt::Key_PageUp) << "5";
}

void TestSettingsDialog::arrows()
{
    QFETCH(QString, name);
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, shown);

    SpinEdit *edit = field(name);
    QVERIFY(edit);
    edit->setText(start);
    // The key event goes straight to the field, so neither a visible dialog nor the focus is
    // needed.
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(edit->text(), shown);
}

// The typed character goes behind the default text: 4 in sy, 1 in N and KV, 7 in b, 5 in s. The
// filter judges the character alone, so + is let through although 4+ is no number.
void TestSettingsDialog::typingFilter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("digit taken") << "sy"
                                 << "7"
                                 << "47";
    QTest::newRow("plus taken") << "sy"
                                << "+"
                                << "4+";
    QTest::newRow("decimal point refused") << "sy"
                                           << "."
                                           << "4";
    QTest::newRow("decimal comma refused") << "sy"
                                           << ","
                                           << "4";
    QTest::newRow("letter refused") << "sy"
                                    << "a"
                                    << "4";
    // In the settings file $ can start a hexadecimal number, but it cannot be typed here.
    QTest::newRow("dollar refused") << "N"
                                    << "$"
                                    << "1";
    QTest::newRow("space refused") << "KV"
                                   << " "
                                   << "1";
    QTest::newRow("letters field takes no digit") << "b"
                                                  << "5"
                                                  << "7";
    QTest::newRow("words field takes no digit") << "s"
                                                << "9"
                                                << "5";
}

void TestSettingsDialog::typingFilter()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    SpinEdit *edit = field(name);
    QVERIFY(edit);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
}

// Enter is pressed while the focus is still in N, so the correction made on leaving the field
// cannot be relied on. Saving has to correct the text itself before it stores the number.
void TestSettingsDialog::enterSavesWhatIsTyped_data()
{
    QTest::addColumn<QString>("typed"); // into N, replacing its text
    QTest::addColumn<int>("number");

    QTest::newRow("a number") << "3" << 3;
    QTest::newRow("empty: corrected on save") << "" << 1;
    QTest::newRow("minus alone: corrected on save") << "-" << 1;
}

void TestSettingsDialog::enterSavesWhatIsTyped()
{
    QFETCH(QString, typed);
    QFETCH(int, number);

    ConversionSettings settings;
    // 2 differs from the 3 and the 1 that the rows expect, so a save that leaves the record alone
    // fails the test.
    settings.Number = 2;
    bool focused = false;
    const bool saved = openWith(settings, [&] {
        m_dialog->N->setFocus();
        focused = QTest::qWaitFor([&] { return m_dialog->N->hasFocus(); });
        // The SpinEdit contains a QLineEdit. Selecting its text and pressing Delete empties the
        // field first, which is all that happens in the row that types nothing.
        m_dialog->N->findChild<QLineEdit *>()->selectAll();
        QTest::keyClick(m_dialog->N, Qt::Key_Delete);
        QTest::keyClicks(m_dialog->N, typed);
        QTest::keyClick(m_dialog->N, Qt::Key_Return);
    });
    QVERIFY(focused);
    QVERIFY(m_dialog->save->isDefault());
    QVERIFY(saved);
    QCOMPARE(settings.Number, number);
}

void TestSettingsDialog::escapeAndCancelKeepSettings_data()
{
    QTest::addColumn<bool>("escape"); // else the Отмена button

    QTest::newRow("Escape") << true;
    QTest::newRow("Отмена") << false;
}

// The edits have to be dropped although the preview has already followed them. The sample rows
// taken before and after the change show that the edits did reach the dialog.
void TestSettingsDialog::escapeAndCancelKeepSettings()
{
    QFETCH(bool, escape);

    ConversionSettings settings;
    const ConversionSettings before = settings;
    bool closed = false;
    QStringList sampleOpened, sampleChanged;
    m_dialog->setSampleText(sampleText(TwoTests));
    const bool saved = openWith(settings, [&] {
        sampleOpened = m_dialog->sample->rows();
        m_dialog->N->setText(QStringLiteral("2"));
        m_dialog->answerMarkedItem->click();
        sampleChanged = m_dialog->sample->rows();
        if (escape)
            QTest::keyClick(m_dialog->N, Qt::Key_Escape);
        else
            m_dialog->cancel->click();
        // Notes whether the key or button closed the dialog, before openWith() would close it as a
        // fallback.
        closed = !m_dialog->isVisible();
    });
    QVERIFY(closed);
    QVERIFY(!saved);
    // The first rows hold the question's number and initials, then the answer. With 2 in N the
    // second line is the question: а) Париж gives АП, and the eight words of the other test give
    // АЮГГСБИ, cut after seven characters. The marked template takes Рим + from the first test and
    // finds no mark in the second, whose row ends at the equals sign. The extra parentheses keep
    // the commas in the braces from splitting the macro's arguments.
    QCOMPARE(sampleOpened, (QStringList{"1КНСФ=Париж ", "2СБП=Юпитер газовый гигант с бурями и "}));
    QCOMPARE(sampleChanged, (QStringList{"АП=Рим + ", "АЮГГСБИ="}));
    QCOMPARE(settings, before);
    QCOMPARE(m_dialog->cancel->text(), QStringLiteral("Отмена"));
}

void TestSettingsDialog::defaultsFillControlsOnly()
{
    // The seven values set here all differ from the defaults, so a control that the defaults
    // button misses shows up below.
    ConversionSettings settings;
    settings.Format = 1;
    settings.KB = QStringLiteral("2");
    settings.KS = QStringLiteral("9");
    settings.Znak = QStringLiteral("*");
    settings.KV = 3;
    settings.SY = 1;
    settings.Number = 2;
    const ConversionSettings before = settings;
    QStringList shown;
    ConversionSettings afterDefaults;
    openWith(settings, [&] {
        m_dialog->defaults->click();
        shown = {QString::number(m_dialog->shablonsIndex()),
                 m_dialog->b->text(),
                 m_dialog->s->text(),
                 m_dialog->sy->text(),
                 m_dialog->znak->text(),
                 m_dialog->N->text(),
                 m_dialog->KV->text()};
        // Copied between the two clicks, when the controls show the defaults but the record must
        // still hold the values it was opened with.
        afterDefaults = settings;
        m_dialog->save->click();
    });
    QCOMPARE(m_dialog->defaults->text(), QStringLiteral("По умолчанию"));
    QCOMPARE(shown, (QStringList{"0", "7", "5", "4", "+", "1", "1"}));
    // Only Save stores them.
    QCOMPARE(afterDefaults, before);
    QCOMPARE(settings, ConversionSettings());
}

// Values from the record meet the same bounds as text in the fields: abc and the two zeros become
// 1, KS goes from 2 to 3 and SY from -3 to 0. Saving then stores the corrected values.
void TestSettingsDialog::openCorrectsAndSaveStores()
{
    ConversionSettings settings;
    settings.KB = QStringLiteral("abc");
    settings.KS = QStringLiteral("2");
    settings.Number = 0;
    settings.KV = 0;
    settings.SY = -3;
    QStringList shown;
    const bool saved = openWith(settings, [&] {
        shown = {m_dialog->b->text(), m_dialog->s->text(), m_dialog->N->text(),
                 m_dialog->KV->text(), m_dialog->sy->text()};
        m_dialog->save->click();
    });
    QVERIFY(saved);
    QCOMPARE(shown, (QStringList{"1", "3", "1", "1", "0"}));
    QCOMPARE(settings.KB, QStringLiteral("1"));
    QCOMPARE(settings.KS, QStringLiteral("3"));
    QCOMPARE(settings.Number, 1);
    QCOMPARE(settings.KV, 1);
    QCOMPARE(settings.SY, 0);
}

void TestSettingsDialog::saveCopiesEveryControl()
{
    // Seven values are moved off their defaults by click, arrow key or setText(). Comparing the
    // whole record also catches a value stored in the wrong member.
    ConversionSettings settings;
    const bool saved = openWith(settings, [&] {
        m_dialog->answerMarkedItem->click();
        QTest::keyClick(m_dialog->b, Qt::Key_Up);   // 8
        QTest::keyClick(m_dialog->s, Qt::Key_Down); // 4
        // Hexadecimal for 10. The record holds the number, not the text.
        m_dialog->sy->setText(QStringLiteral("0x0A"));
        m_dialog->znak->setText(QStringLiteral("**"));
        m_dialog->N->setText(QStringLiteral("3"));
        m_dialog->KV->setText(QStringLiteral("2"));
        m_dialog->save->click();
    });
    QVERIFY(saved);
    ConversionSettings expected;
    expected.Format = ConversionSettings::AnswerMarked;
    expected.KB = QStringLiteral("8");
    expected.KS = QStringLiteral("4");
    expected.SY = 10;
    expected.Znak = QStringLiteral("**");
    expected.Number = 3;
    expected.KV = 2;
    QCOMPARE(settings, expected);
}

void TestSettingsDialog::closeWithoutSavingKeepsSettings()
{
    ConversionSettings settings;
    const ConversionSettings before = settings;
    const bool saved = openWith(settings, [&] {
        m_dialog->answerMarkedItem->click();
        m_dialog->N->setText(QStringLiteral("5"));
        m_dialog->znak->setText(QStringLiteral("#"));
        // Closing the window has to count as a cancel, so Open() returns false.
        m_dialog->close();
    });
    QVERIFY(!saved);
    QCOMPARE(settings, before);
    // The controls keep what was typed until the next Open overwrites them.
    QCOMPARE(m_dialog->N->text(), QStringLiteral("5"));
    // The second Open() fills the controls from the unchanged record, which takes N from the
    // abandoned 5 back to 1.
    QString shownAgain;
    openWith(settings, [&] {
        shownAgain = m_dialog->N->text();
        m_dialog->close();
    });
    QCOMPARE(shownAgain, QStringLiteral("1"));
}

void TestSettingsDialog::templateOutsideTheDialogIsKept()
{
    ConversionSettings settings;
    // The dialog has no choice for template 2 and shows no selection, index -1. A save without a
    // new choice must leave the 2 in place and not write the index.
    settings.Format = 2;
    int shownIndex = 0;
    openWith(settings, [&] {
        shownIndex = m_dialog->shablonsIndex();
        m_dialog->save->click();
    });
    QCOMPARE(shownIndex, -1);
    QCOMPARE(settings.Format, 2);
}

void TestSettingsDialog::questionStartStaysEnabledForMarkedTemplate()
{
    // The dialog has not been opened here: its fields hold their defaults from construction on, so
    // one step up takes KV from 1 to 2.
    m_dialog->answerMarkedItem->click();
    QVERIFY(m_dialog->KV->isEnabled());
    QTest::keyClick(m_dialog->KV, Qt::Key_Up);
    QCOMPARE(m_dialog->KV->text(), QStringLiteral("2"));
}

// A row names a control, one way to change it and the sample rows expected right afterwards. For a
// button both typed and key are ignored; for the others a key other than 0 is pressed and typed is
// not used.
void TestSettingsDialog::sampleFollowsEachField_data()
{
    QTest::addColumn<ConversionSettings>("opened");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed"); // replaces the field's text, key by key
    QTest::addColumn<int>("key");       // pressed instead of typing, when not 0
    QTest::addColumn<QStringList>("rows");

    const ConversionSettings start;
    const ConversionSettings marked =
        settingsWith([](ConversionSettings &s) { s.Format = ConversionSettings::AnswerMarked; });
    QTest::newRow("template: marked lines") << start << "answerMarkedItem"
                                            << "" << 0 << QStringList{"1КНСФ=Рим + ", "2СБП="};
    // One step leads from 3 to 2. The limit counts the question's number as well, so 1К is already
    // two characters.
    QTest::newRow("letters: down arrow from 3")
        << settingsWith([](ConversionSettings &s) { s.KB = QStringLiteral("3"); }) << "b"
        << "" << int(Qt::Key_Down)
        << QStringList{"1К=Париж ", "2С=Юпитер газовый гигант с бурями и "};
    // At 5 the long answer runs as far as и; at 4 it ends one word earlier.
    QTest::newRow("words: down arrow from 5")
        << start << "s"
        << "" << int(Qt::Key_Down)
        << QStringList{"1КНСФ=Париж ", "2СБП=Юпитер газовый гигант с бурями "};
    // Positions count from 1: the default 4 starts behind а) and the space, 1 starts at the
    // letter. The а) then takes the place of one word, so the long answer loses its и.
    QTest::newRow("answer start: 1 keeps the letter")
        << start << "sy"
        << "1" << 0 << QStringList{"1КНСФ=а) Париж ", "2СБП=а) Юпитер газовый гигант с бурями "};
    // Both tests have a line with б), so unlike with the + sign the second row gets an answer too.
    QTest::newRow("sign: б)") << marked << "znak"
                              << "б)" << 0 << QStringList{"1КНСФ=Рим + ", "2СБП=Марс "};
    // The answer comes from the line after the question line, here Рим + and Марс.
    QTest::newRow("question line: 2") << start << "N"
                                      << "2" << 0 << QStringList{"АП=Рим + ", "АЮГГСБИ=Марс "};
    QTest::newRow("question start: 3")
        << start << "KV"
        << "3" << 0 << QStringList{".КНСФ=Париж ", ".СБП=Юпитер газовый гигант с бурями и "};
    // Opened with other values than the defaults, because otherwise the button would change
    // nothing and the check that the preview differs would fail.
    QTest::newRow("По умолчанию") << settingsWith([](ConversionSettings &s) {
        s.Format = ConversionSettings::AnswerMarked;
        s.KB = QStringLiteral("2");
    }) << "defaults"
                                  << "" << 0
                                  << QStringList{"1КНСФ=Париж ",
                                                 "2СБП=Юпитер газовый гигант с бурями и "};
}

void TestSettingsDialog::sampleFollowsEachField()
{
    QFETCH(ConversionSettings, opened);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QStringList, rows);

    QStringList before, after;
    bool changed = false, fromFile = false;
    m_dialog->setSampleText(sampleText(TwoTests));
    openWith(opened, [&] {
        before = m_dialog->sample->rows();
        // The fetched variable hides the member function field(). The search is for a plain
        // QWidget because a row may name a button or a line edit as well as a SpinEdit.
        auto *widget = m_dialog->findChild<QWidget *>(field);
        // A failure leaves the lambda alone: changed stays false and openWith() closes the dialog.
        QVERIFY(widget);
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            button->click();
        } else if (key != 0) {
            QTest::keyClick(widget, Qt::Key(key));
        } else {
            // Typed while the field has the focus: the sample does not wait for it to be left.
            widget->setFocus();
            QVERIFY(QTest::qWaitFor([&] { return widget->hasFocus(); }));
            // The control is either a line edit itself or contains one.
            auto *edit = qobject_cast<QLineEdit *>(widget);
            if (!edit)
                edit = widget->findChild<QLineEdit *>();
            edit->selectAll();
            QTest::keyClick(widget, Qt::Key_Delete);
            // keyClicks knows ASCII only; a Cyrillic letter goes as the text of a key.
            for (const QChar c : typed)
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, c, Qt::NoModifier);
            QVERIFY(widget->hasFocus());
        }
        changed = true;
        after = m_dialog->sample->rows();
        // Makes sure the rows come from the loaded text and not from the built-in example.
        fromFile = !m_dialog->sample->showsExample();
        m_dialog->reject();
    });
    QVERIFY(changed);
    QVERIFY(fromFile);
    // Guards the table: had the sample shown these rows on opening, the change would prove
    // nothing.
    QVERIFY(before != rows);
    QCOMPARE(after, rows);
}

void TestSettingsDialog::sampleShowsBuiltInExample_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("answer first") << int(ConversionSettings::AnswerFirst)
                                  << QStringList{"1КНСФ=Париж ",
                                                 "2СБПСС=Юпитер газовый гигант с бурями и ",
                                                 "3КГПВАЗ=азот ", "4КИЧП=два ", "5ВКГЧВП=1961 "};
    // Several marked answers of one test are joined, as in два семь, and a test without a mark
    // keeps an empty answer.
    QTest::newRow("marked") << int(ConversionSettings::AnswerMarked)
                            << QStringList{"1КНСФ=", "2СБПСС=", "3КГПВАЗ=азот ", "4КИЧП=два семь ",
                                           "5ВКГЧВП=1961 "};
}

void TestSettingsDialog::sampleShowsBuiltInExample()
{
    QFETCH(int, format);
    QFETCH(QStringList, rows);

    // A file shown before is not kept once the dialog has closed.
    m_dialog->setSampleText(sampleText(TwoTests));
    ConversionSettings settings;
    openWith(settings, [&] { m_dialog->reject(); });

    settings.Format = format;
    QStringList shown;
    bool example = false;
    QString title;
    openWith(settings, [&] {
        shown = m_dialog->sample->rows();
        example = m_dialog->sample->showsExample();
        title = m_dialog->sample->title();
        m_dialog->reject();
    });
    QVERIFY(example);
    QCOMPARE(title, QStringLiteral("Образец: встроенный пример"));
    QCOMPARE(shown, rows);
}

void TestSettingsDialog::sampleShowsWhyTheRunWouldStop_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<ConversionSettings>("opened");
    QTest::addColumn<QString>("typedLine"); // into N when not empty
    QTest::addColumn<QString>("problem");

    QTest::newRow("a test without an answer line")
        << QByteArray("один два\nа) три\n\nвопрос без ответа\n\nещё вопрос\nа) ответ\n")
        << ConversionSettings() << ""
        << "Преобразование остановится на тесте № 2 (строка 4): нет строки ответа после строки "
           "вопроса.";
    // The first test has three lines, so it has no fourth line to serve as the question.
    QTest::newRow("a question line past the first test")
        << QByteArray(TwoTests) << ConversionSettings() << "4"
        << "Преобразование остановится на тесте № 1 (строка 1): нет строки вопроса с указанным "
           "номером.";
    QTest::newRow("a file without tests, which has no rows to show")
        << QByteArray("\n\n") << ConversionSettings() << ""
        << "В загруженном файле нет тестов.";
    // The fault lies in the settings and not in a test, so this message names no test and no line.
    QTest::newRow("a template the dialog does not offer")
        << QByteArray(TwoTests) << settingsWith([](ConversionSettings &s) { s.Format = 2; }) << ""
        << "Преобразование не будет выполнено: неизвестный вариант шаблона Format=2: допустимы "
           "только 0 и 1.";
}

void TestSettingsDialog::sampleShowsWhyTheRunWouldStop()
{
    QFETCH(QByteArray, source);
    QFETCH(ConversionSettings, opened);
    QFETCH(QString, typedLine);
    QFETCH(QString, problem);

    QString shown;
    QStringList rowsShown, rowsBack;
    m_dialog->setSampleText(sampleText(source.constData()));
    openWith(opened, [&] {
        // Typed after opening, so the message has to follow the edit just as the rows do.
        if (!typedLine.isEmpty()) {
            m_dialog->N->findChild<QLineEdit *>()->selectAll();
            QTest::keyClicks(m_dialog->N, typedLine);
        }
        shown = m_dialog->sample->problem();
        rowsShown = m_dialog->sample->rows();
        // Values that convert bring the rows back: every test has a first line.
        m_dialog->defaults->click();
        // The marked template needs no answer line, so even the question without one gives a row
        // again.
        m_dialog->answerMarkedItem->click();
        rowsBack = m_dialog->sample->rows();
        m_dialog->reject();
    });
    QCOMPARE(shown, problem);
    // While the run would stop, the reason is shown in place of rows.
    QVERIFY(rowsShown.isEmpty());
    QCOMPARE(rowsBack.size(), qsizetype(CountTests(sampleText(source.constData()))));
}

void TestSettingsDialog::sampleOfAVeryLongTestSaysItIsCut()
{
    // A text without empty lines is one test; the sample reads only its start.
    QByteArray oneTest = "вопрос один\n";
    // An added line takes 15 bytes in UTF-8, since the Cyrillic letters take two each. Growing
    // past twice SampleBytes puts the end of the test well beyond the part the sample reads.
    while (oneTest.size() <= 2 * SampleBytes)
        oneTest += "а) ответ\n";
    m_dialog->setSampleText(sampleText(oneTest.constData()));
    QCOMPARE(m_dialog->sample->rows(), QStringList{"ВО=ответ "});
    QCOMPARE(m_dialog->sample->notes(),
             QStringLiteral("Тест № 1 длиннее 256 КБ: образец показывает только его начало."));

    m_dialog->N->setText(QStringLiteral("99999"));
    QCOMPARE(m_dialog->sample->problem(),
             QStringLiteral("Преобразование остановится на тесте № 1 (строка 1): нет строки "
                            "вопроса с указанным номером.\nТест № 1 длиннее 256 КБ: образец "
                            "показывает только его начало."));
}

// Tab goes through the fields as they stand: row by row, left to right.
void TestSettingsDialog::tabOrderFollowsLayout()
{
    const QList<QWidget *> wanted = std::initializer_list<QWidget *>{m_dialog->answerFirstItem,
                                                                     m_dialog->b,
                                                                     m_dialog->znak,
                                                                     m_dialog->s,
                                                                     m_dialog->N,
                                                                     m_dialog->KV,
                                                                     m_dialog->sy,
                                                                     m_dialog->markedInDocument,
                                                                     m_dialog->markedBy,
                                                                     m_dialog->defaults,
                                                                     m_dialog->save,
                                                                     m_dialog->cancel};
    QList<QWidget *> got;
    QWidget *w = m_dialog->answerFirstItem;
    do {
        // The focus chain is a ring that also holds widgets Tab does not stop at and the line
        // edits inside the fields. Those are skipped, and the walk ends when it is back at its
        // start.
        if (wanted.contains(w) && !got.contains(w))
            got.append(w);
        w = w->nextInFocusChain();
    } while (w != m_dialog->answerFirstItem);
    QStringList names;
    for (QWidget *x : got)
        names.append(x->objectName());
    QCOMPARE(got, wanted);
    // The fields' places in the dialog say the same.
    m_dialog->show();
    // Compares neighbours from entries 1 and 2 up to 5 and 6, that is from b to sy. The dialog is
    // shown first because the layout has not placed the fields before that.
    for (qsizetype i = 1; i + 1 < 7; ++i) {
        // The corners are mapped to the dialog so that fields with different parents can be
        // compared. x decides only when y is equal, so fields of one row need the same top edge.
        const QPoint a = wanted[i]->mapTo(m_dialog, QPoint()),
                     b = wanted[i + 1]->mapTo(m_dialog, QPoint());
        QVERIFY2(a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()), qPrintable(names.join(u' ')));
    }
}

// The letter and word limits take no typing; they show it, and their tip says how they change.
void TestSettingsDialog::fieldsWithoutTypingLookReadOnly()
{
    // Three signs have to agree for each field: a read-only line edit, a background in the
    // window's colour and a tip that mentions the arrow keys. For b and s all three must be
    // present, for N, KV and sy none.
    for (SpinEdit *field : {m_dialog->b, m_dialog->s, m_dialog->N, m_dialog->KV, m_dialog->sy}) {
        const bool typing = !field->findChild<QLineEdit *>()->isReadOnly();
        QCOMPARE(typing, field != m_dialog->b && field != m_dialog->s);
        const QPalette &p = field->palette();
        QCOMPARE(p.color(QPalette::Base) == p.color(QPalette::Window), !typing);
        QCOMPARE(field->toolTip().contains(QStringLiteral("меняется стрелками")), !typing);
    }
}

// Creates the application object that widgets need. The .moc include below is required because the
// Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"

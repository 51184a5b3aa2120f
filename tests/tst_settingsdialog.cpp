#include "settings/ConversionSettings.h"
#include "ui/SpinEdit.h"
#include "ui/Unit2.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace brevaro;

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

private:
    SpinEdit *field(const QString &name) const;
    // Runs Open on the dialog; `whileOpen` acts on the shown dialog and must close it.
    bool openWith(ConversionSettings &settings, const std::function<void()> &whileOpen);

    TForm2 *m_dialog = nullptr;
};

void TestSettingsDialog::init()
{
    m_dialog = new TForm2;
}

void TestSettingsDialog::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
}

SpinEdit *TestSettingsDialog::field(const QString &name) const
{
    return m_dialog->findChild<SpinEdit *>(name);
}

bool TestSettingsDialog::openWith(ConversionSettings &settings,
                                  const std::function<void()> &whileOpen)
{
    bool ran = false;
    QTimer::singleShot(0, m_dialog, [&] {
        ran = true;
        whileOpen();
        // Whatever the check did, the dialog must not stay open and hang the test.
        if (m_dialog->isVisible())
            m_dialog->reject();
    });
    const bool saved = m_dialog->Open(settings);
    [&] { QVERIFY(ran); }();
    return saved;
}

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
    QTest::newRow("answer start minus alone stays, it counts as 0") << "sy"
                                                                    << "-"
                                                                    << "-";
    QTest::newRow("question line 0 becomes 1") << "N"
                                               << "0"
                                               << "1";
    QTest::newRow("question line minus alone becomes 1") << "N"
                                                         << "-"
                                                         << "1";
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
    edit->setText(text);
    QCOMPARE(edit->text(), shown);
}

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
    QTest::newRow("question line 0 then 7 is 7") << "N" << 1 << "07"
                                                 << "07"
                                                 << "07";
    QTest::newRow("answer start -5 becomes 0 when left") << "sy" << 1 << "-5"
                                                         << "-5"
                                                         << "0";
    QTest::newRow("answer start 12") << "sy" << 1 << "12"
                                     << "12"
                                     << "12";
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

    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    SpinEdit *edit = field(name);
    QVERIFY(edit);
    edit->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_End);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), whileTyping);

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
    QTest::newRow("non-integer counts as 0") << "sy"
                                             << "abc" << int(Qt::Key_Up) << "1";
    QTest::newRow("no step past the 32-bit range")
        << "N"
        << "2147483647" << int(Qt::Key_Up) << "2147483647";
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
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(edit->text(), shown);
}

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
    settings.Number = 2;
    bool focused = false;
    const bool saved = openWith(settings, [&] {
        m_dialog->N->setFocus();
        focused = QTest::qWaitFor([&] { return m_dialog->N->hasFocus(); });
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

void TestSettingsDialog::escapeAndCancelKeepSettings()
{
    QFETCH(bool, escape);

    ConversionSettings settings;
    const ConversionSettings before = settings;
    bool closed = false;
    const bool saved = openWith(settings, [&] {
        m_dialog->N->setText(QStringLiteral("4"));
        m_dialog->answerMarkedItem->click();
        if (escape)
            QTest::keyClick(m_dialog->N, Qt::Key_Escape);
        else
            m_dialog->cancel->click();
        closed = !m_dialog->isVisible();
    });
    QVERIFY(closed);
    QVERIFY(!saved);
    QCOMPARE(settings, before);
    QCOMPARE(m_dialog->cancel->text(), QStringLiteral("Отмена"));
}

void TestSettingsDialog::defaultsFillControlsOnly()
{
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
        afterDefaults = settings;
        m_dialog->save->click();
    });
    QCOMPARE(m_dialog->defaults->text(), QStringLiteral("По умолчанию"));
    QCOMPARE(shown, (QStringList{"0", "7", "5", "4", "+", "1", "1"}));
    // Only Save stores them.
    QCOMPARE(afterDefaults, before);
    QCOMPARE(settings, ConversionSettings());
}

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
    ConversionSettings settings;
    const bool saved = openWith(settings, [&] {
        m_dialog->answerMarkedItem->click();
        QTest::keyClick(m_dialog->b, Qt::Key_Up);   // 8
        QTest::keyClick(m_dialog->s, Qt::Key_Down); // 4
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
        m_dialog->close();
    });
    QVERIFY(!saved);
    QCOMPARE(settings, before);
    // The controls keep what was typed until the next Open overwrites them.
    QCOMPARE(m_dialog->N->text(), QStringLiteral("5"));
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
    m_dialog->answerMarkedItem->click();
    QVERIFY(m_dialog->KV->isEnabled());
    QTest::keyClick(m_dialog->KV, Qt::Key_Up);
    QCOMPARE(m_dialog->KV->text(), QStringLiteral("2"));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"

// The window's search bar and check panel, offscreen.

#include "settings/IniFile.h"
#include "ui/CheckPanel.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/ProblemListModel.h"
#include "ui/SearchBar.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "TestSupport.h"

#include <memory>

using namespace brevaro;

namespace {

// Rows, once sorted: 1КГЯСР=Москва, 2СПВСС=восемь, 3КГ=азот, 4ЕИ=Ёлка.
const QByteArray Tests = encoded(QStringLiteral("1. Какой город является столицей России\n"
                                                "а) Москва\n"
                                                "\n"
                                                "2. Сколько планет в Солнечной системе\n"
                                                "а) восемь\n"
                                                "\n"
                                                "3. Какой газ\n"
                                                "а) азот\n"
                                                "\n"
                                                "4. Ель или\n"
                                                "а) Ёлка\n"),
                                 "UTF-8");

// The second test has no answer line; the fourth a Latin "o" in "Mocква".
const QByteArray Faulty = encoded(QStringLiteral("Первый вопрос\n"
                                                 "а) ответ\n"
                                                 "\n"
                                                 "Второй вопрос без ответа\n"
                                                 "\n"
                                                 "Третий вопрос\n"
                                                 "а) ответ три\n"
                                                 "\n"
                                                 "Столица\n"
                                                 "а) Mосква\n"),
                                  "UTF-8");

QStringList shownRows(const QAbstractItemView *list)
{
    QStringList rows;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        rows.append(list->model()->index(i, 0).data().toString());
    return rows;
}

QString currentText(const QAbstractItemView *list)
{
    return list->currentIndex().data().toString();
}

// Types text as a keyboard does: each character to the widget that has the focus then.
void typeText(const QString &text)
{
    for (QChar c : text) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focus, &release);
    }
}

} // namespace

class TestFindCheck : public QObject, WindowTestScratch
{
    Q_OBJECT

private:
    std::unique_ptr<TForm1> windowWith(const QByteArray &tests, bool convert)
    {
        auto window = std::make_unique<TForm1>(m_settingsPath);
        const QString path = m_dir->filePath(QStringLiteral("tests.txt"));
        if (!writeAll(path, tests))
            qFatal("fixture not written");
        FileDialogs::queueFileName(path);
        window->Open->click();
        if (convert)
            window->Start->click();
        MessageBoxes::takeShown();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("window not active");
        return window;
    }

private Q_SLOTS:
    void init() { QVERIFY(setUpWindowTest()); }
    void cleanup() { tearDownWindowTest(); }

    void searchStepsCountsAndFilters()
    {
        auto window = windowWith(Tests, true);
        SearchBar *bar = window->searchBar;
        QCOMPARE(window->Output->model()->rowCount(), 4);
        window->Output->setFocus();
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->target(), window->Output);
        QVERIFY(bar->edit()->hasFocus());

        // Latin K and ё typed, case ignored: "кг" is in two keys.
        // A key at a time: the second looks among what the first found.
        QTest::keyClick(bar->edit(), Qt::Key_K, Qt::ShiftModifier);
        bar->edit()->insert(QStringLiteral("г"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 2"));
        QVERIFY(currentText(window->Output).startsWith(QStringLiteral("1КГ")));
        QTest::keyClick(window.get(), Qt::Key_F3);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2 из 2"));
        QVERIFY(currentText(window->Output).startsWith(QStringLiteral("3КГ")));
        QTest::keyClick(window.get(), Qt::Key_F3);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 2"));
        QTest::keyClick(window.get(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2 из 2"));

        bar->onlyMatchesBox()->setChecked(true);
        QCOMPARE(shownRows(window->Output).size(), 2);
        QVERIFY(shownRows(window->Output).at(1).startsWith(QStringLiteral("3КГ")));

        bar->edit()->setText(QStringLiteral("елка"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 1"));
        QCOMPARE(shownRows(window->Output).size(), 1);
        bar->edit()->setText(QStringLiteral("лондон"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("не найдено"));
        QCOMPARE(shownRows(window->Output).size(), 0);

        // Escape closes the bar: every row shows again.
        QTest::keyClick(bar->edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(window->Output->model(), window->outputModel());
        QCOMPARE(shownRows(window->Output).size(), 4);
    }

    // A list of millions of lines is not walked row by row for typed letters: they start a
    // search instead, over the list they were typed into.
    void typingIntoAListSearchesIt()
    {
        auto window = windowWith(Tests, true);
        SearchBar *bar = window->searchBar;
        window->Output->setFocus();
        typeText(QStringLiteral("кг"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->target(), window->Output);
        QCOMPARE(bar->edit()->text(), QStringLiteral("кг"));
        QVERIFY(bar->edit()->hasFocus());
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 2"));
        QVERIFY(currentText(window->Output).startsWith(QStringLiteral("1КГ")));

        // Typed into the other list while the bar is open: the bar moves there, and the query
        // goes on; once closed, typing starts a new one.
        window->Input->setFocus();
        typeText(QStringLiteral("б"));
        QCOMPARE(bar->target(), window->Input);
        QCOMPARE(bar->edit()->text(), QStringLiteral("кгб"));
        bar->close();
        window->Input->setFocus();
        typeText(QStringLiteral("б"));
        QCOMPARE(bar->edit()->text(), QStringLiteral("б"));
        // Keys that move in a list still move.
        window->Output->setFocus();
        window->Output->setCurrentIndex(window->Output->model()->index(0, 0));
        QTest::keyClick(window->Output, Qt::Key_Down);
        QCOMPARE(window->Output->currentIndex().row(), 1);
        QCOMPARE(bar->edit()->text(), QStringLiteral("б"));
    }

    void searchByQuestion()
    {
        auto window = windowWith(Tests, true);
        SearchBar *bar = window->searchBar;
        window->Output->setFocus();
        bar->findAction()->trigger();
        bar->modeBox()->setCurrentIndex(1);
        bar->edit()->setText(QStringLiteral("сколько планет в солнечной"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 1"));
        QCOMPARE(currentText(window->Output), QStringLiteral("2СПВСС=восемь "));
        // The settings of the moment count: with 2 letters the question is one letter, "С",
        // which two keys hold; the current row stays the one found before.
        window->settings().KB = QStringLiteral("2");
        bar->edit()->setText(QStringLiteral("сколько планет в"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("2 из 2"));
        window->settings().KB = QStringLiteral("x");
        bar->edit()->setText(QStringLiteral("сколько"));
        QCOMPARE(bar->countLabel()->text(),
                 QStringLiteral("количество букв не является целым числом"));
    }

    void searchFollowsTheFocusedList()
    {
        auto window = windowWith(Tests, true);
        SearchBar *bar = window->searchBar;
        window->Input->setFocus();
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(bar->target(), window->Input);
        QVERIFY(!bar->modeBox()->isEnabled());
        bar->edit()->setText(QStringLiteral("ответ"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("не найдено"));
        bar->edit()->setText(QStringLiteral("какой"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 2"));
        QCOMPARE(window->Input->currentIndex().row(), 0);
        bar->findNext();
        QCOMPARE(window->Input->currentIndex().row(), 6);
        // Turning to the lower list takes the search there.
        window->Output->setFocus();
        QCOMPARE(bar->target(), window->Output);
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("не найдено"));
    }

    void checkListsProblemsAndShowsTheirLines()
    {
        auto window = windowWith(Faulty, false);
        CheckPanel *panel = window->checkPanel;
        QVERIFY(!panel->isVisible());
        QTest::keyClick(window.get(), Qt::Key_F7);
        QVERIFY(panel->isVisible());
        QVERIFY(MessageBoxes::takeShown().isEmpty());
        const ProblemListModel *model = panel->model();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->problem(0).kind, TestProblem::Kind::Error);
        QCOMPARE(model->problem(0).test, qint64(2));
        QCOMPARE(model->problem(0).line, qint64(4));
        QCOMPARE(model->problem(1).kind, TestProblem::Kind::Warning);
        QCOMPARE(model->problem(1).line, qint64(10));
        QVERIFY(panel->summary()->text().contains(QStringLiteral("ошибок: 1")));

        // Activating a problem selects its line above.
        const QModelIndex second = model->index(1, ProblemListModel::TextColumn);
        Q_EMIT panel->table()->activated(second);
        QCOMPARE(window->Input->currentIndex().row(), 9);
        QCOMPARE(currentText(window->Input), QStringLiteral("а) Mосква"));
    }

    void skipFaultyRunsListSkippedTestsAndIsKept()
    {
        {
            auto window = windowWith(Faulty, false);
            QVERIFY(!window->checkPanel->skipFaulty());
            // Without it the run stops at the second test, as always.
            window->Start->click();
            const QList<MessageBoxes::Shown> stopped = MessageBoxes::takeShown();
            QCOMPARE(stopped.size(), 1);
            QVERIFY(stopped.first().text.contains(QStringLiteral("тесте № 2")));
            QCOMPARE(window->Output->model()->rowCount(), 1);
            QVERIFY(window->checkPanel->isVisible());

            window->checkPanel->skipFaultyAction()->trigger();
            QVERIFY(window->checkPanel->skipFaultyBox()->isChecked());
            window->Start->click();
            const QList<MessageBoxes::Shown> done = MessageBoxes::takeShown();
            QCOMPARE(done.size(), 1);
            QVERIFY(done.first().text.contains(QStringLiteral("Пропущено ошибочных тестов: 1")));
            QCOMPARE(window->Output->model()->rowCount(), 3);
            const ProblemListModel *model = window->checkPanel->model();
            QCOMPARE(model->rowCount(), 1);
            QCOMPARE(model->problem(0).test, qint64(2));
            QCOMPARE(model->problem(0).line, qint64(4));
        }
        // Kept in a section of its own, and read back by the next window.
        const Expected<IniFile> ini = IniFile::read(m_settingsPath);
        QVERIFY(ini.hasValue());
        QCOMPARE(ini->value(u"Check", u"SkipFaulty"), std::optional<QString>(QStringLiteral("1")));
        QVERIFY(!ini->value(u"Options", u"SkipFaulty").has_value());
        TForm1 again(m_settingsPath);
        QVERIFY(again.checkPanel->skipFaulty());
    }

    void searchAfterANewRunSeesTheNewRows()
    {
        auto window = windowWith(Tests, true);
        SearchBar *bar = window->searchBar;
        window->Output->setFocus();
        bar->findAction()->trigger();
        bar->edit()->setText(QStringLiteral("азот"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 из 1"));
        window->settings().KB = QStringLiteral("1");
        window->Start->click();
        MessageBoxes::takeShown();
        QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 из 1"));
        QCOMPARE(currentText(window->Output), QStringLiteral("3=азот "));
    }

    // A large file's lines and rows are folded for searching on a thread of their own: the bar
    // says so meanwhile, and finds once they are there. A new file or run waits for a folding
    // still going on.
    void searchingALargeFileFoldsAside()
    {
        QString text;
        for (int i = 0; i < 70000; ++i)
            text += QStringLiteral("%1. Вопрос номер %1 о предмете\nа) ответ %2\nб) другой\n\n")
                        .arg(i + 1)
                        .arg(i % 1000 == 7 ? QStringLiteral("маркер") : QString::number(i));
        auto window = windowWith(encoded(text, "UTF-8"), true);
        QVERIFY(window->inputModel()->text().internal().size() > 4 * 1024 * 1024);
        SearchBar *bar = window->searchBar;
        window->Output->setFocus();
        typeText(QStringLiteral("маркер"));
        QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 из 70"));
        QVERIFY(currentText(window->Output).contains(QStringLiteral("маркер")));

        // The file loaded again while its lines are being folded.
        bar->close();
        window->Input->setFocus();
        typeText(QStringLiteral("маркер"));
        QCOMPARE(bar->countLabel()->text(), QStringLiteral("подготовка поиска…"));
        FileDialogs::queueFileName(m_dir->filePath(QStringLiteral("tests.txt")));
        window->Open->click();
        MessageBoxes::takeShown();
        QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 из 70"));
        QVERIFY(currentText(window->Input).contains(QStringLiteral("маркер")));

        // Loaded again after the search settled: the old count goes with the old lines.
        FileDialogs::queueFileName(m_dir->filePath(QStringLiteral("tests.txt")));
        window->Open->click();
        MessageBoxes::takeShown();
        QVERIFY(!bar->countLabel()->text().contains(QStringLiteral(" из ")));
        QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 из 70"));
        QVERIFY(currentText(window->Input).contains(QStringLiteral("маркер")));
    }
};

QTEST_MAIN(TestFindCheck)
#include "tst_findcheck.moc"

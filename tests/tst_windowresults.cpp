// What the window says about the rows it made and the files it saved: a crib that is not whole,
// the counts in the status bar, a file given up after code 26, and the check panel of another
// file.
#include "ui/CheckPanel.h"
#include "ui/Desktop.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MatchDelegate.h"
#include "ui/MessageBoxes.h"
#include "ui/ProblemListModel.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "TestSupport.h"

using namespace brevaro;

using Shown = MessageBoxes::Shown;
using Icon = MessageBoxes::Icon;

namespace {

// The third test has no answer line when the question is on line 2.
const QByteArray Faulty =
    "zeta one\na) last\nb) x\n\nalpha three\na) first\nb) y\n\nomega\na) stop\n";
const QByteArray Good = "Question one\na) yes\n\nQuestion two\na) no\n";

QString texts(const QList<Shown> &boxes)
{
    // One box gives its text alone and no box an empty string, so comparing with a single message
    // also shows that no other box came up.
    QStringList out;
    for (const Shown &box : boxes)
        out.append(box.text);
    return out.join(QStringLiteral(" | "));
}

} // namespace

// QObject has to be the first base for moc. The scratch base supplies m_dir and m_settingsPath;
// QtTest calls init and cleanup around each data row, not once for the whole class.
class TestWindowResults : public QObject, WindowTestScratch
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(setUpWindowTest()); }
    void cleanup() { tearDownWindowTest(); }

    // A stopped run's rows are named incomplete, and every way out asks before it writes them.
    void partialCribAsksBeforeSaving_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("yes");
        QTest::newRow("save, answered no: nothing written") << QStringLiteral("save") << false;
        QTest::newRow("save, answered yes: written") << QStringLiteral("save") << true;
        QTest::newRow("HTML, answered no: nothing written") << QStringLiteral("html") << false;
        QTest::newRow("HTML, answered yes: written") << QStringLiteral("html") << true;
    }
    void partialCribAsksBeforeSaving()
    {
        QFETCH(QString, command);
        QFETCH(bool, yes);
        TForm1 window(m_settingsPath);
        window.settings().Number = 2;
        load(window, write(QStringLiteral("faulty.txt"), Faulty));
        window.Start->click();
        // Drops the boxes of the run, so that the list taken after saving starts with the
        // question.
        MessageBoxes::takeShown();
        QVERIFY2(window.GroupBox2->title().contains(QStringLiteral("неполный: 2 из 3 тестов")),
                 qPrintable(window.GroupBox2->title()));
        QVERIFY2(window.statusText().contains(QStringLiteral("список неполный")),
                 qPrintable(window.statusText()));

        const QString out = m_dir->filePath(QStringLiteral("out.") + command);
        // The file name and the answer have to be waiting before the click, as the boxes and the
        // file are looked at right after it.
        FileDialogs::queueFileName(out);
        MessageBoxes::setAnswer(yes);
        if (command == QLatin1String("save"))
            window.save->click();
        else
            window.htmlClick();
        const QList<Shown> boxes = MessageBoxes::takeShown();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes.first().icon, Icon::Question);
        QVERIFY2(boxes.first().text.startsWith(QStringLiteral("Список неполный: 2 из 3 тестов")),
                 qPrintable(boxes.first().text));
        QCOMPARE(QFile::exists(out), yes);
        // After a yes, the question must be followed by the saved message and nothing else.
        if (yes)
            QCOMPARE(texts(boxes.mid(1)), savedMessage(out));

        // A whole run afterwards asks nothing.
        window.settings().Number = 1;
        window.Start->click();
        MessageBoxes::takeShown();
        QVERIFY(!window.GroupBox2->title().contains(QStringLiteral("неполный")));
        FileDialogs::queueFileName(out);
        window.save->click();
        QCOMPARE(texts(MessageBoxes::takeShown()), savedMessage(out));
    }

    void statusBarCountsRows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QString>("status");
        QTest::newRow("a whole run")
            << Good << 1 << false << QStringLiteral("Тестов в файле: 2 · строк: 2");
        QTest::newRow("faulty tests skipped")
            << Faulty << 2 << true << QStringLiteral("Тестов в файле: 3 · строк: 2 · пропущено: 1");
        // The first number counts the tests of the file, not of the run: it is 3 although the run
        // stopped at the third with 2 rows.
        QTest::newRow("stopped at a faulty test")
            << Faulty << 2 << false
            << QStringLiteral("Тестов в файле: 3 · строк: 2 · список неполный: остановлено на "
                              "тесте № 3");
    }
    void statusBarCountsRows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, number);
        QFETCH(bool, skip);
        QFETCH(QString, status);
        TForm1 window(m_settingsPath);
        window.settings().Number = number;
        // The action flips the setting, so it is triggered only when the panel's state differs
        // from the row's, and that has to happen before the run starts.
        if (window.checkPanel->skipFaulty() != skip)
            window.checkPanel->skipFaultyAction()->trigger();
        load(window, write(QStringLiteral("bank.txt"), bytes));
        window.Start->click();
        MessageBoxes::takeShown();
        QCOMPARE(window.statusText(), status);
    }

    // Another file loaded starts with an empty panel, shown from its first line.
    void anotherFileStartsClean()
    {
        TForm1 window(m_settingsPath);
        window.resize(700, 600);
        // Shown at a fixed size, Input has less room than the file's 900 or so lines need, so
        // there is something to scroll.
        window.show();
        window.settings().Number = 2;
        QByteArray many;
        for (int i = 0; i < 300; ++i)
            many += "Question " + QByteArray::number(i) + "\na) yes\n\n";
        load(window, write(QStringLiteral("faulty.txt"), Faulty + many));
        window.checkClick();
        // This and the check of the scroll bar make sure there is something to clear; without them
        // the zeros after the second load would prove nothing.
        QVERIFY(window.checkPanel->model()->rowCount() > 0);
        window.Input->scrollToBottom();
        QVERIFY(window.Input->verticalScrollBar()->value() > 0);

        load(window, write(QStringLiteral("good.txt"), many));
        QCOMPARE(window.checkPanel->model()->rowCount(), 0);
        QVERIFY(window.checkPanel->summary()->text().isEmpty());
        QCOMPARE(window.Input->verticalScrollBar()->value(), 0);
        MessageBoxes::takeShown();
    }

    // Text after code 26 is not read, and the window says so where the file and its run show.
    void textAfterEndMarkIsReported()
    {
        TForm1 window(m_settingsPath);
        load(window, write(QStringLiteral("marked.txt"), Good + "\x1A\nQuestion three\na) lost\n"));
        QVERIFY2(window.encodingText().contains(QStringLiteral("знак конца файла в строке 6")),
                 qPrintable(window.encodingText()));
        window.Start->click();
        const QString boxes = texts(MessageBoxes::takeShown());
        QVERIFY2(boxes.contains(QStringLiteral("в строке 6 стоит знак конца файла (код 26)")),
                 qPrintable(boxes));
        const std::vector<TestProblem> &problems = window.checkPanel->model()->problems();
        // Compared first, as front of an empty vector is undefined.
        QCOMPARE(problems.size(), size_t(1));
        QCOMPARE(problems.front().line, qint64(6));
    }

    // What a search marks in a row: every place of the words typed, or, by question, the key's
    // part alone.
    void searchMarks_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("inKey");
        QTest::addColumn<QList<qsizetype>>("starts");
        // Starts are indexes into the string, not bytes. мк is found whatever its case: at 1 in
        // КМК, and at 11, after three letters of key, the sign, six letters and a space.
        QTest::newRow("words: in the key and the answer")
            << "КМК=Москва мк"
            << "мк" << false << QList<qsizetype>{1, 11};
        QTest::newRow("by question: the key's part only") << "КМК=Москва мк"
                                                          << "МК" << true << QList<qsizetype>{1};
        QTest::newRow("by question: Latin lookalikes typed") << "КМК=Москва мк"
                                                             << "MK" << true << QList<qsizetype>{1};
        // ВГ would be found if the sign were dropped and the key joined to the answer.
        QTest::newRow("by question: not across the sign") << "АБВ=Г"
                                                          << "ВГ" << true << QList<qsizetype>{};
    }
    void searchMarks()
    {
        QFETCH(QString, row);
        QFETCH(QString, query);
        QFETCH(bool, inKey);
        QFETCH(QList<qsizetype>, starts);
        MatchDelegate delegate;
        delegate.setQuery(query, inKey);
        QList<qsizetype> got;
        for (const auto &[at, length] : delegate.marked(row)) {
            QCOMPARE(length, query.size());
            got.append(at);
        }
        QCOMPARE(got, starts);
    }

    // The desktop's opener starts but finds no program for the help: the window says so.
    void helpRefusedByTheDesktopWarns()
    {
        const QString bin = m_dir->filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString opener = bin + QStringLiteral("/xdg-open");
        // exit is built into the shell, and the shell is named by its full path, so the script
        // runs although PATH will hold nothing but its own directory.
        QVERIFY(writeAll(opener, "#!/bin/sh\nexit 3\n"));
        QVERIFY(
            QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toLocal8Bit());
        Desktop::setRecording(false);
        TForm1 window(m_settingsPath);
        const QString help = write(QStringLiteral("Help.html"), "<html></html>");
        window.setHelpSearchPaths({help});
        window.N7->trigger();
        QList<Shown> boxes;
        // The opener is a process of its own, so the warning comes later. The macro evaluates this
        // repeatedly, and once more after it came true, while takeShown gives a box once, so +=
        // has to collect them.
        QTRY_VERIFY_WITH_TIMEOUT(!(boxes += MessageBoxes::takeShown()).isEmpty(), 10000);
        // Restored before the comparisons, which may leave the function.
        qputenv("PATH", path);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().icon, Icon::Warning);
        QVERIFY2(boxes.first().text.contains(QStringLiteral("Не удалось открыть справку")) &&
                     boxes.first().text.contains(QDir::toNativeSeparators(help)),
                 qPrintable(boxes.first().text));
    }

    void maximisedWindowOpensMaximised()
    {
        const QString settings = m_settingsPath;
        // true comes first, so the second pass opens on settings that say maximised and shows that
        // a normal window writes them back to 0.
        for (bool maximised : {true, false}) {
            {
                // The block ends the first window's life before the settings are read and another
                // window opens on them.
                TForm1 window(settings);
                window.show();
                if (maximised)
                    window.showMaximized();
                else
                    window.showNormal();
                QVERIFY(window.close());
            }
            QVERIFY2(readAll(settings).contains(maximised ? "Maximized=1" : "Maximized=0"),
                     readAll(settings).constData());
            TForm1 again(settings);
            QCOMPARE(again.windowState().testFlag(Qt::WindowMaximized), maximised);
        }
    }

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        if (!writeAll(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void load(TForm1 &window, const QString &path)
    {
        // Open asks for a file, so the name has to be queued before the click.
        FileDialogs::queueFileName(path);
        window.Open->click();
    }
};

// These tests create real widgets, so they need the full application that QTEST_MAIN sets up, not
// a core one.
QTEST_MAIN(TestWindowResults)
#include "tst_windowresults.moc"

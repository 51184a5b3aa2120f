// The window's exports and its banks of several files, offscreen.

#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "TestSupport.h"

using namespace brevaro;

// Drives a real main window through its buttons, menu actions and drop events, then checks the
// files written, the message boxes and the status text. Each test queues the names a file dialog
// will return before it triggers the action that asks for them, so the queue must be filled first.
// Messages are collected rather than waited on, and taking them empties the record, which lets a
// test separate one step's messages from the next. Banks and exports live in a scratch directory
// prepared by init before each test and each data row.
class TestExportWindow : public QObject, WindowTestScratch
{
    Q_OBJECT

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString file(const char *name, const QByteArray &bytes) const
    {
        const QString p = path(QString::fromLatin1(name));
        // QVERIFY cannot be used here: on failure it does a plain return, and this function must
        // return a QString. A fixture that can't be written therefore aborts the whole run.
        if (!writeAll(p, bytes))
            qFatal("cannot write %s", name);
        return p;
    }
    std::unique_ptr<TForm1> window() const { return std::make_unique<TForm1>(m_settingsPath); }
    static QString shownTexts()
    {
        QStringList texts;
        for (const MessageBoxes::Shown &shown : MessageBoxes::takeShown())
            texts.append(shown.text);
        return texts.join(u'|');
    }
    static void exportAs(TForm1 &w, const char *option)
    {
        // A failed check here returns only from this helper. The test is marked failed, but its
        // caller carries on with the next line.
        QAction *action = w.findChild<QAction *>(QStringLiteral("export-") + QLatin1String(option));
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
    }

private Q_SLOTS:
    void init() { QVERIFY(setUpWindowTest()); }
    void cleanup() { tearDownWindowTest(); }

    void exportNeedsABank()
    {
        auto w = window();
        exportAs(*w, "csv");
        // The refusal comes before any file dialog is asked for, so nothing needs to be queued.
        QCOMPARE(FileDialogs::requested(), 0);
        QVERIFY(shownTexts().contains(QStringLiteral("загрузите")));
    }

    void exportWritesTheChosenFile()
    {
        auto w = window();
        FileDialogs::queueFileName(file("bank.txt", "1. Q one\nа) yes\nб) no\n\n2. Q two\n"));
        w->Open->click();
        const QString out = path(QStringLiteral("deck.gift"));
        FileDialogs::queueFileName(out);
        exportAs(*w, "gift");
        // The dialog offers the bank's name with the format's suffix.
        QVERIFY2(FileDialogs::lastStart().endsWith(QStringLiteral("bank.gift")),
                 qPrintable(FileDialogs::lastStart()));
        const QString said = shownTexts();
        QVERIFY2(said.contains(QStringLiteral("Тестов записано: 1")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("строке 5")), qPrintable(said));
        QCOMPARE(readAll(out), QByteArray("1. Q one {\n\t=yes\n\t~no\n}\n\n"));
        // A table holds every test: the one without a right answer is counted.
        FileDialogs::queueFileName(path(QStringLiteral("deck.csv")));
        exportAs(*w, "csv");
        const QString table = shownTexts();
        QVERIFY2(table.contains(QStringLiteral("Тестов записано: 2")), qPrintable(table));
        QVERIFY2(table.contains(QStringLiteral("Тестов без правильного ответа: 1")),
                 qPrintable(table));
    }

    // Aiken and Anki's text are .txt files: the name offered can be the loaded bank's own.
    void exportOverALoadedFileIsRefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("target"); // which loaded file the chosen name is
        QTest::newRow("aiken over the one bank, as offered") << "aiken" << 0;
        QTest::newRow("anki text over the second of two banks") << "anki-text" << 1;
    }
    void exportOverALoadedFileIsRefused()
    {
        QFETCH(QString, format);
        QFETCH(int, target);
        const QByteArray bank = "1. Q one\nа) yes\nб) no\n";
        const QStringList banks{file("bank.txt", bank), file("more.txt", "2. Q two\nа) x\n")};
        auto w = window();
        // Names joined by a newline stand for several files picked in one dialog: row 0 opens only
        // bank.txt, row 1 opens both.
        FileDialogs::queueFileName(target == 0 ? banks.first() : banks.join(u'\n'));
        w->Open->click();
        // Drops the messages from opening, so the check for "Успешно" below sees only what the
        // export said.
        shownTexts();
        FileDialogs::queueFileName(banks.at(target));
        exportAs(*w, format.toLatin1().constData());
        const QString said = shownTexts();
        QVERIFY2(said.contains(QStringLiteral("Файл не сохранён")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Успешно")), qPrintable(said));
        QCOMPARE(readAll(banks.first()), bank);
        QCOMPARE(readAll(banks.at(1)), QByteArray("2. Q two\nа) x\n"));
        QVERIFY(w->Open->isEnabled());
    }

    // Questions a Moodle bank holds that are no tests are left out, and the window says so.
    void readingNotesAreShown()
    {
        auto w = window();
        FileDialogs::queueFileName(file("bank.gift", "Q one {=y ~z}\n\nEssay {}\n"));
        w->Open->click();
        const QString said = shownTexts();
        QVERIFY2(said.contains(QStringLiteral("bank.gift:3: предупреждение")), qPrintable(said));
        QCOMPARE(w->statusText(), QStringLiteral("Тестов в файле: 1"));
    }

    void severalFilesOpenAsOneBank()
    {
        auto w = window();
        const QString a = file("a.txt", "1. Столица Франции?\nа) Париж\n");
        // The first question differs from the one in a.txt by number, spacing and letter case, yet
        // counts as a repeat: three questions read, two kept.
        const QString b = file("b.txt", "2.  столица франции?\nа) Париж\n\nНовый\nа) да\n");
        FileDialogs::queueFileName(a + u'\n' + b);
        w->Open->click();
        QCOMPARE(w->fileNames(), (QStringList{a, b}));
        QCOMPARE(w->statusText(), QStringLiteral("Тестов в файлах: 2 · повторов пропущено: 1"));
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("a.txt и ещё 1")));
        w->Start->click();
        shownTexts();
        QCOMPARE(w->outputModel()->rowCount(), 2);
        QCOMPARE(w->statusText(), QStringLiteral("Тестов в файлах: 2 · строк: 2"));
        QVERIFY2(w->GroupBox2->title().endsWith(QStringLiteral("a.txt и ещё 1")),
                 qPrintable(w->GroupBox2->title()));
    }

    void severalFilesDropped()
    {
        auto w = window();
        const QString a = file("a.txt", "Q one\nа) x\n");
        const QString b = file("b.gift", "Q two {=y ~z}\n");
        QMimeData mime;
        // skip.dat sits between the two banks and is never created; it must be passed over without
        // disturbing their order.
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(path("skip.dat")),
                      QUrl::fromLocalFile(b)});
        // windowHandle() is null until the native window exists, so the window is shown before
        // events are sent to it.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QPoint at = w->Input->mapTo(w.get(), QPoint(10, 10));
        // The enter event must precede the drop, because Qt delivers a drop to the widget that
        // accepted the drag.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->windowHandle(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->windowHandle(), &drop);
        QTRY_COMPARE(w->fileNames(), (QStringList{a, b}));
        QCOMPARE(w->statusText(), QStringLiteral("Тестов в файлах: 2"));
    }
};

QTEST_MAIN(TestExportWindow)
#include "tst_exportwindow.moc"

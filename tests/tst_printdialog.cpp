/*
 * Drives the print dialog and the main window's print, PDF and HTML commands through real widgets,
 * then compares the page counts, settings, written files and message texts they leave. Two tests
 * build the dialog directly from rows; the others go through a window whose output model is
 * usually filled beforehand. A command that opens the dialog does not return until it closes, so
 * the check that works inside it, and any file name the save will ask for, must be queued before
 * the command is triggered. Settings pass from one window to the next through the file at
 * m_settingsPath.
 */
#include "engine/RowList.h"
#include "print/PageLayout.h"
#include "settings/SettingsFile.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/PagePreview.h"
#include "ui/PrintDialog.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "TestSupport.h"

using namespace brevaro;

namespace {

// Rows are a function of their index, so a test can name one exactly: row 4 has the key К000004ВП
// and, as 4 % 3 is 1, the Moscow answer. Rows 0, 3, 6 and so on get the longer Jupiter answer,
// which gives the layout texts of different lengths.
RowList makeRows(int count)
{
    RowList rows;
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("К%1ВП").arg(i, 6, 10, QLatin1Char('0'));
        const QString answer = i % 3 ? QStringLiteral("Москва столица России ")
                                     : QStringLiteral("Юпитер газовый гигант с бурями ");
        rows.appendRow(QStringView(key), QStringView(answer));
    }
    return rows;
}

// Joins the texts of the boxes shown, so one comparison covers both wording and number: an empty
// string means no box, and a second, unexpected box would add " | " and its text and fail the
// match.
QString boxTexts()
{
    QStringList texts;
    for (const MessageBoxes::Shown &box : MessageBoxes::takeShown())
        texts.append(box.text);
    return texts.join(QLatin1String(" | "));
}

// Runs check on the modal dialog the next event loop shows, then closes it.
void onNextModal(const std::function<void(QWidget *)> &check)
{
    // A zero timer fires only once an event loop runs, which here is the one the modal dialog
    // starts. The check is copied into the timer, but what it captures by reference must outlive
    // the call. With no modal open it receives null. A QVERIFY failing inside it returns from the
    // check alone, so the dialog is still closed and the test goes on.
    QTimer::singleShot(0, [check] {
        QWidget *modal = QApplication::activeModalWidget();
        check(modal);
        if (modal)
            modal->close();
    });
}

} // namespace

// QObject has to come first among the bases for moc. The scratch base supplies the settings path
// and the directory the tests write to.
class TestPrintDialog : public QObject, WindowTestScratch
{
    Q_OBJECT

private:
    // Puts rows straight into the output model, so no text has to be converted first. The window
    // is held by pointer so that a test can destroy it and open another on the same settings file.
    std::unique_ptr<TForm1> windowWithRows(int count)
    {
        auto window = std::make_unique<TForm1>(m_settingsPath);
        window->outputModel()->setRows(makeRows(count));
        return window;
    }

private Q_SLOTS:
    // Qt Test runs this pair around each test function and each data row; a failure here keeps
    // that test from running.
    void init() { QVERIFY(setUpWindowTest()); }
    void cleanup() { tearDownWindowTest(); }

    // The page count shown and the preview follow the columns and the type size at once.
    void previewFollowsColumnsAndSize()
    {
        const RowList rows = makeRows(2000);
        PrintSettings start;
        start.columns = 1;
        // Sizes are kept in half points: 12 here is 6 points, and the 10 entered in the size box
        // below comes back as 20.
        start.halfPoints = 12;
        PrintDialog dialog(rows, QStringLiteral("/tmp/тесты.txt"), start,
                           PrintDialog::Purpose::Print);
        // Finishes any pending layout, then returns the count only if dialog, preview and label
        // agree on it. A mismatch gives -1, which fails the comparisons below that need a positive
        // or larger count.
        const auto pages = [&] {
            dialog.finishLayout();
            const int n = dialog.pageCount();
            return dialog.preview->pageCount() == n &&
                           dialog.pagesLabel->text() == QStringLiteral("Страниц: %1").arg(n)
                       ? n
                       : -1;
        };
        const int oneColumn = pages();
        QVERIFY(oneColumn > 1);
        dialog.columns->setValue(4);
        const int fourColumns = pages();
        QVERIFY(fourColumns > 0);
        QVERIFY(fourColumns < oneColumn);
        dialog.fontSize->setValue(10);
        const int larger = pages();
        QVERIFY(larger > fourColumns);
        QCOMPARE(dialog.settings().halfPoints, 20);
        QCOMPARE(dialog.settings().columns, 4);
        QCOMPARE(dialog.pageLayout()->geometry().columns, 4);

        // Fitting into pages shows the size it found in place of the size set.
        dialog.fit->setChecked(true);
        dialog.fitPages->setValue(5);
        const int fitted = pages();
        QVERIFY(fitted > 0 && fitted <= 5);
        QVERIFY(!dialog.fontSize->isEnabled());
        QCOMPARE(int(dialog.fontSize->value() * 2), dialog.pageLayout()->halfPoints());
        QVERIFY(dialog.pageLayout()->halfPoints() < 20);
    }

    // A large list is laid out on a thread of its own; the dialog shows the same pages.
    void largeListLaidOutAside()
    {
        // Enough rows to pass the limit up to which the dialog lays out at once, hence the count
        // of 0 right after construction and the wait for layoutShown.
        const RowList rows = makeRows(int(PrintDialog::SyncRows) + 5000);
        PrintSettings s;
        s.columns = 6;
        PrintDialog dialog(rows, QString(), s, PrintDialog::Purpose::Pdf);
        QCOMPARE(dialog.pageCount(), 0);
        QSignalSpy shown(&dialog, &PrintDialog::layoutShown);
        QVERIFY(shown.wait(30000));
        // The expected count is worked out directly on this thread, measured with the font family
        // the dialog chose; another family could give other widths and so another count.
        const int expected =
            layoutRows(rows, MeasuredRows::measure(rows, dialog.pageLayout()->family()), s)
                .pageCount();
        QCOMPARE(dialog.pageCount(), expected);
        // Changes made while a layout is under way end in the layout of the last values.
        dialog.columns->setValue(2);
        // Set with no event loop run in between, so the layout for 2 columns has not been shown
        // when 3 replaces it.
        dialog.columns->setValue(3);
        dialog.finishLayout();
        QCOMPARE(dialog.pageLayout()->geometry().columns, 3);
    }

    // The window must be active before the key is sent, or the shortcut may not reach its action.
    // The key click returns only after the dialog has closed, so opened is final when it is read.
    // Opened for printing, the dialog has Print as its default button.
    void ctrlPOpensTheDialog()
    {
        auto window = windowWithRows(30);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        bool opened = false;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<PrintDialog *>(modal);
            opened = dialog && dialog->pageCount() == 1 && dialog->printButton->isDefault();
        });
        QTest::keyClick(window->Output, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(opened);
        QCOMPARE(boxTexts(), QString());
    }

    void commandsWithoutRowsWarn_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("print") << "printItem";
        QTest::newRow("PDF") << "pdfItem";
        QTest::newRow("HTML") << "htmlItem";
    }
    void commandsWithoutRowsWarn()
    {
        QFETCH(QString, item);
        TForm1 window(m_settingsPath);
        bool opened = false;
        onNextModal([&](QWidget *modal) { opened = modal != nullptr; });
        window.findChild<QAction *>(item)->trigger();
        // With no dialog opened, nothing has run the queued check yet. Processing events fires it
        // here, while opened still exists, and it finds no modal widget.
        QCoreApplication::processEvents();
        QVERIFY(!opened);
        QCOMPARE(FileDialogs::requested(), 0);
        QCOMPARE(boxTexts(), QStringLiteral("Нет строк: сначала преобразуйте текст."));
    }

    // Saving the PDF from the dialog writes the file and keeps the settings used, in a section
    // of their own: the conversion settings stay as they were.
    void savedPdfKeepsPrintSettings()
    {
        const QByteArray ini = "[Options]\r\nFormat=1\r\nKB=4\r\nKS=2\r\nZnak=+\r\nKV=1\r\n"
                               "SY=4\r\nNumber=1\r\n";
        // Written before the window is built, as the window takes its settings from this file.
        QVERIFY(writeAll(m_settingsPath, ini));
        auto window = windowWithRows(300);
        const QString pdf = m_dir->filePath(QStringLiteral("crib.pdf"));
        FileDialogs::queueFileName(pdf);
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<PrintDialog *>(modal);
            QVERIFY(dialog);
            QVERIFY(dialog->pdfButton->isDefault());
            dialog->columns->setValue(7);
            dialog->zebra->setChecked(true);
            dialog->pdfButton->click();
        });
        window->pdfItem->trigger();
        QCOMPARE(boxTexts(), savedMessage(pdf));
        QVERIFY(readAll(pdf).startsWith("%PDF-"));
        QCOMPARE(window->printSettings().columns, 7);
        QVERIFY(window->printSettings().zebra);
        const QByteArray saved = readAll(m_settingsPath);
        // The earlier text must survive byte for byte, line ends included, with the new section
        // directly after it.
        QVERIFY2(saved.startsWith(ini + "[Print]\r\n"), saved.constData());
        QVERIFY(saved.contains("\r\nColumns=7\r\n"));

        // And they are there for the next window.
        window.reset();
        // The first window is gone by now, so the 7 columns can only come from the file.
        TForm1 next(m_settingsPath);
        QCOMPARE(next.printSettings().columns, 7);
        QCOMPARE(next.settings().KB, QStringLiteral("4"));
    }

    // Closing the window writes the print settings with the others.
    void closingWindowSavesPrintSettings()
    {
        {
            TForm1 window(m_settingsPath);
            window.printSettings().columns = 3;
            window.printSettings().paper = PrintSettings::Paper::A5;
            window.show();
            QVERIFY(window.close());
        }
        const QByteArray saved = readAll(m_settingsPath);
        QVERIFY2(saved.startsWith("[Options]") && saved.contains("\r\n[Print]\r\nPaper=A5\r\n") &&
                     saved.contains("\r\nColumns=3\r\n"),
                 saved.constData());
        QCOMPARE(boxTexts(), QString());
    }

    // The dialog is closed by onNextModal without printing or saving, so the 9 columns must be
    // discarded: the window still holds the default, and no settings file has been written while
    // it stays open.
    void closedDialogKeepsEarlierSettings()
    {
        auto window = windowWithRows(10);
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<PrintDialog *>(modal);
            QVERIFY(dialog);
            dialog->columns->setValue(9);
        });
        window->printItem->trigger();
        QCOMPARE(window->printSettings().columns, PrintSettings().columns);
        QVERIFY(!QFileInfo::exists(m_settingsPath));
    }

    // The dialog lies within the screen, and opens again, in the next session too, with the
    // size and zoom it was closed at.
    void dialogFitsScreenAndKeepsItsLook()
    {
        QSize closedAt;
        {
            auto window = windowWithRows(10);
            window->show();
            onNextModal([&](QWidget *modal) {
                auto *dialog = qobject_cast<PrintDialog *>(modal);
                QVERIFY(dialog);
                const QRect area = dialog->screen()->availableGeometry();
                QVERIFY2(area.contains(dialog->frameGeometry()),
                         qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                        .arg(dialog->frameGeometry().width())
                                        .arg(dialog->frameGeometry().height())
                                        .arg(area.width())
                                        .arg(area.height())));
                // Numbers with the decimal comma, as the messages write them.
                QVERIFY2(dialog->margins->text().contains(u','),
                         qPrintable(dialog->margins->text()));
                // A little above the minimum, so the layout does not force the size up. The size
                // is read back from the dialog rather than computed, and the second window's
                // dialog is compared with that.
                dialog->resize(dialog->minimumSizeHint() + QSize(10, 10));
                closedAt = dialog->size();
                dialog->zoom->setCurrentIndex(3);
                QCOMPARE(dialog->preview->zoom(), PagePreview::Zoom::PageWidth200);
            });
            window->printItem->trigger();
            QVERIFY(window->close());
        }
        auto window = windowWithRows(10);
        window->show();
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<PrintDialog *>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->size(), closedAt);
            QCOMPARE(dialog->zoom->currentIndex(), 3);
            QCOMPARE(dialog->preview->zoom(), PagePreview::Zoom::PageWidth200);
        });
        window->printItem->trigger();
    }

    // The PDF is written on a thread of its own, the dialog answering meanwhile: Стоп gives the
    // file up and leaves the earlier one, and the dialog stays open; untouched, it finishes.
    void pdfSaveRunsAsideAndStops_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped: the earlier file stays") << true;
        QTest::newRow("left alone: written") << false;
    }
    // The click on the PDF button returns only when the save is over, so a timer looks at the
    // dialog while it runs.
    void pdfSaveRunsAsideAndStops()
    {
        QFETCH(bool, stop);
        auto window = windowWithRows(3000);
        const QString pdf = m_dir->filePath(QStringLiteral("crib.pdf"));
        QVERIFY(writeAll(pdf, "earlier"));
        bool sawSaving = false, stillOpen = false;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<PrintDialog *>(modal);
            QVERIFY(dialog);
            QVERIFY(!dialog->stopButton->isVisible());
            dialog->columns->setValue(1); // many pages
            QTimer during;
            during.setInterval(5);
            connect(&during, &QTimer::timeout, dialog, [&] {
                // Ticks before the save starts are skipped, and after the first look too, so Стоп
                // is clicked at most once.
                if (!dialog->saving() || sawSaving)
                    return;
                sawSaving = true;
                QVERIFY(dialog->stopButton->isVisible());
                QVERIFY(!dialog->pdfButton->isEnabled());
                QVERIFY(!dialog->columns->isEnabled());
                if (stop)
                    dialog->stopButton->click();
            });
            during.start();
            FileDialogs::queueFileName(pdf);
            // Holds the save for 300 ms, so that the 5 ms timer gets a chance to see it under way
            // however fast the writing is.
            PrintDialog::pauseNextSave(std::chrono::milliseconds(300));
            dialog->pdfButton->click();
            // Read before onNextModal closes the dialog, so it tells whether the save itself did:
            // a finished save closes it, a stopped one does not.
            stillOpen = dialog->isVisible();
            QVERIFY(!dialog->saving());
            QVERIFY(!dialog->stopButton->isVisible());
            QVERIFY(dialog->columns->isEnabled());
        });
        window->pdfItem->trigger();
        QVERIFY(sawSaving);
        QCOMPARE(stillOpen, stop);
        if (stop) {
            QCOMPARE(readAll(pdf), QByteArray("earlier"));
            QCOMPARE(boxTexts(), QString());
        } else {
            QVERIFY(readAll(pdf).startsWith("%PDF-"));
            QCOMPARE(boxTexts(), savedMessage(pdf));
        }
    }

    void pdfWriteFailureWarnsAndStaysOpen()
    {
        auto window = windowWithRows(10);
        // The folders in this path are not created, so the file cannot be opened for writing. The
        // dialog must stay open and the warning must name the file.
        FileDialogs::queueFileName(m_dir->filePath(QStringLiteral("no/folder/crib.pdf")));
        bool stillOpen = false;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<PrintDialog *>(modal);
            QVERIFY(dialog);
            dialog->pdfButton->click();
            stillOpen = dialog->isVisible();
        });
        window->pdfItem->trigger();
        QVERIFY(stillOpen);
        const QString boxes = boxTexts();
        QVERIFY2(boxes.startsWith(QStringLiteral("Не удалось сохранить файл")) &&
                     boxes.contains(QStringLiteral("crib.pdf")),
                 qPrintable(boxes));
    }

    // No modal check is queued, since this command asks for a file name and writes without the
    // print dialog. The row looked for is the last of the five, index 4, so the page must reach
    // the end of the list.
    void htmlCommandWritesPage()
    {
        auto window = windowWithRows(5);
        const QString html = m_dir->filePath(QStringLiteral("crib.html"));
        FileDialogs::queueFileName(html);
        window->htmlItem->trigger();
        QCOMPARE(boxTexts(), savedMessage(html));
        const QString page = QString::fromUtf8(readAll(html));
        QVERIFY(page.contains(QStringLiteral("<b>К000004ВП=</b>Москва столица России")));
        QVERIFY(page.contains(QStringLiteral("<input id=\"q\" type=\"search\"")));
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestPrintDialog)
#include "tst_printdialog.moc"

// Documents in the window: loading and converting a .docx, the marking choice of the settings
// dialog and where it is kept.

#include "engine/SampleRows.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "ui/Desktop.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsSample.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "DocumentFixtures.h"
#include "TestSupport.h"

using namespace brevaro;

namespace {

// Reads column 0 of the top-level rows through the display role, so the tests compare what the
// list shows. An empty model gives an empty list.
QStringList modelLines(const QAbstractItemModel *model)
{
    QStringList lines;
    for (int i = 0; i < model->rowCount(); ++i)
        lines << model->index(i, 0).data().toString();
    return lines;
}

// Two tests; the right answer of each in bold.
DocumentParts boldBank()
{
    // Builds one paragraph with one run; bold adds the run properties ahead of the text. The text
    // goes into the XML unescaped, so it must not contain & or <.
    const auto p = [](const char *text, bool bold = false) {
        return "<w:p><w:r>" + QByteArray(bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t>" +
               QByteArray(text) + "</w:t></w:r></w:p>";
    };
    // The empty paragraph between the tests arrives in the input list as an empty line, which the
    // loading test expects.
    return wordParts(p("1. Capital of France") + p("a) Rome") + p("b) Paris", true) + "<w:p/>" +
                     p("2. Largest planet") + p("a) Jupiter", true) + p("b) Mars"));
}

} // namespace

// QtTest runs init and cleanup around each test slot, so every test gets its own setup. m_dir and
// m_settingsPath come from WindowTestScratch. QObject has to stay the first base, because moc
// requires it.
class TestDocumentWindow : public QObject, WindowTestScratch
{
    Q_OBJECT

private:
private Q_SLOTS:
    // A failure here makes QtTest skip the test slot itself.
    void init() { QVERIFY(setUpWindowTest()); }

    void cleanup() { tearDownWindowTest(); }

    // Follows one document through loading, conversion and saving, and then changes the marking
    // between two conversions.
    void convertsMarkedDocument()
    {
        const QString path = m_dir->filePath(QStringLiteral("bank.docx"));
        QVERIFY(zipParts(path, boldBank()));
        TForm1 window(m_settingsPath);
        // A reference, so the assignments below change the window's own settings.
        ConversionSettings &s = window.settings();
        s.KB = QStringLiteral("3");
        s.KS = QStringLiteral("3");
        s.Format = ConversionSettings::AnswerMarked;
        // Set before the document is opened, since loading already applies it: "b) Paris" is
        // listed as "b) Paris +".
        window.documentSettings() = {true, MarkedBy::Bold};

        // The name has to be queued before the click, which asks for a file while it runs.
        FileDialogs::queueFileName(path);
        window.Open->click();
        QCOMPARE(modelLines(window.Input->model()),
                 (QStringList{"1. Capital of France", "a) Rome", "b) Paris +", "",
                              "2. Largest planet", "a) Jupiter +", "b) Mars"}));
        QCOMPARE(window.statusText(), QStringLiteral("Тестов в файле: 2"));
        QCOMPARE(window.encodingText(), QStringLiteral("документ Word (.docx)"));

        window.Start->click();
        // Each row is a name, "=" and the marked answer with its sign. With "3" in KB and KS the
        // first name is "1CO"; the sample test below leaves both alone and gets "1COF".
        QCOMPARE(modelLines(window.Output->model()),
                 (QStringList{"1CO=Paris + ", "2LP=Jupiter + "}));

        // Converting reads the document again, with the marking as it is then.
        window.documentSettings().markedInDocument = false;
        window.Start->click();
        // Without the marking no answer carries the sign, so nothing follows "=". Rows built from
        // the lines listed earlier would still name Paris and Jupiter.
        QCOMPARE(modelLines(window.Output->model()), (QStringList{"1CO=", "2LP="}));

        const QString out = m_dir->filePath(QStringLiteral("rows.txt"));
        FileDialogs::queueFileName(out);
        window.save->click();
        // Every row ends in CR LF, the last one included.
        QCOMPARE(readAll(out), QByteArray("1CO=\r\n2LP=\r\n"));
    }

    void badDocumentWarns()
    {
        const QString path = m_dir->filePath(QStringLiteral("broken.docx"));
        // Starts with the signature of a ZIP entry but has no archive behind it, so the file looks
        // like a document until it is unpacked.
        QVERIFY(writeAll(path, "PK\x03\x04 not a zip"));
        TForm1 window(m_settingsPath);
        FileDialogs::queueFileName(path);
        window.Open->click();
        const QList<MessageBoxes::Shown> shown = MessageBoxes::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QStringLiteral("broken.docx")),
                 qPrintable(shown.first().text));
        // A failed load leaves no partial lines in the input list.
        QCOMPARE(window.Input->model()->rowCount(), 0);
    }

    void dropsDocument()
    {
        // The upper-case suffix checks that a document is recognised whatever the case of its
        // extension.
        const QString path = m_dir->filePath(QStringLiteral("Dropped.ODT"));
        QVERIFY(zipParts(path, odfParts("<text:p>1. Question</text:p><text:p>a) answer</text:p>")));
        TForm1 window(m_settingsPath);
        // windowHandle() is null until the native window exists, and the events below are sent to
        // that handle.
        window.show();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // The events go to the window, so a point inside the input list is translated to window
        // coordinates.
        const QPoint at = window.Input->mapTo(&window, QPoint(10, 10));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The enter event must come first: Qt picks the target widget on entering and delivers the
        // drop to it.
        QCoreApplication::sendEvent(window.windowHandle(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &dropped);
        // Retries while events are processed, so the lines may also arrive after sendEvent has
        // returned.
        QTRY_COMPARE(modelLines(window.Input->model()), (QStringList{"1. Question", "a) answer"}));
        QCOMPARE(window.encodingText(), QStringLiteral("документ OpenDocument (.odt)"));
    }

    // The settings sample shows the rows the run will make: a document is read again with the
    // marking and sign being edited; where it cannot be, the sample says it shows the document
    // as loaded, in a note read whole.
    void sampleOfDocumentFollowsMarking()
    {
        const QString path = m_dir->filePath(QStringLiteral("bank.docx"));
        QVERIFY(zipParts(path, boldBank()));
        TForm1 window(m_settingsPath);
        window.settings().Format = ConversionSettings::AnswerMarked;
        window.documentSettings() = {true, MarkedBy::Bold};
        FileDialogs::queueFileName(path);
        window.Open->click();

        // What the run makes of the document read so, under the dialog's settings.
        const auto runRows = [&](MarkedBy marking, const QString &sign) {
            // Gets the expected rows without the dialog, by loading the file directly. The sign is
            // needed twice: in the reading options and in a copy of the window's settings, which
            // themselves stay unchanged.
            TestText::LoadOptions reading;
            reading.document = {marking, sign};
            const TestText::LoadResult text = TestText::load(path, reading);
            ConversionSettings settings = window.settings();
            settings.Znak = sign;
            return text ? sampleRows(*text, settings, SettingsSample::Tests).rows : QStringList();
        };
        TForm2 *dialog = window.Form2;
        QList<QStringList> rows;
        QStringList notes;
        bool noteFits = false;
        // The click on options returns only when the dialog closes, so the steps are queued
        // beforehand and run in the dialog's own event loop.
        QTimer::singleShot(0, dialog, [&] {
            // Rows and notes are recorded together, so the same index in both belongs to the same
            // step: 0 bold with "+", 1 "*", 2 "+" again, 3 underline, 4 colour with the file gone.
            const auto look = [&] {
                rows << dialog->sample->rows();
                notes << dialog->sample->notes();
            };
            look();
            dialog->znak->setText(QStringLiteral("*"));
            look();
            dialog->znak->setText(QStringLiteral("+"));
            look();
            // Looked up by the stored value, so the order of the entries in the list does not
            // matter.
            dialog->markedBy->setCurrentIndex(dialog->markedBy->findData(int(MarkedBy::Underline)));
            look();
            // Gone from the disk: the sample cannot read it again.
            QFile::remove(path);
            dialog->markedBy->setCurrentIndex(dialog->markedBy->findData(int(MarkedBy::Color)));
            look();
            const auto *label = dialog->sample->findChild<QLabel *>(QStringLiteral("sampleNotes"));
            // Lets pending layout work finish before the label is measured.
            QCoreApplication::processEvents();
            // The note is read whole if the label is tall enough for its wrapped text and ends
            // inside its parent.
            noteFits = label && label->isVisible() &&
                       label->height() >= label->heightForWidth(label->width()) &&
                       label->geometry().bottom() < label->parentWidget()->height();
            dialog->reject();
        });
        // Computed before the dialog opens, because the queued steps delete the file that runRows
        // loads.
        const QList<QStringList> expected{runRows(MarkedBy::Bold, QStringLiteral("+")),
                                          runRows(MarkedBy::Bold, QStringLiteral("*")),
                                          runRows(MarkedBy::Bold, QStringLiteral("+")),
                                          runRows(MarkedBy::Underline, QStringLiteral("+"))};
        window.options->click();
        // Checked against literal rows, so that the next comparison does not rest on computed
        // values alone.
        QCOMPARE(rows.first(), (QStringList{"1COF=Paris + ", "2LP=Jupiter + "}));
        QCOMPARE(rows.mid(0, 4), expected);
        // Guards against a sample that never changes: the sign and the marking must each alter the
        // rows.
        QVERIFY(rows.at(1) != rows.at(0) && rows.at(3) != rows.at(0));
        const QString asLoaded = QStringLiteral("Образец — по документу, каким он был загружен; "
                                                "преобразование прочитает его заново с новым "
                                                "выделением и знаком.");
        QCOMPARE(notes, (QStringList{"", "", "", "", asLoaded}));
        // With the file gone the sample returns to the document as loaded, bold with "+", and not
        // to the underline rows shown just before.
        QCOMPARE(rows.last(), rows.first());
        QVERIFY(noteFits);
    }

    // The dialog edits the choice; it is kept in a section of its own, "Options" untouched.
    void markingIsChosenAndKept()
    {
        QVERIFY(writeAll(m_settingsPath, "[Options]\r\nFormat=1\r\nZnak=*\r\n"));
        {
            TForm1 window(m_settingsPath);
            // The file has no "Documents" section yet, so this is the default.
            QCOMPARE(window.documentSettings().markedInDocument, false);
            TForm2 *dialog = window.Form2;
            // The list of markings is enabled only while the check box is set, hence the order of
            // the steps.
            QTimer::singleShot(0, dialog, [dialog] {
                QVERIFY(!dialog->markedBy->isEnabled());
                dialog->markedInDocument->setChecked(true);
                QVERIFY(dialog->markedBy->isEnabled());
                dialog->markedBy->setCurrentIndex(
                    dialog->markedBy->findData(int(MarkedBy::Underline)));
                dialog->save->click();
            });
            window.options->click();
            QCOMPARE(window.documentSettings(), (DocumentSettings{true, MarkedBy::Underline}));
            window.close();
        }
        // Read after the block has closed and destroyed the first window.
        const Expected<IniFile> ini = IniFile::read(m_settingsPath);
        QVERIFY(ini);
        QCOMPARE(ini->value(u"Documents", u"MarkedInDocument"), QStringLiteral("1"));
        // The marking is stored as a word, not as the number of the enum value.
        QCOMPARE(ini->value(u"Documents", u"MarkedBy"), QStringLiteral("underline"));
        QCOMPARE(ini->value(u"Options", u"Znak"), QStringLiteral("*"));
        // nullopt means the key is absent, which differs from a key with an empty value.
        QCOMPARE(ini->value(u"Options", u"MarkedBy"), std::nullopt);

        // A second window on the same file proves that the choice is read back, into the window
        // and into its dialog.
        TForm1 again(m_settingsPath);
        QCOMPARE(again.documentSettings(), (DocumentSettings{true, MarkedBy::Underline}));
        TForm2 *dialog = again.Form2;
        QTimer::singleShot(0, dialog, [dialog] {
            QVERIFY(dialog->markedInDocument->isChecked());
            QCOMPARE(dialog->markedBy->currentData().toInt(), int(MarkedBy::Underline));
            dialog->reject();
        });
        again.options->click();
    }
};

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDocumentWindow)
#include "tst_documentwindow.moc"

#include "conversion/Conversion.h"
#include "ui/Desktop.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/SpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "TestSupport.h"

using namespace brevaro;

using Shown = MessageBoxes::Shown;
using Icon = MessageBoxes::Icon;

namespace {

// The example of two tests: the first has no marked line, the second one marked line.
const QStringList TwoTests = {
    "1. What is the capital of France",
    "a) Paris",
    "b) Rome",
    "",
    "2. Largest planet of the solar system",
    "a) Jupiter the giant planet of gas and storms",
    "b) Mars +",
    "c) Venus",
};

// Tests whose first two keys are out of order, and whose third test has two lines only.
const QStringList UnorderedTests = {
    "zeta one two", "a) last", "b) x +", "",      "alpha three",
    "a) first",     "b) y +",  "",       "omega", "a) stop",
};

QByteArray joined(const QStringList &lines, const char *lineEnd = "\n",
                  const char *encoding = "UTF-8")
{
    return encoded(lines.join(QLatin1String(lineEnd)) + QLatin1String(lineEnd), encoding);
}

QStringList modelLines(const QAbstractItemModel *model)
{
    QStringList lines;
    for (int i = 0; i < model->rowCount(); ++i)
        lines.append(model->index(i, 0).data().toString());
    return lines;
}

QString boxText(const QList<Shown> &boxes)
{
    QStringList texts;
    for (const Shown &box : boxes)
        texts.append(box.text);
    return texts.join(QLatin1String(" | "));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startState();
    void loadShowsLinesCountAndEncoding_data();
    void loadShowsLinesCountAndEncoding();
    void loadCancelledChangesNothing();
    void loadFailureWarnsAndKeepsState_data();
    void loadFailureWarnsAndKeepsState();
    void loadingEmptyFileThenConvertingWarns();
    void convertBeforeLoadingWarnsOnly();
    void convertRunsTemplate_data();
    void convertRunsTemplate();
    void convertReadsFileAsItIsOnDisk();
    void convertAfterFileVanishedWarnsAndKeepsRows();
    void stoppedRunKeepsRowsAndNamesTest_data();
    void stoppedRunKeepsRowsAndNamesTest();
    void unsupportedTemplateWarns();
    void progressMovesAndSecondRunIsRefused();
    void saveWritesRowsInFileEncoding_data();
    void saveWritesRowsInFileEncoding();
    void saveWithEmptyOutputDoesNothing();
    void saveCancelledWritesNothing();
    void saveFailureWarnsAndKeepsEarlierFile_data();
    void saveFailureWarnsAndKeepsEarlierFile();
    void settingsCommandEditsSettings();
    void settingsLoadedAtStartSavedAtClose();
    void failedSettingsSaveWarnsAndStillCloses();
    void aboutShowsAboutBox();
    void helpOpensDocumentOrWarns_data();
    void helpOpensDocumentOrWarns();
    void homePageAndMail();
    void menuItemsRunTheButtonsCommands();
    void shortcuts_data();
    void shortcuts();
    void droppedTextFileIsLoaded();
    void reopenInChosenEncoding();
    void messageBoxIsOwnedCaptionedAndHasOk();
    void unreadableCharactersShowInStatusBar();

private:
    std::unique_ptr<TForm1> makeWindow();
    QString writeFile(const QString &name, const QByteArray &bytes);
    void load(TForm1 &window, const QString &path);
    void setSampleSettings(ConversionSettings &settings);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settingsPath;
};

void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settingsPath = m_dir->filePath(QStringLiteral("Settings.ini"));
    MessageBoxes::setRecording(true);
    FileDialogs::setScripted(true);
    Desktop::setRecording(true);
}

void TestMainWindow::cleanup()
{
    MessageBoxes::setRecording(false);
    FileDialogs::setScripted(false);
    Desktop::setRecording(false);
    m_dir.reset();
}

std::unique_ptr<TForm1> TestMainWindow::makeWindow()
{
    return std::make_unique<TForm1>(m_settingsPath);
}

QString TestMainWindow::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestMainWindow::load(TForm1 &window, const QString &path)
{
    FileDialogs::queueFileName(path);
    window.Open->click();
}

void TestMainWindow::setSampleSettings(ConversionSettings &settings)
{
    settings.KB = QStringLiteral("3");
    settings.KS = QStringLiteral("3");
    settings.KV = 1;
    settings.SY = 4;
    settings.Number = 1;
    settings.Znak = QStringLiteral("+");
}

void TestMainWindow::startState()
{
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Brevaro"));
    QCOMPARE(window->minimumSize(), QSize(690, 585));
    QCOMPARE(window->statusText(), QStringLiteral("Тестов в файле: 0"));
    QCOMPARE(window->Input->model()->rowCount(), 0);
    QCOMPARE(window->Output->model()->rowCount(), 0);
    QCOMPARE(window->pro->value(), 0);
    // The dialogs are created after the main window, owned by it.
    QCOMPARE(window->Form2->parent(), window.get());
    QCOMPARE(window->Form3->parent(), window.get());
    const QList<std::pair<QToolButton *, QString>> tips = {{window->Open, "Загрузить файл"},
                                                           {window->options, "Настройки"},
                                                           {window->Start, "Преобразовать"},
                                                           {window->save, "Сохранить"},
                                                           {window->about, "О программе"}};
    for (const auto &[button, tip] : tips) {
        QCOMPARE(button->toolTip(), tip);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
}

void TestMainWindow::loadShowsLinesCountAndEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("encoding"); // empty: plain ASCII, either guess is right

    const QStringList russian = {"Вопрос первый о столице", "а) Москва", "", "Вопрос второй",
                                 "а) Волга"};
    QTest::newRow("UTF-8 with LF") << joined(russian) << russian << "Тестов в файле: 2"
                                   << "UTF-8";
    QTest::newRow("Windows-1251 with CR LF")
        << joined(russian, "\r\n", "windows-1251") << russian << "Тестов в файле: 2"
        << "windows-1251";
    QTest::newRow("lone CR dropped, last line without line end")
        << QByteArray("ab\rc\n\nde\r\r\nlast") << QStringList{"abc", "", "de", "last"}
        << "Тестов в файле: 2"
        << "";
    QTest::newRow("text after code 26 is not read")
        << QByteArray("one\ntwo\x1a\nthree\n") << QStringList{"one", "two"} << "Тестов в файле: 1"
        << "";
    QTest::newRow("empty lines only")
        << QByteArray("\n\n\n") << QStringList{"", "", ""} << "Тестов в файле: 0"
        << "";
}

void TestMainWindow::loadShowsLinesCountAndEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QString, status);
    QFETCH(QString, encoding);

    auto window = makeWindow();
    const QString path = writeFile(QStringLiteral("tests.txt"), bytes);
    load(*window, path);

    QCOMPARE(boxText(MessageBoxes::takeShown()), QString());
    QCOMPARE(modelLines(window->Input->model()), lines);
    QCOMPARE(window->statusText(), status);
    QVERIFY2(window->encodingText().contains(encoding, Qt::CaseInsensitive),
             qPrintable(window->encodingText()));
    QCOMPARE(window->fileName(), path);
}

void TestMainWindow::loadCancelledChangesNothing()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("a.txt"), joined(TwoTests)));
    FileDialogs::queueFileName(QString());
    window->Open->click();
    QCOMPARE(FileDialogs::requested(), 2);
    QCOMPARE(modelLines(window->Input->model()), TwoTests);
    QCOMPARE(window->statusText(), QStringLiteral("Тестов в файле: 2"));
    QVERIFY(MessageBoxes::takeShown().isEmpty());
}

void TestMainWindow::loadFailureWarnsAndKeepsState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // written when not empty
    QTest::addColumn<bool>("folder");

    QTest::newRow("missing file") << "gone.txt" << QByteArray() << false;
    QTest::newRow("a folder") << "folder.txt" << QByteArray() << true;
    QTest::newRow("not text") << "binary.txt" << QByteArray("PK\x03\x04\0\0\0\x01\0\x02", 10)
                              << false;
}

void TestMainWindow::loadFailureWarnsAndKeepsState()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);

    auto window = makeWindow();
    const QString good = writeFile(QStringLiteral("good.txt"), joined(TwoTests));
    load(*window, good);
    const QString encodingBefore = window->encodingText();

    const QString bad = m_dir->filePath(name);
    if (folder)
        QVERIFY(QDir().mkdir(bad));
    else if (!bytes.isEmpty())
        writeFile(name, bytes);
    load(*window, bad);

    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(name), qPrintable(boxes.first().text));
    QCOMPARE(modelLines(window->Input->model()), TwoTests);
    QCOMPARE(window->statusText(), QStringLiteral("Тестов в файле: 2"));
    QCOMPARE(window->encodingText(), encodingBefore);
    // Conversions still read the file whose lines are shown.
    QCOMPARE(window->fileName(), good);
}

void TestMainWindow::loadingEmptyFileThenConvertingWarns()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("a.txt"), joined(TwoTests)));
    load(*window, writeFile(QStringLiteral("empty.txt"), QByteArray()));
    QCOMPARE(window->Input->model()->rowCount(), 0);
    QCOMPARE(window->statusText(), QStringLiteral("Тестов в файле: 0"));
    QVERIFY(MessageBoxes::takeShown().isEmpty());

    window->Start->click();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QCOMPARE(boxes.first().text, QStringLiteral("Сначала загрузите текст!"));
}

void TestMainWindow::convertBeforeLoadingWarnsOnly()
{
    auto window = makeWindow();
    window->Start->click();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QCOMPARE(boxes.first().text, QStringLiteral("Сначала загрузите текст!"));
    QCOMPARE(window->Output->model()->rowCount(), 0);
    QCOMPARE(window->pro->value(), 0);
    QCOMPARE(FileDialogs::requested(), 0);
}

void TestMainWindow::convertRunsTemplate_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("answer first") << 0
                                  << QStringList{"1WI=Paris ", "2LP=Jupiter the giant planet "};
    QTest::newRow("answer marked") << 1 << QStringList{"1WI=", "2LP=Mars + "};
}

void TestMainWindow::convertRunsTemplate()
{
    QFETCH(int, format);
    QFETCH(QStringList, rows);

    auto window = makeWindow();
    setSampleSettings(window->settings());
    window->settings().Format = format;
    load(*window, writeFile(QStringLiteral("tests.txt"), joined(TwoTests, "\r\n")));
    window->Start->click();

    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Information);
    QCOMPARE(boxes.first().text, QStringLiteral("Успешно выполнено!"));
    QCOMPARE(modelLines(window->Output->model()), rows);
    QCOMPARE(window->pro->value(), 0);
    QVERIFY(!window->running());
    QVERIFY(window->Start->isEnabled());
}

void TestMainWindow::convertReadsFileAsItIsOnDisk()
{
    auto window = makeWindow();
    setSampleSettings(window->settings());
    const QString path = writeFile(QStringLiteral("tests.txt"), joined(TwoTests));
    load(*window, path);
    writeFile(QStringLiteral("tests.txt"), joined({"Brand new question", "a) fresh answer"}));

    window->Start->click();
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    QCOMPARE(modelLines(window->Output->model()), QStringList{"BNQ=fresh answer "});
    // The list of loaded lines still shows what was loaded.
    QCOMPARE(modelLines(window->Input->model()), TwoTests);
}

void TestMainWindow::convertAfterFileVanishedWarnsAndKeepsRows()
{
    auto window = makeWindow();
    setSampleSettings(window->settings());
    const QString path = writeFile(QStringLiteral("tests.txt"), joined(TwoTests));
    load(*window, path);
    window->Start->click();
    MessageBoxes::takeShown();
    const QStringList rows = modelLines(window->Output->model());
    QCOMPARE(rows.size(), 2);

    QVERIFY(QFile::remove(path));
    window->Start->click();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("tests.txt")),
             qPrintable(boxes.first().text));
    QCOMPARE(modelLines(window->Output->model()), rows);
    QCOMPARE(window->pro->value(), 0);
}

void TestMainWindow::stoppedRunKeepsRowsAndNamesTest_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("kb");
    QTest::addColumn<QString>("ks");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("test");
    QTest::addColumn<int>("line"); // the test's first line
    QTest::addColumn<int>("reason");

    QTest::newRow("no answer line")
        << 0 << 2 << "7"
        << "5" << QStringList{"AL=x + ", "AF=y + "} << 3 << 9 << int(StopReason::NoAnswerLine);
    QTest::newRow("no question line")
        << 1 << 3 << "7"
        << "5" << QStringList{"BX+=x + ", "BY+=y + "} << 3 << 9 << int(StopReason::NoQuestionLine);
    QTest::newRow("letter limit not an integer")
        << 0 << 1 << "abc"
        << "5" << QStringList{} << 1 << 1 << int(StopReason::LetterLimitNotInteger);
    QTest::newRow("word limit not an integer")
        << 0 << 1 << "7"
        << "x" << QStringList{} << 1 << 1 << int(StopReason::WordLimitNotInteger);
}

void TestMainWindow::stoppedRunKeepsRowsAndNamesTest()
{
    QFETCH(int, format);
    QFETCH(int, number);
    QFETCH(QString, kb);
    QFETCH(QString, ks);
    QFETCH(QStringList, rows);
    QFETCH(int, test);
    QFETCH(int, line);
    QFETCH(int, reason);

    auto window = makeWindow();
    ConversionSettings &settings = window->settings();
    settings.Format = format;
    settings.Number = number;
    settings.KB = kb;
    settings.KS = ks;
    load(*window, writeFile(QStringLiteral("faulty.txt"), joined(UnorderedTests)));
    window->Start->click();

    QCOMPARE(modelLines(window->Output->model()), rows);
    QCOMPARE(window->pro->maximum(), 3);
    QCOMPARE(window->pro->value(), test);
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    const QString text = boxes.first().text;
    QVERIFY2(text.contains(QStringLiteral("№ %1 (строка %2)").arg(test).arg(line)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("faulty.txt")), qPrintable(text));
    QVERIFY2(text.contains(stopReasonText(StopReason(reason))), qPrintable(text));
    QVERIFY(!window->running());
}

void TestMainWindow::unsupportedTemplateWarns()
{
    QFile ini(m_settingsPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Options]\r\nFormat=2\r\n");
    ini.close();

    auto window = makeWindow();
    QCOMPARE(window->settings().Format, 2);
    load(*window, writeFile(QStringLiteral("tests.txt"), joined(TwoTests)));
    window->settings().Format = 0;
    window->Start->click();
    MessageBoxes::takeShown();
    const QStringList rows = modelLines(window->Output->model());

    window->settings().Format = 2;
    window->Start->click();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("Format=2")),
             qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.contains(QStringLiteral("Settings.ini")),
             qPrintable(boxes.first().text));
    QCOMPARE(modelLines(window->Output->model()), rows);
}

void TestMainWindow::progressMovesAndSecondRunIsRefused()
{
    QStringList lines;
    for (int t = 1; t <= 2000; ++t)
        lines << QStringLiteral("Question %1 here").arg(t) << QStringLiteral("a) answer %1").arg(t)
              << QString();
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("many.txt"), joined(lines)));
    // A first run leaves rows; the next run clears them when its conversion starts.
    window->Start->click();
    MessageBoxes::takeShown();

    int fires = 0;
    bool startEnabled = true, menuEnabled = true, optionsEnabled = true;
    bool closed = true, barFollowed = false;
    int boxesDuringRun = -1;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, window.get(), [&] {
        if (!window->running())
            return;
        if (fires++ == 0) {
            startEnabled = window->Start->isEnabled();
            menuEnabled = window->N3->isEnabled();
            optionsEnabled = window->options->isEnabled();
            // A second convert, load, save or close inside the run changes nothing.
            window->StartClick();
            window->N3->trigger();
            window->OpenClick();
            window->saveClick();
            closed = window->close();
            boxesDuringRun = int(MessageBoxes::takeShown().size());
        }
        if (!barFollowed && window->Output->model()->rowCount() == 0) {
            // The conversion is under way: the bar takes the test count and moves.
            barFollowed = QTest::qWaitFor(
                [&] { return window->pro->maximum() == 2000 && window->pro->value() >= 1; });
        }
    });
    ticker.start();
    window->Start->click();
    ticker.stop();

    QVERIFY(fires >= 1);
    QVERIFY(!startEnabled);
    QVERIFY(!menuEnabled);
    QVERIFY(!optionsEnabled);
    QVERIFY(barFollowed);
    QVERIFY(!closed);
    QCOMPARE(boxesDuringRun, 0);
    QCOMPARE(FileDialogs::requested(), 1); // the load before the runs only
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    QCOMPARE(window->Output->model()->rowCount(), 2000);
    QCOMPARE(window->pro->value(), 0);
    QVERIFY(!window->running());
    QVERIFY(window->Start->isEnabled());
    QVERIFY(window->N3->isEnabled());
}

void TestMainWindow::saveWritesRowsInFileEncoding_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("saved");

    const QStringList russian = {"Как называется столица", "а) Москва", "", "Где Волга",
                                 "а) в России"};
    const QString rows = QStringLiteral("ГВ=в России \r\nКНС=Москва \r\n");
    QTest::newRow("Windows-1251") << joined(russian, "\n", "windows-1251")
                                  << encoded(rows, "windows-1251");
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") + joined(russian)
                                                << QByteArray("\xEF\xBB\xBF") + rows.toUtf8();
}

void TestMainWindow::saveWritesRowsInFileEncoding()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, saved);

    auto window = makeWindow();
    window->settings().SY = 4;
    load(*window, writeFile(QStringLiteral("in.txt"), input));
    window->Start->click();
    MessageBoxes::takeShown();

    const QString out =
        writeFile(QStringLiteral("out.txt"), "earlier content, longer than the rows");
    FileDialogs::queueFileName(out);
    window->save->click();
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

void TestMainWindow::saveWithEmptyOutputDoesNothing()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->save->click();
    QCOMPARE(FileDialogs::requested(), 1); // the load only
    QVERIFY(MessageBoxes::takeShown().isEmpty());
}

void TestMainWindow::saveCancelledWritesNothing()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->Start->click();
    MessageBoxes::takeShown();
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);
    FileDialogs::queueFileName(QString());
    window->save->click();
    QCOMPARE(FileDialogs::requested(), 2);
    QVERIFY(MessageBoxes::takeShown().isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
}

void TestMainWindow::saveFailureWarnsAndKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("target"); // relative to the test folder
    QTest::addColumn<bool>("sizeLimit");

    QTest::newRow("folder missing") << "missing/out.txt" << false;
    QTest::newRow("write cut short") << "out.txt" << true;
}

void TestMainWindow::saveFailureWarnsAndKeepsEarlierFile()
{
    QFETCH(QString, target);
    QFETCH(bool, sizeLimit);

    QStringList lines;
    for (int t = 1; t <= 200; ++t)
        lines << QStringLiteral("Question number %1").arg(t)
              << QStringLiteral("a) a fairly long answer text %1").arg(t) << QString();
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("in.txt"), joined(lines)));
    window->Start->click();
    MessageBoxes::takeShown();

    const QString path = m_dir->filePath(target);
    const QByteArray earlier = "the earlier crib list\r\n";
    if (!target.contains(u'/'))
        writeFile(target, earlier);
    FileDialogs::queueFileName(path);
    {
#ifdef BREVARO_HAS_FILE_SIZE_LIMIT
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit)
            limit = std::make_unique<FileSizeLimit>(1024);
#else
        if (sizeLimit)
            QSKIP("needs a limit on the size of written files");
#endif
        window->save->click();
    }

    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(path)),
             qPrintable(boxes.first().text));
    if (target.contains(u'/')) {
        QVERIFY(!QFile::exists(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
    // No temporary file is left behind.
    const QStringList files = sizeLimit ? QStringList{"in.txt", "out.txt"} : QStringList{"in.txt"};
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), files);
}

void TestMainWindow::settingsCommandEditsSettings()
{
    auto window = makeWindow();
    bool shown = false;
    QTimer::singleShot(0, window.get(), [&] {
        shown = window->Form2->isVisible();
        window->Form2->N->setText(QStringLiteral("2"));
        window->Form2->answerMarkedItem->click();
        window->Form2->save->click();
    });
    window->options->click();
    QVERIFY(shown);
    QCOMPARE(window->settings().Number, 2);
    QCOMPARE(window->settings().Format, 1);

    // The menu item opens the same dialog; closing it keeps the settings.
    QTimer::singleShot(0, window.get(), [&] {
        window->Form2->N->setText(QStringLiteral("9"));
        window->Form2->reject();
    });
    window->N5->trigger();
    QCOMPARE(window->settings().Number, 2);
}

void TestMainWindow::settingsLoadedAtStartSavedAtClose()
{
    QFile ini(m_settingsPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Options]\r\nFormat=1\r\nKB=4\r\nKS=6\r\nZnak=*\r\nKV=2\r\nSY=3\r\nNumber=0x2\r\n");
    ini.close();

    {
        auto window = makeWindow();
        ConversionSettings expected;
        expected.Format = 1;
        expected.KB = QStringLiteral("4");
        expected.KS = QStringLiteral("6");
        expected.Znak = QStringLiteral("*");
        expected.KV = 2;
        expected.SY = 3;
        expected.Number = 2;
        QCOMPARE(window->settings(), expected);
        window->settings().KS = QStringLiteral("8");
        window->show();
        QVERIFY(window->close());
    }
    auto again = makeWindow();
    QCOMPARE(again->settings().KS, QStringLiteral("8"));
    QCOMPARE(again->settings().Number, 2);
    QVERIFY(MessageBoxes::takeShown().isEmpty());
}

void TestMainWindow::failedSettingsSaveWarnsAndStillCloses()
{
    auto window = makeWindow();
    // A folder where the file should be: it cannot be replaced.
    QVERIFY(QDir().mkdir(m_settingsPath));
    window->show();
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("Settings.ini")),
             qPrintable(boxes.first().text));
}

void TestMainWindow::aboutShowsAboutBox()
{
    auto window = makeWindow();
    for (const std::function<void()> &command :
         {std::function<void()>([&] { window->about->click(); }),
          std::function<void()>([&] { window->N13->trigger(); })}) {
        QWidget *modal = nullptr;
        QString title;
        QTimer::singleShot(0, window.get(), [&] {
            modal = QApplication::activeModalWidget();
            title = modal ? modal->windowTitle() : QString();
            window->Form3->reject();
        });
        command();
        QCOMPARE(modal, static_cast<QWidget *>(window->Form3));
        QCOMPARE(title, QStringLiteral("О программе"));
    }
}

void TestMainWindow::helpOpensDocumentOrWarns_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("help document missing") << false;
    QTest::newRow("help document present") << true;
}

void TestMainWindow::helpOpensDocumentOrWarns()
{
    QFETCH(bool, present);

    auto window = makeWindow();
    const QString first = m_dir->filePath(QStringLiteral("beside/Help.html"));
    const QString second = m_dir->filePath(QStringLiteral("data/Help.html"));
    window->setHelpSearchPaths({first, second});
    if (present) {
        QDir(m_dir->path()).mkpath(QStringLiteral("data"));
        writeFile(QStringLiteral("data/Help.html"), "<html></html>");
    }
    window->N7->trigger();

    const QList<Shown> boxes = MessageBoxes::takeShown();
    const QList<QUrl> opened = Desktop::takeOpened();
    if (present) {
        QVERIFY(boxes.isEmpty());
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(second)});
    } else {
        QVERIFY(opened.isEmpty());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().icon, Icon::Warning);
        QCOMPARE(boxes.first().text, QStringLiteral("Не найден файл справочного руководства!"));
    }
}

void TestMainWindow::homePageAndMail()
{
    auto window = makeWindow();
    window->N8->trigger();
    window->N9->trigger();
    const QList<QUrl> opened = Desktop::takeOpened();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).scheme(), QStringLiteral("https"));
    QVERIFY(opened.at(0).host().endsWith(QStringLiteral("example.org")));
    QCOMPARE(opened.at(1).scheme(), QStringLiteral("mailto"));
    QVERIFY(opened.at(1).path().endsWith(QStringLiteral("@example.org")));
    QCOMPARE(opened.at(1).query(), QStringLiteral("Subject=Brevaro"));
}

void TestMainWindow::menuItemsRunTheButtonsCommands()
{
    auto window = makeWindow();
    window->N3->trigger();
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Сначала загрузите текст!"));

    FileDialogs::queueFileName(writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->N2->trigger();
    QCOMPARE(window->Input->model()->rowCount(), TwoTests.size());

    window->N3->trigger();
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    const QString out = m_dir->filePath(QStringLiteral("out.txt"));
    FileDialogs::queueFileName(out);
    window->N4->trigger();
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    QVERIFY(QFile::exists(out));
}

void TestMainWindow::shortcuts_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");

    QTest::newRow("Ctrl+O loads") << QKeySequence(Qt::CTRL | Qt::Key_O) << "open dialog";
    QTest::newRow("Ctrl+S saves") << QKeySequence(Qt::CTRL | Qt::Key_S) << "save dialog";
    QTest::newRow("F1 opens help") << QKeySequence(Qt::Key_F1) << "help";
    QTest::newRow("Ctrl+Q quits") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "closed";
}

void TestMainWindow::shortcuts()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);

    auto window = makeWindow();
    window->setHelpSearchPaths({});
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->Start->click();
    MessageBoxes::takeShown();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QTest::keySequence(window->Input, keys);
    if (effect == QLatin1String("open dialog") || effect == QLatin1String("save dialog")) {
        QCOMPARE(FileDialogs::requested(), 2);
    } else if (effect == QLatin1String("help")) {
        QCOMPARE(boxText(MessageBoxes::takeShown()),
                 QStringLiteral("Не найден файл справочного руководства!"));
    } else {
        QVERIFY(!window->isVisible());
    }
}

void TestMainWindow::droppedTextFileIsLoaded()
{
    auto window = makeWindow();
    const QString path = writeFile(QStringLiteral("dropped.TXT"), joined(TwoTests));
    const QString other = writeFile(QStringLiteral("picture.png"), "not tests");
    window->show();

    const auto drop = [&](const QString &file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        // Through the window system's path: enter, then drop.
        const QPoint at = window->Input->mapTo(window.get(), QPoint(10, 10));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &dropped);
    };
    drop(other);
    QCoreApplication::processEvents();
    QCOMPARE(window->Input->model()->rowCount(), 0);
    drop(path);
    QTRY_COMPARE(modelLines(window->Input->model()), TwoTests);
    QCOMPARE(window->fileName(), path);
}

void TestMainWindow::reopenInChosenEncoding()
{
    const QStringList russian = {"Какой город столица", "а) Москва", "", "Река Европы",
                                 "а) Волга длинная"};
    auto window = makeWindow();
    window->settings().SY = 4;
    const QString path = writeFile(QStringLiteral("koi8.txt"), joined(russian, "\n", "KOI8-R"));
    load(*window, path);

    QAction *cp1251 = nullptr, *koi8 = nullptr;
    for (QAction *action : window->encodingItems->actions()) {
        if (action->data().toString() == QLatin1String("windows-1251"))
            cp1251 = action;
        if (action->data().toString() == QLatin1String("KOI8-R"))
            koi8 = action;
    }
    QVERIFY(cp1251 && koi8);
    QVERIFY(window->encodingMenu->isEnabled());

    cp1251->trigger();
    QVERIFY2(window->encodingText().contains(QStringLiteral("windows-1251"), Qt::CaseInsensitive),
             qPrintable(window->encodingText()));
    QVERIFY(modelLines(window->Input->model()) != russian);
    koi8->trigger();
    QVERIFY2(window->encodingText().contains(QStringLiteral("KOI8-R"), Qt::CaseInsensitive),
             qPrintable(window->encodingText()));
    QVERIFY(koi8->isChecked());
    QCOMPARE(modelLines(window->Input->model()), russian);
    MessageBoxes::takeShown();

    // The conversion reads the file in the chosen encoding, and the rows are saved in it.
    window->Start->click();
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    QCOMPARE(modelLines(window->Output->model()),
             (QStringList{"КГС=Москва ", "РЕ=Волга длинная "}));
    const QString out = m_dir->filePath(QStringLiteral("out.txt"));
    FileDialogs::queueFileName(out);
    window->save->click();
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             encoded(QStringLiteral("КГС=Москва \r\nРЕ=Волга длинная \r\n"), "KOI8-R"));
}

void TestMainWindow::messageBoxIsOwnedCaptionedAndHasOk()
{
    MessageBoxes::setRecording(false);
    auto window = makeWindow();
    window->show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget *owner = nullptr;
    QTimer::singleShot(0, window.get(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        owner = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    window->Start->click();
    QCOMPARE(title, QStringLiteral("Brevaro"));
    QCOMPARE(text, QStringLiteral("Сначала загрузите текст!"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(owner, static_cast<QWidget *>(window.get()));
}

QTEST_MAIN(TestMainWindow)
void TestMainWindow::unreadableCharactersShowInStatusBar()
{
    auto window = makeWindow();
    const QByteArray bytes =
        QStringLiteral("Вопрос о столице\nа) Москва\n\nЕщё вопрос\nб) ").toUtf8() + "\xFF\n";
    load(*window, writeFile(QStringLiteral("stray.txt"), bytes));
    const QString shown = window->encodingText();
    QVERIFY2(shown.contains(QStringLiteral("UTF-8")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("не прочитано знаков: 1 (первый в строке 5)")),
             qPrintable(shown));

    load(*window, writeFile(QStringLiteral("clean.txt"), "Q\na) x\n"));
    QVERIFY2(!window->encodingText().contains(QStringLiteral("не прочитано")),
             qPrintable(window->encodingText()));
}

#include "tst_mainwindow.moc"

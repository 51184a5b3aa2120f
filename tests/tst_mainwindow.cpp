/*
 * Drives the main window as a user would, through its buttons, menus, keys and drops, and checks
 * lists, status texts, message boxes and written files. File names are queued before the command
 * that asks for one, and boxes are collected afterwards with takeShown, which also empties the
 * record, so a test drops the boxes of its preparation before the step it examines. Work that must
 * happen while a modal dialog or a run holds the call is put on a timer first. Each test makes its
 * own window on the scratch settings file; a few make a second one to see what was kept.
 */
#include "common/OutputWriter.h"
#include "engine/Conversion.h"
#include "ui/Desktop.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsSample.h"
#include "ui/SpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/WindowPlacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <functional>
#include <memory>

#include "TestSupport.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// Puts the line end after the last line too, so the eight lines of TwoTests are read back as eight
// and not nine. The whole text, line ends included, goes through the encoding.
QByteArray joined(const QStringList &lines, const char *lineEnd = "\n",
                  const char *encoding = "UTF-8")
{
    return encoded(lines.join(QLatin1String(lineEnd)) + QLatin1String(lineEnd), encoding);
}

// Reads the display text of the first column, which is what the user sees in either list.
QStringList modelLines(const QAbstractItemModel *model)
{
    QStringList lines;
    for (int i = 0; i < model->rowCount(); ++i)
        lines.append(model->index(i, 0).data().toString());
    return lines;
}

// An empty list gives an empty text, so comparing with QString() checks that no box was shown and
// prints the unexpected texts if one was. Two boxes come out as "first | second", in the order
// shown.
QString boxText(const QList<Shown> &boxes)
{
    QStringList texts;
    for (const Shown &box : boxes)
        texts.append(box.text);
    return texts.join(QLatin1String(" | "));
}

// Tests whose keys are out of order, so that file order and sorted order differ.
QByteArray manyTests(int count)
{
    QByteArray bytes;
    // A test with a six-digit number takes exactly 32 bytes: 9 for "Question ", 6 digits, 9 up to
    // the answer, 6 digits and 2 line ends. Smaller numbers take less, so the buffer does not grow
    // for counts below a million.
    bytes.reserve(count * 32);
    // Counts down, so the test at place p has the number count - p + 1; stopKeepsRowsInFileOrder
    // relies on this to name the last row converted.
    for (int t = count; t >= 1; --t)
        bytes +=
            "Question " + QByteArray::number(t) + " here\na) " + QByteArray::number(t) + "\n\n";
    return bytes;
}

// While alive, this thread works without the permission checks a root user skips
// (CAP_DAC_OVERRIDE and friends), as an ordinary user would; a non-root user has none to drop.
class WithoutRootOverrides
{
#if defined(__linux__)
public:
    // Saves the thread's capabilities, then switches three of them off. If the user is not root or
    // either system call fails, m_active stays false and the destructor changes nothing.
    WithoutRootOverrides()
    {
        if (geteuid() != 0)
            return;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Starts from the saved sets and clears effective bits below, leaving the permitted set
        // alone. A capability that is still permitted can be made effective again, which the
        // destructor needs.
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        // Each capability is one bit in an array of 32-bit words: number 1, for example, is bit 1
        // of word 0, so the mask clears that bit and leaves its neighbours.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            dropped[cap / 32].effective &= ~(1u << (cap % 32));
        // The raw call acts on the calling thread alone, so file work handed to another thread
        // would keep root's rights.
        m_active = syscall(SYS_capset, &m_header, dropped) == 0;
    }
    // Puts the saved sets back only when they were really changed, so the object must be destroyed
    // on the thread that made it.
    ~WithoutRootOverrides()
    {
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    // Version 3 of the interface carries 64 capabilities in two structures, hence the arrays of
    // two; the 0 is the process number and means the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
#endif
};

// Separators are passed over because they have no caption and would upset both the comparison of
// captions and the search for mnemonics.
QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

} // namespace

// The scratch base supplies the temporary folder and the settings path used throughout. Qt Test
// calls init() and cleanup() around every test and every data row, so no row sees the files of
// another. The private helpers are not slots and are therefore not run as tests.
class TestMainWindow : public QObject, WindowTestScratch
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
    void settingsSampleShowsLoadedFile();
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
    void failedWorkWarnsAndLeavesWindowUsable();
    void streamsAreRefused();

    void placementInsideScreen_data();
    void placementInsideScreen();
    void shownWindowFitsScreen();
    void mnemonicsAreUniquePerMenu_data();
    void mnemonicsAreUniquePerMenu();
    void copyAndSelectAllRows();
    void longLinesScrollAndShowTips();
    void titleCaptionAndBarFollowFiles();
    void dialogsStartAtTestFile();
    void recentFiles();
    void windowStateKeptBesideOptions();
    void unreadableSettingsAreReported();
    void saveInOutputEncoding_data();
    void saveInOutputEncoding();
    void saveIntoReadOnlyFolderOverWritableFile();
    void utf8StretchShowsInTheStatusBar();
    void saveOverLoadedTestFileIsRefused_data();
    void saveOverLoadedTestFileIsRefused();
    void loadingShowsBusyAndStops();
    void stopKeepsRowsInFileOrder();
    void closeDuringRun_data();
    void closeDuringRun();
    void aboutDuringRunDoesNotHoldResult();
    void desktopFailuresWarn();

private:
    std::unique_ptr<TForm1> makeWindow();
    // Clicks Start; `during` runs once while the conversion is under way (its rows cleared, the
    // bar moving), or while loading when `loading` is set and Open is clicked instead.
    void duringRun(TForm1 &window, const std::function<void()> &during, bool loading = false);
    QString writeFile(const QString &name, const QByteArray &bytes);
    void load(TForm1 &window, const QString &path);
    void setSampleSettings(ConversionSettings &settings);
};

// When this check fails, Qt Test does not run the test itself, so the tests may use the folder
// without checking it.
void TestMainWindow::init()
{
    QVERIFY(setUpWindowTest());
}

// Called after a failed test as well, which lets a test return at its first failed check.
void TestMainWindow::cleanup()
{
    tearDownWindowTest();
}

// The window reads the settings file while it is being made, so a test that prepares the file must
// write it before calling this. A second window on the same path shows what the first one saved.
std::unique_ptr<TForm1> TestMainWindow::makeWindow()
{
    return std::make_unique<TForm1>(m_settingsPath);
}

// The click returns when the run is over, so the action has to come from the event loop that turns
// inside it. A timer with interval 0 looks for the right moment on each turn, runs the action once
// and is stopped after the click.
void TestMainWindow::duringRun(TForm1 &window, const std::function<void()> &during, bool loading)
{
    bool done = false;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, &window, [&] {
        if (done || !window.running())
            return;
        // For a conversion, running is not enough: the old rows must be gone and the bar at 1 or
        // more. The bar is needed as well, because the list of a window's first run is empty from
        // the start. A load has no such sign, so its first running moment will do.
        if (!loading && !(window.Output->model()->rowCount() == 0 && window.pro->value() >= 1))
            return;
        // Set before the call, because the action may turn the event loop itself and let the timer
        // fire again.
        done = true;
        during();
    });
    ticker.start();
    if (loading)
        window.Open->click();
    else
        window.Start->click();
    ticker.stop();
    // Guards against a run too quick to be caught, which would leave the caller checking nothing.
    // A failed check returns from this helper only: the test is marked failed, but the caller goes
    // on with its next line.
    QVERIFY2(done, "the run ended before it could be acted on");
}

// Replaces an existing file of that name; a folder within the name must exist already. It ends the
// program on failure because QVERIFY returns without a value and cannot stand in a function that
// gives back a path. The file is closed on return, so its bytes are there for the window to read.
QString TestMainWindow::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The name must be queued first, since the click opens the dialog that takes it. The load is over
// when this returns, but its success is not checked here: callers look at the boxes or the lists.
void TestMainWindow::load(TForm1 &window, const QString &path)
{
    FileDialogs::queueFileName(path);
    window.Open->click();
}

// With these settings and Format 0, TwoTests gives the rows "1WI=Paris " and "2LP=Jupiter the
// giant planet ", which several tests compare to the letter.
void TestMainWindow::setSampleSettings(ConversionSettings &settings)
{
    settings.KB = QStringLiteral("3");
    settings.KS = QStringLiteral("3");
    settings.KV = 1;
    settings.SY = 4;
    settings.Number = 1;
    settings.Znak = QStringLiteral("+");
}

// Checks a window that has been made but never shown or given a file, the state other tests build
// on.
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
    // The shortcut of each command shows in its tool-tip.
    const QList<std::pair<QToolButton *, QString>> tips = {
        {window->Open, "Загрузить файл (Ctrl+O)"},
        {window->options, "Настройки (Ctrl+,)"},
        {window->Start, "Преобразовать (F5)"},
        {window->save, "Сохранить (Ctrl+S)"},
        {window->about, "О программе"},
        {window->stop, "Стоп (Esc)"}};
    for (const auto &[button, tip] : tips) {
        QCOMPARE(button->toolTip(), tip);
        // The buttons take no keyboard focus, so Tab can lead straight from the upper list to the
        // lower one, as shortcuts() checks, and a click leaves the focus where it was.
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
    // An empty line parts two tests, so these five lines count as 2.
    QTest::newRow("UTF-8 with LF") << joined(russian) << russian << "Тестов в файле: 2"
                                   << "UTF-8";
    QTest::newRow("Windows-1251 with CR LF")
        << joined(russian, "\r\n", "windows-1251") << russian << "Тестов в файле: 2"
        << "windows-1251";
    // Both the CR inside "ab\rc" and the two before the line feed disappear, giving "abc" and
    // "de". The last line counts though nothing ends it, and the empty line parts the four lines
    // into 2 tests.
    QTest::newRow("lone CR dropped, last line without line end")
        << QByteArray("ab\rc\n\nde\r\r\nlast") << QStringList{"abc", "", "de", "last"}
        << "Тестов в файле: 2"
        << "";
    // Reading stops in the middle of the file: "three" is lost and the two lines left make one
    // test.
    QTest::newRow("text after code 26 is not read")
        << QByteArray("one\ntwo\x1a\nthree\n") << QStringList{"one", "two"} << "Тестов в файле: 1"
        << "";
    // Three line ends make three empty lines, which are listed, but a test needs a line with text,
    // so the count is 0.
    QTest::newRow("empty lines only")
        << QByteArray("\n\n\n") << QStringList{"", "", ""} << "Тестов в файле: 0"
        << "";
}

// Loads each file through the dialog and compares what the window shows: lines, count, encoding
// and file name.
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
    // Every text contains the empty one, so the rows that name no encoding pass here whatever the
    // window has guessed.
    QVERIFY2(window->encodingText().contains(encoding, Qt::CaseInsensitive),
             qPrintable(window->encodingText()));
    QCOMPARE(window->fileName(), path);
}

// An empty queued name stands for a cancelled dialog. The count of 2 shows that the dialog was
// really asked for the second time, so the unchanged lines are not due to a dead button.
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
    // The length is given because a plain character pointer would end at the first zero byte,
    // leaving 4 of the 10 bytes.
    QTest::newRow("not text") << "binary.txt" << QByteArray("PK\x03\x04\0\0\0\x01\0\x02", 10)
                              << false;
}

// Loads a good file first, so there is a state to lose, then a bad one. One warning naming the bad
// file is expected, while lines, count, encoding and file name stay those of the good file.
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
    // For the missing file neither branch runs and the path simply does not exist.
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

// An empty file is a successful load: no warning, and it replaces the two tests. Converting then
// meets the same warning as a window without a file, instead of running on the tests loaded
// before.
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

// Exactly one box, no dialog, no rows and a bar at 0: the command must stop before it touches
// anything.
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

    // Format 0 takes the first answer line of each test. Format 1 takes the marked one, so the
    // first test, which has none, still gives its key with nothing after the equals sign, and
    // "Mars + " keeps its mark. A space follows each word taken.
    QTest::newRow("answer first") << 0
                                  << QStringList{"1WI=Paris ", "2LP=Jupiter the giant planet "};
    QTest::newRow("answer marked") << 1 << QStringList{"1WI=", "2LP=Mars + "};
}

// The file has CR LF ends here, so a CR left in a line would show in the rows. After a successful
// run the bar is back at 0, unlike after a stopped one.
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

// Rewrites the file between loading and converting. The row BNQ comes from the new question, so
// the run reads the disk and not the loaded lines.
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

// The first run leaves two rows and the second finds no file. Rows must therefore be cleared only
// once the file has been read, or the user would lose them to a failure.
void TestMainWindow::convertAfterFileVanishedWarnsAndKeepsRows()
{
    auto window = makeWindow();
    setSampleSettings(window->settings());
    const QString path = writeFile(QStringLiteral("tests.txt"), joined(TwoTests));
    load(*window, path);
    window->Start->click();
    // Drops the success box of the first run, so that the single box counted below is the one from
    // the second.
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
    QTest::addColumn<int>("line"); // the fault's: the question line for a missing answer
    QTest::addColumn<int>("reason");

    QTest::newRow("no answer line")
        << 0 << 2 << "7"
        << "5" << QStringList{"AL=x + ", "AF=y + "} << 3 << 10 << int(StopReason::NoAnswerLine);
    // With Number 3 the third line is the question and also the marked line: "b) x +" gives BX+
    // and "x + ". The third test has two lines, so there is no question line to name and its first
    // line, 9, is reported.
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

// A fault ends the run but keeps the rows made before it, in the order of the file: AL stays
// before AF, which sorting would turn round. The warning gives the test, its line, the file name
// and the reason.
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
    // The bar stays on the faulty test, for example 3 of 3, while a successful run puts it back to
    // 0.
    QCOMPARE(window->pro->value(), test);
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    const QString text = boxes.first().text;
    QVERIFY2(text.contains(QStringLiteral("№ %1 (строка %2)").arg(test).arg(line)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("faulty.txt")), qPrintable(text));
    // The reason travels through the table as an int and is turned back here to ask for its text.
    QVERIFY2(text.contains(stopReasonText(StopReason(reason))), qPrintable(text));
    QVERIFY(!window->running());
}

// A template number the engine does not know is read from the file as it is and refused when the
// run is started. The warning names both the entry and the file, so the user can find what to
// change.
void TestMainWindow::unsupportedTemplateWarns()
{
    QFile ini(m_settingsPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Options]\r\nFormat=2\r\n");
    ini.close();

    auto window = makeWindow();
    QCOMPARE(window->settings().Format, 2);
    load(*window, writeFile(QStringLiteral("tests.txt"), joined(TwoTests)));
    // A supported template first, to have rows that the refused run could wrongly clear.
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

// Looks into a second run from a timer: on its first turn the timer tries every command that could
// disturb the run, and later it waits for the bar to move. The rows and the single success box at
// the end show that the run was not harmed.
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
    // These start at the values that fail the checks below, so a timer that never got its chance
    // cannot pass for success.
    bool startEnabled = true, menuEnabled = true, optionsEnabled = true;
    bool closed = true, barFollowed = false;
    QString boxesDuringRun;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, window.get(), [&] {
        if (!window->running())
            return;
        // The commands are tried once, on the first turn inside the run. The slots are called
        // directly because the buttons are disabled and a click on them would prove nothing about
        // the slots' own check.
        if (fires++ == 0) {
            startEnabled = window->Start->isEnabled();
            menuEnabled = window->N3->isEnabled();
            optionsEnabled = window->options->isEnabled();
            // A second convert, load or save inside the run changes nothing; closing asks, and
            // the answer No goes on with the run.
            window->StartClick();
            window->N3->trigger();
            window->OpenClick();
            window->saveClick();
            closed = window->close();
            // Emptied here so that the box found after the run is the final one alone.
            boxesDuringRun = boxText(MessageBoxes::takeShown());
        }
        // The first run left 2000 rows, so an empty list means the second has cleared them and
        // begun converting. Waiting turns the event loop, which the bar needs in order to move.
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
    QCOMPARE(boxesDuringRun, QStringLiteral("Идёт преобразование. Прервать и выйти?"));
    // Neither the load nor the save tried inside the run opened a dialog.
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
    // The keys КНС and ГВ come out sorted, so the second test is written first. Each row ends in
    // CR LF although the input has plain line feeds.
    QTest::newRow("Windows-1251") << joined(russian, "\n", "windows-1251")
                                  << encoded(rows, "windows-1251");
    // The mark at the start of the test file is carried over to the saved rows.
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") + joined(russian)
                                                << QByteArray("\xEF\xBB\xBF") + rows.toUtf8();
}

// Saves over a file that exists. In Windows-1251 the rows take 27 bytes and the earlier content
// 37, so writing over it without cutting it off would leave a tail behind.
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
    QCOMPARE(boxText(MessageBoxes::takeShown()), savedMessage(out));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

// Without rows the command ends before the dialog: the count of 1 is the load's, and no box is
// shown.
void TestMainWindow::saveWithEmptyOutputDoesNothing()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->save->click();
    QCOMPARE(FileDialogs::requested(), 1); // the load only
    QVERIFY(MessageBoxes::takeShown().isEmpty());
}

// The run made rows, so the dialog does open, as the count of 2 shows. The folder's list of files
// is compared before and after to catch a file of any name, not just the expected one.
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

    // The slash in this target also tells the test that no earlier file is to be written and that
    // none may exist afterwards.
    QTest::newRow("folder missing") << "missing/out.txt" << false;
    QTest::newRow("write cut short") << "out.txt" << true;
}

// Makes a save fail in two ways, at the start and part of the way through. The user gets one
// warning with the full path, and a file that was there before keeps its bytes.
void TestMainWindow::saveFailureWarnsAndKeepsEarlierFile()
{
    QFETCH(QString, target);
    QFETCH(bool, sizeLimit);

    QStringList lines;
    // Two hundred tests, because the short write happens only when the output is larger than the
    // 1024 bytes allowed below.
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
        // Made for the one row that needs it, and held in a block of its own so that the limit
        // ends right after the save and does not touch the checks.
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
    // A missing folder is not created by the save; an existing file must hold what it held before.
    if (target.contains(u'/')) {
        QVERIFY(!QFile::exists(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
    // No temporary file is left behind.
    const QStringList files = sizeLimit ? QStringList{"in.txt", "out.txt"} : QStringList{"in.txt"};
    // The list is compared as a whole, so a half-written helper file under any visible name would
    // be found.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), files);
}

// UTF-8 tests before Windows-1251 ones: the encoding shown names the lines read garbled.
void TestMainWindow::utf8StretchShowsInTheStatusBar()
{
    QByteArray bank;
    for (int t = 0; t < 60; ++t) {
        const QString test = QStringLiteral("Вопрос номер %1 о столице\nа) Москва\n\n").arg(t);
        bank += t < 20 ? test.toUtf8() : encoded(test, "windows-1251");
    }
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("mixed.txt"), bank));
    QVERIFY2(window->encodingPanel->text().contains(QStringLiteral("строки 1–59 в UTF-8")),
             qPrintable(window->encodingPanel->text()));
    // The tool-tip goes further than the panel and says which encoding to choose.
    QVERIFY(window->encodingPanel->toolTip().contains(QStringLiteral("Выберите кодировку UTF-8")));
}

void TestMainWindow::saveOverLoadedTestFileIsRefused_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("rows, the same name") << false << false;
    // A link has another name than the test file but leads to the same bytes, so comparing the two
    // names would not catch it.
    QTest::newRow("rows, a link to it") << false << true;
    QTest::newRow("HTML, the same name") << true << false;
}

// Saving onto the loaded test file would replace the tests with their rows: refused with the
// command line's reason, whatever the replace question was answered.
void TestMainWindow::saveOverLoadedTestFileIsRefused()
{
    // Loads and converts, then aims a save at the file the tests came from. The check on the bytes
    // at the end matters most: the warning would be of little use if the tests were already gone.
    QFETCH(bool, html);
    QFETCH(bool, throughLink);
    const QByteArray bank = joined(TwoTests);
    const QString input = writeFile(QStringLiteral("bank.txt"), bank);
    auto window = makeWindow();
    load(*window, input);
    window->Start->click();
    MessageBoxes::takeShown();
    QString target = input;
    if (throughLink) {
        target = m_dir->filePath(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(input, target));
    }
    FileDialogs::queueFileName(target);
    // The rows and the HTML page are saved by different commands, and both have to refuse.
    if (html)
        window->htmlClick();
    else
        window->save->click();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("это сам файл с тестами")),
             qPrintable(boxes.first().text));
    QFile file(input);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bank);
}

// Changes two settings through the dialog and accepts them, then changes one and rejects the
// dialog.
void TestMainWindow::settingsCommandEditsSettings()
{
    auto window = makeWindow();
    bool shown = false;
    // Queued before the click, since the dialog holds the click until it is closed. The timer
    // fires in the dialog's own event loop, where the fields can be filled and the dialog ended.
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
    // The 9 typed into the rejected dialog must not arrive: Number is still the 2 saved before.
    window->N5->trigger();
    QCOMPARE(window->settings().Number, 2);
}

void TestMainWindow::settingsSampleShowsLoadedFile()
{
    auto window = makeWindow();
    // Opens the settings dialog, reads its sample while it is open and rejects it. The locals may
    // be captured by reference because the click returns only after the dialog has been closed.
    const auto sampleShown = [&window] {
        QStringList rows;
        bool example = false;
        QTimer::singleShot(0, window.get(), [&] {
            rows = window->Form2->sample->rows();
            example = window->Form2->sample->showsExample();
            window->Form2->reject();
        });
        window->options->click();
        return std::pair(example, rows);
    };
    // With no file loaded the sample comes from a built-in example.
    const auto [exampleBefore, rowsBefore] = sampleShown();
    QVERIFY(exampleBefore);
    QCOMPARE(rowsBefore.size(), qsizetype(SettingsSample::Tests));

    // Seven tests, the last without an answer line: only the first ones are converted.
    QByteArray tests;
    for (int t = 1; t <= 6; ++t)
        tests += encoded(QStringLiteral("вопрос %1\r\nа) ответ %1\r\n\r\n").arg(t), "windows-1251");
    tests += encoded(QStringLiteral("вопрос 7\r\n"), "windows-1251");
    load(*window, writeFile(QStringLiteral("seven.txt"), tests));
    const auto [exampleAfter, rowsAfter] = sampleShown();
    QVERIFY(!exampleAfter);
    // Five rows of seven tests are shown. The seventh, which has no answer line, is not reached,
    // so the fault does not spoil the sample, and the Russian text shows that the file's encoding
    // is used.
    QCOMPARE(rowsAfter, (QStringList{"В1=ответ 1 ", "В2=ответ 2 ", "В3=ответ 3 ", "В4=ответ 4 ",
                                     "В5=ответ 5 "}));
}

// Follows the settings through a whole life of the program: read from the file, changed in memory,
// written at close and read again by a second window.
void TestMainWindow::settingsLoadedAtStartSavedAtClose()
{
    QFile ini(m_settingsPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Number is written as 0x2 and expected as 2, so the file may hold hexadecimal numbers.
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
        // One entry is changed after the comparison, which tells a real save from a file that was
        // merely left alone.
        window->settings().KS = QStringLiteral("8");
        window->show();
        QVERIFY(window->close());
    }
    auto again = makeWindow();
    QCOMPARE(again->settings().KS, QStringLiteral("8"));
    QCOMPARE(again->settings().Number, 2);
    QVERIFY(MessageBoxes::takeShown().isEmpty());
}

// The folder is made after the window, so reading the settings went normally and saving is the
// step that fails. The warning must not keep the window open, or the user could never leave.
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
    // The button and the menu item have to behave alike, so both go through the same checks.
    for (const std::function<void()> &command :
         {std::function<void()>([&] { window->about->click(); }),
          std::function<void()>([&] { window->N13->trigger(); })}) {
        // Modal for the main window, and the command returns at once.
        command();
        // This can be read straight after the command because the box does not hold the call; a
        // settings dialog would need a timer here.
        QWidget *modal = QApplication::activeModalWidget();
        QCOMPARE(modal, static_cast<QWidget *>(window->Form3));
        QCOMPARE(modal->windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(modal->windowModality(), Qt::WindowModal);
        // Closed again, so that the second command has to open the box itself.
        window->Form3->reject();
    }
}

void TestMainWindow::helpOpensDocumentOrWarns_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("help document missing") << false;
    QTest::newRow("help document present") << true;
}

// Gives the window two places to look in and creates the document in the second at most. Finding
// it there shows that a missing first place is passed over; finding none gives the warning and
// opens nothing.
void TestMainWindow::helpOpensDocumentOrWarns()
{
    QFETCH(bool, present);

    auto window = makeWindow();
    const QString first = m_dir->filePath(QStringLiteral("beside/Help.html"));
    const QString second = m_dir->filePath(QStringLiteral("data/Help.html"));
    window->setHelpSearchPaths({first, second});
    if (present) {
        // Only this folder is made: the first place lacks even its folder.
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

// The opened addresses come back in the order of the two commands, first the web page, then the
// letter. In a mailto address the recipient is the path and the subject is the query, which is why
// they are checked apart.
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

// Runs the menu through a whole session in which each step leaves what the next one needs: a
// warning without a file, then load, convert and save.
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
    QCOMPARE(boxText(MessageBoxes::takeShown()), savedMessage(out));
    QVERIFY(QFile::exists(out));
}

void TestMainWindow::shortcuts_data()
{
    QTest::addColumn<QKeySequence>("keys");
    // The words here are the ones shortcuts() branches on. Any word it does not know falls to its
    // last branch, which expects a closed window, so a new effect needs a branch of its own.
    QTest::addColumn<QString>("effect");

    QTest::newRow("Ctrl+O loads") << QKeySequence(Qt::CTRL | Qt::Key_O) << "open dialog";
    QTest::newRow("Ctrl+S saves") << QKeySequence(Qt::CTRL | Qt::Key_S) << "save dialog";
    QTest::newRow("F1 opens help") << QKeySequence(Qt::Key_F1) << "help";
    QTest::newRow("Ctrl+Q quits") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "closed";
    QTest::newRow("F5 converts") << QKeySequence(Qt::Key_F5) << "converted";
    QTest::newRow("Ctrl+, opens the settings")
        << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "settings";
    QTest::newRow("F9 opens the settings") << QKeySequence(Qt::Key_F9) << "settings";
    QTest::newRow("F10 opens the menu") << QKeySequence(Qt::Key_F10) << "menu";
    QTest::newRow("Tab goes on to the lower list") << QKeySequence(Qt::Key_Tab) << "lower list";
}

// Starts from a window with a file and converted rows, so that saving has something to offer,
// presses one key and looks for its effect.
void TestMainWindow::shortcuts()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);

    auto window = makeWindow();
    // With no place to look for the help document, F1 ends in a warning that can be checked
    // without opening anything.
    window->setHelpSearchPaths({});
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->Start->click();
    MessageBoxes::takeShown();
    window->show();
    window->activateWindow();
    // Shortcuts work in the active window, so a key sent earlier could be lost.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Tab is judged from the upper list; the other keys are sent there as well, to show that a
    // list does not swallow them.
    window->Input->setFocus();
    bool settingsShown = false;
    // The settings dialog holds the key press until it is closed, so its check and its closing are
    // queued beforehand, and only for the keys that open it.
    if (effect == QLatin1String("settings")) {
        QTimer::singleShot(0, window.get(), [&] {
            settingsShown = QApplication::activeModalWidget() == window->Form2;
            window->Form2->reject();
        });
    }
    QTest::keySequence(window->Input, keys);
    if (effect == QLatin1String("open dialog") || effect == QLatin1String("save dialog")) {
        // The load in the preparation asked for the first name, and the shortcut for the second.
        QCOMPARE(FileDialogs::requested(), 2);
    } else if (effect == QLatin1String("converted")) {
        QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    } else if (effect == QLatin1String("settings")) {
        QVERIFY(settingsShown);
    } else if (effect == QLatin1String("menu")) {
        // The menu may appear a moment after the key, so the check is repeated; the menu is then
        // closed so as not to stay open at the end.
        QTRY_VERIFY(window->N1->isVisible());
        window->N1->close();
    } else if (effect == QLatin1String("lower list")) {
        QVERIFY(window->Output->hasFocus());
    } else if (effect == QLatin1String("help")) {
        QCOMPARE(boxText(MessageBoxes::takeShown()),
                 QStringLiteral("Не найден файл справочного руководства!"));
    } else {
        QVERIFY(!window->isVisible());
    }
}

// Drops a picture, which must be ignored, and then a text file. The capital letters of .TXT show
// that the case of the suffix does not matter.
void TestMainWindow::droppedTextFileIsLoaded()
{
    auto window = makeWindow();
    const QString path = writeFile(QStringLiteral("dropped.TXT"), joined(TwoTests));
    const QString other = writeFile(QStringLiteral("picture.png"), "not tests");
    window->show();

    // The data object lives in the lambda and the events merely point to it, which works because
    // sendEvent handles each event before it returns.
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
    // Lets pending work run first, since a load that begins after the drop would otherwise be
    // missed by the check for an empty list.
    QCoreApplication::processEvents();
    QCOMPARE(window->Input->model()->rowCount(), 0);
    drop(path);
    // Repeated until it holds, because the file may be loaded after the drop event itself has
    // ended.
    QTRY_COMPARE(modelLines(window->Input->model()), TwoTests);
    QCOMPARE(window->fileName(), path);
}

// Reads one KOI8-R file first in the wrong encoding and then in the right one, and follows the
// choice through conversion and saving.
void TestMainWindow::reopenInChosenEncoding()
{
    const QStringList russian = {"Какой город столица", "а) Москва", "", "Река Европы",
                                 "а) Волга длинная"};
    auto window = makeWindow();
    window->settings().SY = 4;
    const QString path = writeFile(QStringLiteral("koi8.txt"), joined(russian, "\n", "KOI8-R"));
    load(*window, path);

    QAction *cp1251 = nullptr, *koi8 = nullptr;
    // The items are found by the encoding name in their data, so their captions may change freely.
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
    // The wrong choice must really change the lines, or the return to the Russian text below would
    // prove nothing.
    QVERIFY(modelLines(window->Input->model()) != russian);
    koi8->trigger();
    QVERIFY2(window->encodingText().contains(QStringLiteral("KOI8-R"), Qt::CaseInsensitive),
             qPrintable(window->encodingText()));
    QVERIFY(koi8->isChecked());
    QCOMPARE(modelLines(window->Input->model()), russian);
    // Drops whatever boxes the readings above may have shown; the success box is checked by itself
    // next.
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
    // The keys КГС and РЕ are already in sorted order. The bytes are those of KOI8-R, so the
    // choice holds for the saved file too.
    QCOMPARE(file.readAll(),
             encoded(QStringLiteral("КГС=Москва \r\nРЕ=Волга длинная \r\n"), "KOI8-R"));
}

void TestMainWindow::messageBoxIsOwnedCaptionedAndHasOk()
{
    // Real message boxes are shown from here on, so something has to close them.
    MessageBoxes::setRecording(false);
    auto window = makeWindow();
    window->show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget *owner = nullptr;
    // Queued before the click, because the box holds it until OK is pressed. If no box is active
    // the function returns, and the empty title fails the first comparison.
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
    // The box belongs to the main window, which keeps it above that window and blocks it
    // meanwhile.
    QCOMPARE(owner, static_cast<QWidget *>(window.get()));
}

void TestMainWindow::placementInsideScreen_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("design");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<int>("titleBar");  // the frame: a title bar and 4-pixel sides
    QTest::addColumn<QPoint>("centre"); // (-1, -1): the area's centre
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("size");

    QTest::newRow("room enough: design minimum, centred")
        << QRect(0, 0, 1400, 1000) << QSize(690, 585) << QSize(690, 585) << 30 << QPoint(-1, -1)
        << QSize(690, 585) << QSize(690, 585);
    // The frame takes 30 pixels above and 4 below, so 500 leaves 466 for the window. The width
    // needs 690 + 8 = 698 of 700 and stays.
    QTest::newRow("200 % on 1400×1000: the minimum shrinks to the area")
        << QRect(0, 0, 700, 500) << QSize(690, 585) << QSize(690, 585) << 30 << QPoint(-1, -1)
        << QSize(690, 466) << QSize(690, 466);
    // The area begins at 40 and is 460 high: 460 - 34 = 426, and the frame may not begin above 40.
    QTest::newRow("panel at the top: nothing goes above the area")
        << QRect(0, 40, 700, 460) << QSize(690, 585) << QSize(690, 585) << 30 << QPoint(-1, -1)
        << QSize(690, 426) << QSize(690, 426);
    // With margins of 0 the whole height of 500 is given to the window.
    QTest::newRow("no frame known yet")
        << QRect(0, 0, 700, 500) << QSize(690, 585) << QSize(690, 585) << 0 << QPoint(-1, -1)
        << QSize(690, 500) << QSize(690, 500);
    // A dialog centred on (5, 5) would lie mostly outside, so its place is moved while its size is
    // kept.
    QTest::newRow("centred on an owner in the corner: moved inside")
        << QRect(0, 0, 1400, 1000) << QSize(288, 318) << QSize(288, 318) << 30 << QPoint(5, 5)
        << QSize(288, 318) << QSize(288, 318);
    QTest::newRow("owner past the right edge")
        << QRect(0, 0, 1400, 1000) << QSize(288, 318) << QSize(288, 318) << 30 << QPoint(1500, 990)
        << QSize(288, 318) << QSize(288, 318);
    // The design size is a lower limit only: 900 by 700 fits the area and is not cut down.
    QTest::newRow("larger than wanted keeps its size")
        << QRect(0, 0, 1400, 1000) << QSize(690, 585) << QSize(900, 700) << 30 << QPoint(-1, -1)
        << QSize(690, 585) << QSize(900, 700);
}

// Checks placeInside on numbers alone, without a window, so the result does not depend on the
// screen the tests run on.
void TestMainWindow::placementInsideScreen()
{
    QFETCH(QRect, area);
    QFETCH(QSize, design);
    QFETCH(QSize, wanted);
    QFETCH(int, titleBar);
    QFETCH(QPoint, centre);
    QFETCH(QSize, minimum);
    QFETCH(QSize, size);

    // The order is left, top, right, bottom; a title bar of 0 stands for a frame that is not known
    // yet.
    const QMargins frame = titleBar ? QMargins(4, titleBar, 4, 4) : QMargins();
    const Placement p =
        placeInside(area, design, wanted, frame,
                    centre == QPoint(-1, -1) ? std::nullopt : std::optional<QPoint>(centre));
    QCOMPARE(p.minimum, minimum);
    QCOMPARE(p.geometry.size(), size);
    // The whole frame has to fit and not just the inside of the window, or the title bar could end
    // up out of reach.
    const QRect outer = p.geometry.marginsAdded(frame);
    QVERIFY2(area.contains(outer), qPrintable(QStringLiteral("%1,%2 %3×%4")
                                                  .arg(outer.x())
                                                  .arg(outer.y())
                                                  .arg(outer.width())
                                                  .arg(outer.height())));
    // Centred where the area lets it be.
    const QPoint wantedCentre = centre == QPoint(-1, -1) ? area.center() : centre;
    // Moves a rectangle of the outer size so that its centre falls on the wanted point and asks
    // whether it still fits. Where it does not, the window had to be moved and its centre is not
    // checked.
    if (area.contains(QRect(QPoint(), outer.size())
                          .translated(wantedCentre - outer.center() + outer.topLeft()))) {
        // One pixel is allowed because the centre of a rectangle with an even side is rounded to a
        // whole pixel.
        QVERIFY(std::abs(outer.center().x() - wantedCentre.x()) <= 1);
        QVERIFY(std::abs(outer.center().y() - wantedCentre.y()) <= 1);
    }
}

// Does with real windows what the previous test does with numbers, on whatever screen is there.
void TestMainWindow::shownWindowFitsScreen()
{
    auto window = makeWindow();
    window->show();
    // The frame is known only after the window has appeared, and its size is part of the check.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = window->screen()->availableGeometry();
    QVERIFY(area.contains(window->frameGeometry()));
    // On a smaller screen the minimum shrinks to the room there is, so the design size is expected
    // only where it fits.
    if (area.width() >= 690 && area.height() >= 585)
        QCOMPARE(window->minimumSize(), QSize(690, 585));

    // The dialogs too, centred on the window.
    QRect dialog;
    // The dialog's frame has to be read while it is open, just before it is rejected.
    QTimer::singleShot(0, window.get(), [&] {
        dialog = window->Form2->frameGeometry();
        window->Form2->reject();
    });
    window->options->click();
    QVERIFY(area.contains(dialog));
    // The distance is the sum of both directions, so 2 allows one pixel of rounding in each.
    QVERIFY((dialog.center() - window->frameGeometry().center()).manhattanLength() <= 2);
    QCOMPARE(window->Form2->parentWidget(), window.get());
    for (const QWidget *box :
         {static_cast<QWidget *>(window->Form2), static_cast<QWidget *>(window->Form3)}) {
        // Both dialogs can be closed from their title bar but not minimised or maximised.
        QVERIFY(box->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!box->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }
}

void TestMainWindow::mnemonicsAreUniquePerMenu_data()
{
    QTest::addColumn<QString>("menu"); // empty: the menu bar
    QTest::addColumn<QStringList>("captions");

    // The captions are complete and in order, with & before the mnemonic letter, so a new or moved
    // menu item has to be entered here as well.
    QTest::newRow("menu bar") << QString() << QStringList{"&Операции", "&Настройки", "&?"};
    QTest::newRow("Операции") << "N1"
                              << QStringList{"&Загрузить файл",
                                             "&Преобразовать",
                                             "&Сохранить",
                                             "Сохранить &текст…",
                                             "Про&верить",
                                             "Пропускать ош&ибочные тесты",
                                             "&Найти…",
                                             "Найти &далее",
                                             "Найти &ранее",
                                             "Пе&чать…",
                                             "Сохранить как &PDF…",
                                             "Сохранить как &HTML…",
                                             "&Экспорт",
                                             "Последние &файлы",
                                             "&Открыть в кодировке",
                                             "Сохранять в &кодировке",
                                             "В&ыход"};
    QTest::newRow("Экспорт") << "exportMenu"
                             << QStringList{
                                    "Колода &Anki (.apkg)…", "&Текст для импорта в Anki (.txt)…",
                                    "Таблица &CSV (.csv)…",  "Таблица TS&V для Quizlet (.tsv)…",
                                    "Moodle &GIFT (.gift)…", "Moodle A&iken (.txt)…",
                                    "Moodle &XML (.xml)…"};
    QTest::newRow("?") << "N6"
                       << QStringList{"&Справка", "&Домашняя страница", "&Написать письмо",
                                      "&О программе"};
}

void TestMainWindow::mnemonicsAreUniquePerMenu()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, captions);

    auto window = makeWindow();
    // The menu bar has an empty name in the table; the other menus are found by their object
    // names, and a renamed one fails the check that follows.
    const QWidget *owner = menu.isEmpty() ? static_cast<QWidget *>(window->menuBar())
                                          : window->findChild<QMenu *>(menu);
    QVERIFY(owner);
    const QStringList texts = actionTexts(owner->actions());
    QCOMPARE(texts, captions);
    QSet<QChar> keys;
    for (const QString &text : texts) {
        const qsizetype at = text.indexOf(u'&');
        // Every caption needs an & with a letter after it, so an item without a mnemonic fails
        // here.
        QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
        // Compared in lower case, because Alt with a letter does not tell capitals from small
        // ones.
        const QChar key = text.at(at + 1).toLower();
        // Two items with one letter would make the key step between them instead of running a
        // command.
        QVERIFY2(!keys.contains(key), qPrintable(text));
        keys.insert(key);
    }
}

// Copies from the lower list by keys and by its context menu, then from the upper list by keys,
// and reads the clipboard each time.
void TestMainWindow::copyAndSelectAllRows()
{
    auto window = makeWindow();
    setSampleSettings(window->settings());
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->Start->click();
    MessageBoxes::takeShown();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QCOMPARE(window->Output->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(actionTexts(window->Output->actions()), (QStringList{"&Копировать", "Выделить &всё"}));
    window->Output->setFocus();
    QTest::keySequence(window->Output, QKeySequence::SelectAll);
    QCOMPARE(window->Output->selectionModel()->selectedRows().size(), 2);
    QTest::keySequence(window->Output, QKeySequence::Copy);
    // Each copied row ends in a line feed, the last one too, so several copies can be pasted below
    // one another.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("1WI=Paris \n2LP=Jupiter the giant planet \n"));

    // The context menu's Copy takes the selection as it is.
    window->Output->selectionModel()->select(window->Output->model()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect);
    // Copy is the first of the list's two actions, as compared above. It must take the one row
    // selected here and not both.
    window->Output->actions().first()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("2LP=Jupiter the giant planet \n"));

    // The upper list copies whole lines as well.
    window->Input->setFocus();
    QTest::keySequence(window->Input, QKeySequence::SelectAll);
    QTest::keySequence(window->Input, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), TwoTests.join(u'\n') + u'\n');
}

void TestMainWindow::longLinesScrollAndShowTips()
{
    // The tags show whether the tip escapes the text: a line from a file must be read as text and
    // not as formatting. The repetitions make it wider than the list.
    const QString longLine = QStringLiteral("1. A question <b>with</b> many words, ") +
                             QStringLiteral("and then some more words ").repeated(20);
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("long.txt"), joined({"short", "", longLine, "a) x"})));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(window->Input->horizontalScrollBar()->maximum() > 0);
    const QString tip = window->Input->model()->index(2, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(longLine.toHtmlEscaped()), qPrintable(tip));
    // Row 1 is the empty line, which has nothing to tell.
    QVERIFY(window->Input->model()->index(1, 0).data(Qt::ToolTipRole).toString().isEmpty());

    // Shown only for a line the list cuts off.
    const auto tipAt = [&](int row) {
        // The tip of an earlier call is hidden first, so that a visible tip can only come from the
        // event sent here.
        QToolTip::hideText();
        const QRect r = window->Input->visualRect(window->Input->model()->index(row, 0));
        const QPoint at = r.topLeft() + QPoint(5, r.height() / 2);
        // The event carries the place twice, within the list's viewport and on the screen; it goes
        // to the viewport, where the rows are.
        QHelpEvent help(QEvent::ToolTip, at, window->Input->viewport()->mapToGlobal(at));
        QApplication::sendEvent(window->Input->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Row 0 is "short" and fits in full, so pointing at it shows nothing.
    QCOMPARE(tipAt(0), QString());
    QVERIFY(tipAt(2).contains(QStringLiteral("and then some more words")));
    QToolTip::hideText();
}

// The title names the loaded file, while the caption above the rows names the file they came from.
// The two part company as soon as another file is loaded.
void TestMainWindow::titleCaptionAndBarFollowFiles()
{
    auto window = makeWindow();
    window->settings().Number = 2; // the third test has no answer line: the run stops there
    load(*window, writeFile(QStringLiteral("faulty.txt"), joined(UnorderedTests)));
    QCOMPARE(window->windowTitle(), QStringLiteral("faulty.txt — Brevaro"));
    window->Start->click();
    MessageBoxes::takeShown();
    QCOMPARE(window->pro->value(), 3);
    // Test 3 stopped the run, so 2 of 3 tests are in the list, and rows of an unfinished run stay
    // unsorted; the caption says both.
    const QString partial = QStringLiteral(
        "Преобразованный текст — faulty.txt (неполный: 2 из 3 тестов, без сортировки)");
    QCOMPARE(window->GroupBox2->title(), partial);
    const QStringList rows = modelLines(window->Output->model());

    load(*window, writeFile(QStringLiteral("other.txt"), joined(TwoTests)));
    QCOMPARE(window->windowTitle(), QStringLiteral("other.txt — Brevaro"));
    // The rows stay, named after the file they came from; the bar starts again.
    QCOMPARE(modelLines(window->Output->model()), rows);
    QCOMPARE(window->GroupBox2->title(), partial);
    QCOMPARE(window->pro->value(), 0);
    // Even a file without tests changes the title alone and leaves the rows with their caption.
    load(*window, writeFile(QStringLiteral("empty.txt"), QByteArray()));
    QCOMPARE(window->windowTitle(), QStringLiteral("empty.txt — Brevaro"));
    QCOMPARE(window->GroupBox2->title(), partial);
}

// Looks at the place each dialog starts from. No name is queued for these calls, so they load and
// save nothing and leave just their starting point behind.
void TestMainWindow::dialogsStartAtTestFile()
{
    auto window = makeWindow();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bank")));
    const QString path = writeFile(QStringLiteral("bank/biology.v2.txt"), joined(TwoTests));
    window->OpenClick();
    QCOMPARE(FileDialogs::lastStart(), QString());
    load(*window, path);
    window->OpenClick();
    QCOMPARE(FileDialogs::lastStart(), m_dir->filePath(QStringLiteral("bank")));
    window->Start->click();
    MessageBoxes::takeShown();
    window->saveClick();
    // Only the last suffix is taken off, so "biology.v2" stays whole before the ending is added.
    QCOMPARE(FileDialogs::lastStart(),
             m_dir->filePath(QStringLiteral("bank/biology.v2-шпаргалка.txt")));
}

// Keeps a list of its own next to the window's, newest first, and compares the two within one
// session and after a restart.
void TestMainWindow::recentFiles()
{
    QStringList paths;
    {
        auto window = makeWindow();
        for (int i = 1; i <= 9; ++i) {
            paths.prepend(writeFile(QStringLiteral("f%1.txt").arg(i), joined(TwoTests)));
            load(*window, paths.first());
        }
        // Loading a file again moves it to the top.
        load(*window, paths.at(3));
        paths.move(3, 0);
        paths.removeLast();
        QCOMPARE(window->recentFiles().paths(), paths);
        const QList<QAction *> items = window->recentMenu->actions();
        QCOMPARE(items.size(), 8);
        // The items are numbered from 1 with the number as mnemonic, before the path in the
        // system's own spelling.
        QCOMPARE(items.first()->text(),
                 QStringLiteral("&1 ") + QDir::toNativeSeparators(paths.first()));
        // The list is saved when the window closes, so the second window can be compared with the
        // same paths.
        QVERIFY(window->close());
    }
    auto window = makeWindow();
    QCOMPARE(window->recentFiles().paths(), paths);

    // A file gone since: a warning, and it leaves the list; the loaded file stays.
    load(*window, paths.first());
    // This is f8. Loading f6 again just before did not change the order, since it was already
    // first.
    const QString gone = paths.at(2);
    QVERIFY(QFile::remove(gone));
    window->recentMenu->actions().at(2)->trigger();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, Icon::Warning);
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(gone)),
             qPrintable(boxes.first().text));
    QVERIFY(!window->recentFiles().paths().contains(gone));
    QCOMPARE(window->recentMenu->actions().size(), 7);
    QCOMPARE(window->fileName(), paths.first());

    // Another one loads.
    window->recentMenu->actions().at(3)->trigger();
    // One entry has gone before it, so item 3 of the menu is place 4 of the paths: f5.
    QCOMPARE(window->fileName(), paths.at(4));
}

namespace {
// Joins without a separator, so that texts gathered over several calls can simply be added up and
// searched.
QString texts(const QList<MessageBoxes::Shown> &boxes)
{
    QString all;
    for (const MessageBoxes::Shown &box : boxes)
        all += box.text;
    return all;
}
} // namespace

// A Settings.ini too large to be one is said once the window shows, and left as it is.
void TestMainWindow::unreadableSettingsAreReported()
{
    // The text ahead of the 5 MiB of semicolons is a valid entry, so a program that read just the
    // beginning would end up with KB=9 and be caught below.
    const QByteArray huge = QByteArray("[Options]\r\nKB=9\r\n").append(QByteArray(5 << 20, ';'));
    QVERIFY(writeAll(m_settingsPath, huge));
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QString said;
        // The condition is evaluated again and again, and each time takes the boxes shown since.
        // Adding them up keeps the text of a box taken in an earlier round.
        QTRY_VERIFY((said += texts(MessageBoxes::takeShown())).contains(u"Settings.ini"));
        QVERIFY2(said.contains(QStringLiteral("не прочитан")) &&
                     said.contains(QStringLiteral("Settings.ini")),
                 qPrintable(said));
        QCOMPARE(window->settings().KB, ConversionSettings().KB);
        window->close();
    }
    // Compared after the window has closed: the usual save at close must not replace a file that
    // could not be read.
    QCOMPARE(readAll(m_settingsPath), huge);
}

// Closes a window with changed sizes, encoding and recent files, looks at the bytes of the file
// and then opens a second window on it.
void TestMainWindow::windowStateKeptBesideOptions()
{
    // Begins with a comment line, which would be lost if the file were written anew from the
    // values alone.
    const QByteArray options = "; kept as written\r\n[Options]\r\nFormat=1\r\nKB=4\r\nKS=6\r\n"
                               "Znak=*\r\nKV=2\r\nSY=3\r\nNumber=2\r\n";
    QFile ini(m_settingsPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(options);
    ini.close();

    QList<int> sizes;
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->Splitter->setSizes({300, 120});
        // Read back rather than taken as 300 and 120, because the splitter fits the wanted sizes
        // to the room it has.
        sizes = window->Splitter->sizes();
        for (QAction *action : window->outputEncodingItems->actions()) {
            if (action->data().toInt() == int(OutputEncoding::Utf8))
                action->trigger();
        }
        QCOMPARE(window->outputEncoding(), OutputEncoding::Utf8);
        load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
        QVERIFY(window->close());
    }
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    // Closed so that the second window meets a file nobody holds open.
    ini.close();
    // The Options section is as it was; the window's keys are in sections of their own.
    QVERIFY2(written.startsWith(options), written.constData());
    QVERIFY2(written.contains("[Recent files]\r\nFile1="), written.constData());
    QVERIFY2(written.contains("[Window]\r\n"), written.constData());

    auto window = makeWindow();
    QCOMPARE(window->outputEncoding(), OutputEncoding::Utf8);
    QVERIFY2(window->outputEncodingPanel->text().contains(QStringLiteral("UTF-8")),
             qPrintable(window->outputEncodingPanel->text()));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Repeated, since the sizes may settle only some time after the window has appeared.
    QTRY_COMPARE(window->Splitter->sizes(), sizes);
}

void TestMainWindow::saveInOutputEncoding_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("saved"); // empty: refused with a warning
    QTest::addColumn<QString>("status");

    const QStringList russian = {"Как называется столица", "а) Москва", "", "Где Волга",
                                 "а) в России"};
    const QString rows = QStringLiteral("ГВ=в России \r\nКНС=Москва \r\n");
    QTest::newRow("Windows-1251 file as UTF-8")
        << joined(russian, "\n", "windows-1251") << int(OutputEncoding::Utf8) << rows.toUtf8()
        << "Сохранение: UTF-8";
    // The mark belongs to UTF-8 and must not be written into a Windows-1251 file.
    QTest::newRow("UTF-8 file with its mark as Windows-1251")
        << QByteArray("\xEF\xBB\xBF") + joined(russian) << int(OutputEncoding::Windows1251)
        << encoded(rows, "windows-1251") << "Сохранение: Windows-1251";
    QTest::newRow("UTF-8 file as the test file, mark kept")
        << QByteArray("\xEF\xBB\xBF") + joined(russian) << int(OutputEncoding::AsTestFile)
        << QByteArray("\xEF\xBB\xBF") + rows.toUtf8() << "Сохранение: как у файла с тестами";
    // Windows-1251 has no Ω. Saving must refuse instead of putting another sign in its place, and
    // name the row, here the first.
    QTest::newRow("a character Windows-1251 lacks")
        << joined({"Какая буква", "а) омега Ω"}) << int(OutputEncoding::Windows1251) << QByteArray()
        << "Сохранение: Windows-1251";
}

// Chooses an output encoding from the menu, saves over an existing file and compares its bytes.
// The encoding of the test file and that of the rows are independent unless the choice is to
// follow the test file.
void TestMainWindow::saveInOutputEncoding()
{
    QFETCH(QByteArray, input);
    QFETCH(int, encoding);
    QFETCH(QByteArray, saved);
    QFETCH(QString, status);

    auto window = makeWindow();
    window->settings().SY = 4;
    load(*window, writeFile(QStringLiteral("in.txt"), input));
    window->Start->click();
    MessageBoxes::takeShown();
    for (QAction *action : window->outputEncodingItems->actions()) {
        if (action->data().toInt() == encoding)
            action->trigger();
    }
    QCOMPARE(window->outputEncodingPanel->text(), status);

    const QByteArray earlier = "earlier crib list\r\n";
    const QString out = writeFile(QStringLiteral("out.txt"), earlier);
    FileDialogs::queueFileName(out);
    window->save->click();
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(boxes.size(), 1);
    // The empty column marks the refused row: the earlier file must keep its bytes, so the rows
    // have to be encoded before the file is replaced.
    if (saved.isEmpty()) {
        QCOMPARE(boxes.first().icon, Icon::Warning);
        QVERIFY2(boxes.first().text.contains(QStringLiteral("строке 1")) &&
                     boxes.first().text.contains(QStringLiteral("Windows-1251")),
                 qPrintable(boxes.first().text));
        QCOMPARE(file.readAll(), earlier);
    } else {
        QVERIFY(boxes.first().text.startsWith(QStringLiteral("Успешно выполнено!\nФайл сохранён")));
        QCOMPARE(file.readAll(), saved);
    }
}

// Replacing a file through a temporary one needs the right to create files in its folder. Where
// that is missing but the file itself can be written, the window's save writes into it directly.
void TestMainWindow::saveIntoReadOnlyFolderOverWritableFile()
{
    auto window = makeWindow();
    setSampleSettings(window->settings());
    load(*window, writeFile(QStringLiteral("in.txt"), joined(TwoTests)));
    window->Start->click();
    MessageBoxes::takeShown();

    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("shared")));
    const QString folder = m_dir->filePath(QStringLiteral("shared"));
    const QString out = writeFile(QStringLiteral("shared/out.txt"), "earlier crib list\r\n");
    // Remembered before the change so that the guard below can put it back.
    const QFile::Permissions open = QFile::permissions(folder);
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther));
    // Runs on every way out of the test, a failed check or a skip included, so the temporary
    // folder can be removed afterwards.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, open); });
    QString skipped;
    {
        // As root the permission checks are switched off for this thread, as for a user.
        WithoutRootOverrides asUser;
        // Tries whether the folder really refuses new files, since permissions are not enforced
        // for every user and system. If it does not, the probe is removed and the test has nothing
        // to show.
        QFile probe(folder + QStringLiteral("/probe.txt"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            skipped = QStringLiteral("this user can create files in a read-only folder "
                                     "(root whose permission overrides could not be dropped)");
        } else {
            // Without the fallback the save fails and leaves the file alone...
            QVERIFY(!writeOutput(out, "not written").hasValue());
            // ...with it, the window's save writes the file in place.
            FileDialogs::queueFileName(out);
            window->save->click();
        }
    }
    // Skipped here and not inside the block, after the thread has its rights back.
    if (!skipped.isEmpty())
        QSKIP(qPrintable(skipped));
    QCOMPARE(boxText(MessageBoxes::takeShown()), savedMessage(out));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("1WI=Paris \r\n2LP=Jupiter the giant planet \r\n"));
    // The probe and any temporary file must be gone as well.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"out.txt"});
}

// Stops the loading of a large file and expects the window to be as it was with the small one.
void TestMainWindow::loadingShowsBusyAndStops()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("small.txt"), joined(TwoTests)));
    // Large enough for loading to take a while; a file read in an instant would fail the check in
    // duringRun.
    const QString big = writeFile(QStringLiteral("big.txt"), manyTests(400000));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QString statusWhileLoading;
    int barMaximum = -1;
    bool stopEnabled = false;
    // Queued by hand because duringRun clicks Open itself, without going through load().
    FileDialogs::queueFileName(big);
    duringRun(
        *window,
        [&] {
            statusWhileLoading = window->statusText();
            barMaximum = window->pro->maximum();
            // Read before the click on Stop, which may disable the button again.
            stopEnabled = window->stop->isEnabled();
            window->stop->click();
        },
        true);
    QCOMPARE(statusWhileLoading, QStringLiteral("Загрузка…"));
    QCOMPARE(barMaximum, 0); // a busy bar
    QVERIFY(stopEnabled);
    // Stopped: everything as before, and nothing to warn about.
    QVERIFY(MessageBoxes::takeShown().isEmpty());
    QCOMPARE(modelLines(window->Input->model()), TwoTests);
    QCOMPARE(window->statusText(), QStringLiteral("Тестов в файле: 2"));
    // A maximum of 0 is Qt's sign for a busy bar, so any larger one shows that it has ended.
    QVERIFY(window->pro->maximum() > 0);
    QVERIFY(!window->stop->isEnabled());
    QCOMPARE(window->fileName(), m_dir->filePath(QStringLiteral("small.txt")));
}

// Presses Escape in the middle of a conversion. How far the run gets differs from time to time, so
// the checks are worked out from the number of rows found.
void TestMainWindow::stopKeepsRowsInFileOrder()
{
    constexpr int count = 300000;
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("many.txt"), manyTests(count)));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Has to come before the click that starts the run. Escape must arrive while tests are still
    // left, or the rows would reach the full count and the test would show nothing.
    TForm1::pauseNextRun(std::chrono::milliseconds(300));
    duringRun(*window, [&] { QTest::keyClick(window.get(), Qt::Key_Escape); });

    const int rows = window->Output->model()->rowCount();
    QVERIFY2(rows > 0 && rows < count, qPrintable(QString::number(rows)));
    // The bar stays where the run stopped, at the first test not converted; the rows so far are
    // in file order.
    QCOMPARE(window->pro->value(), rows + 1);
    QCOMPARE(window->pro->maximum(), count);
    // The numbers count down in the file, so its first test is 300000 and has the key Q3H. Sorted
    // rows would begin with another test.
    QCOMPARE(window->Output->model()->index(0, 0).data().toString(),
             QStringLiteral("Q3H=%1 ").arg(count));
    // The last row has the index rows - 1 and so the number count - rows + 1: after 1000 rows,
    // 299001.
    QVERIFY(window->Output->model()
                ->index(rows - 1, 0)
                .data()
                .toString()
                .endsWith(QStringLiteral("=%1 ").arg(count - rows + 1)));
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    // The user asked for the stop, so the box informs and does not warn.
    QCOMPARE(boxes.first().icon, Icon::Information);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("№ %1 из %2").arg(rows + 1).arg(count)),
             qPrintable(boxes.first().text));
    QVERIFY(!window->running());
}

void TestMainWindow::closeDuringRun_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes stops the run and closes") << true;
    QTest::newRow("No goes on with the run") << false;
}

// Quits from the menu while a conversion is under way and answers the question either way.
void TestMainWindow::closeDuringRun()
{
    QFETCH(bool, yes);

    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("many.txt"), manyTests(300000)));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The answer is set beforehand, because the question is asked and answered within the command.
    MessageBoxes::setAnswer(yes);
    TForm1::pauseNextRun(std::chrono::milliseconds(300));
    duringRun(*window, [&] { window->quitItem->trigger(); });
    if (yes) {
        // The window closes only after the run has come to its end, so this is waited for. There
        // is one box, the question: a run broken off this way reports no result.
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(boxText(MessageBoxes::takeShown()),
                 QStringLiteral("Идёт преобразование. Прервать и выйти?"));
        // The settings are saved on this way out too.
        QVERIFY(QFile::exists(m_settingsPath));
    } else {
        // Two boxes in order, the question and later the result, with the full number of rows: the
        // question did no harm to the run.
        QCOMPARE(boxText(MessageBoxes::takeShown()),
                 QStringLiteral("Идёт преобразование. Прервать и выйти? | Успешно выполнено!"));
        QCOMPARE(window->Output->model()->rowCount(), 300000);
        QVERIFY(window->isVisible());
    }
}

// The about box opens without an event loop of its own. If it had one, the run's result would have
// to wait until the user closed the box.
void TestMainWindow::aboutDuringRunDoesNotHoldResult()
{
    auto window = makeWindow();
    load(*window, writeFile(QStringLiteral("many.txt"), manyTests(100000)));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    TForm1::pauseNextRun(std::chrono::milliseconds(300));
    // The click inside the run returns at once and leaves the box open, so duringRun can end while
    // it is still there.
    duringRun(*window, [&] { window->about->click(); });
    // The run ended and showed its result while the about box is still open.
    QVERIFY(window->Form3->isVisible());
    QCOMPARE(boxText(MessageBoxes::takeShown()), QStringLiteral("Успешно выполнено!"));
    QCOMPARE(window->Output->model()->rowCount(), 100000);
    window->Form3->reject();
}

// Sets the recorder to report failure for each opening. All three commands still try, and each
// failure becomes a warning naming what could not be opened, so the user can open it by hand.
void TestMainWindow::desktopFailuresWarn()
{
    Desktop::setRecording(true, false);
    auto window = makeWindow();
    const QString help = writeFile(QStringLiteral("Help.html"), "<html></html>");
    // The document exists, so the first warning is about opening it and not about finding it.
    window->setHelpSearchPaths({help});
    window->N7->trigger();
    window->N8->trigger();
    window->N9->trigger();
    QCOMPARE(Desktop::takeOpened().size(), 3);
    const QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 3);
    for (const Shown &box : boxes)
        QCOMPARE(box.icon, Icon::Warning);
    // The boxes come in the order of the commands, which is how each is matched with its address.
    QVERIFY2(boxes.at(0).text.contains(QDir::toNativeSeparators(help)),
             qPrintable(boxes.at(0).text));
    QVERIFY2(boxes.at(1).text.contains(QStringLiteral("https://")), qPrintable(boxes.at(1).text));
    QVERIFY2(boxes.at(2).text.contains(QStringLiteral("@example.org")),
             qPrintable(boxes.at(2).text));
}

// Makes a full widget application, which windows and dialogs need. The tests defined below are run
// as well, since Qt Test finds them through the class declaration.
QTEST_MAIN(TestMainWindow)
void TestMainWindow::unreadableCharactersShowInStatusBar()
{
    // The byte 0xFF cannot occur in UTF-8, so one character of the fifth line is unreadable while
    // the rest is good. The file is still taken as UTF-8, and the panel gives the number of such
    // characters and the first line.
    auto window = makeWindow();
    const QByteArray bytes =
        QStringLiteral("Вопрос о столице\nа) Москва\n\nЕщё вопрос\nб) ").toUtf8() + "\xFF\n";
    load(*window, writeFile(QStringLiteral("stray.txt"), bytes));
    const QString shown = window->encodingText();
    QVERIFY2(shown.contains(QStringLiteral("UTF-8")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("не прочитано знаков: 1 (первый в строке 5)")),
             qPrintable(shown));

    // A file without such characters must clear the remark of the one before.
    load(*window, writeFile(QStringLiteral("clean.txt"), "Q\na) x\n"));
    QVERIFY2(!window->encodingText().contains(QStringLiteral("не прочитано")),
             qPrintable(window->encodingText()));
}

// Memory running out on the worker thread is a warning; the window is not left "running".
void TestMainWindow::failedWorkWarnsAndLeavesWindowUsable()
{
    // Lets a load fail and then a conversion. After each, one warning must appear and the window
    // must stop counting itself as running, or every later command would be refused.
    auto window = makeWindow();
    const QString path = writeFile(QStringLiteral("tests.txt"), joined(UnorderedTests));

    TForm1::failNextWork();
    QVERIFY(!window->loadFile(path));
    QList<Shown> boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("недостаточно памяти")),
             qPrintable(boxes.first().text));
    QVERIFY(!window->running());

    // The same file loads normally now, so the failure asked for above was used up by one piece of
    // work.
    load(*window, path);
    TForm1::failNextWork();
    window->Start->click();
    boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("недостаточно памяти")),
             qPrintable(boxes.first().text));
    QVERIFY(!window->running());
    QVERIFY(window->Start->isEnabled());

    // A last run without a failure shows that the window still works: three tests give three rows.
    window->Start->click();
    boxes = MessageBoxes::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QStringLiteral("Успешно выполнено!"));
    QCOMPARE(window->Output->model()->rowCount(), 3);
}

#ifdef Q_OS_UNIX
// A run reads the file again, which a FIFO or a device cannot give: the window says so.
void TestMainWindow::streamsAreRefused()
{
    // Opening a FIFO that nobody writes to would wait without end, and /dev/zero never runs out,
    // so both have to be refused before any reading begins. Should that fail, this test hangs
    // instead of reporting an error.
    auto window = makeWindow();
    const QString fifo = m_dir->filePath(QStringLiteral("tests.fifo"));
    // The system's own tool makes the FIFO, and its exit code is checked so that a missing FIFO is
    // not mistaken for a refusal.
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    for (const QString &path : {fifo, QStringLiteral("/dev/zero")}) {
        QVERIFY(!window->loadFile(path));
        const QList<Shown> boxes = MessageBoxes::takeShown();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.contains(QStringLiteral("не обычный файл")),
                 qPrintable(boxes.first().text));
        QVERIFY(!window->running());
    }
}
#else
// The slot is declared on every system, so it needs a body here too, or the program would not
// link.
void TestMainWindow::streamsAreRefused()
{
    QSKIP("FIFOs and devices as files are a Unix matter");
}
#endif

#include "tst_mainwindow.moc"

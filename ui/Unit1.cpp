/*
 * Runs the main window: loads one or more test files, converts or checks them, and saves, prints
 * or exports the result. Long work goes through workAside() while m_running locks the commands
 * that must not overlap, m_cancel asks the work to stop and m_closeRequested has the window close
 * once it has ended. The loaded text is held by m_input and the converted rows by m_output, each
 * with its own source name, because loading another file leaves the old rows in place. The
 * constructor builds the controls, then the menu that clicks them, then applies the stored
 * settings.
 */
#include "ui/Unit1.h"

#include "check/TestCheck.h"
#include "common/IntegerText.h"
#include "common/OutputWriter.h"
#include "engine/Conversion.h"
#include "engine/SeveralBanks.h"
#include "engine/TestRecords.h"
#include "print/HtmlCrib.h"
#include "settings/SettingsFile.h"
#include "ui/AsideWork.h"
#include "ui/CheckPanel.h"
#include "ui/CopyRows.h"
#include "ui/Desktop.h"
#include "ui/ExportMenu.h"
#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/Pictures.h"
#include "ui/PrintDialog.h"
#include "ui/SearchBar.h"
#include "ui/UniformListView.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace brevaro {

namespace {

const QString Done = QStringLiteral("Успешно выполнено!");
const QString LoadFirst = QStringLiteral("Сначала загрузите текст!");
const QString HelpMissing = QStringLiteral("Не найден файл справочного руководства!");
const QString HelpFileName = QStringLiteral("Help.html");
const QString StopAndQuit = QStringLiteral("Идёт преобразование. Прервать и выйти?");
const QString OutputCaption = QStringLiteral("Преобразованный текст");

// The least size the window is laid out for, where the screen has room for it.
constexpr QSize DesignSize(690, 585);

// How often the progress bar follows a run.
constexpr int ProgressInterval = 30; // ms

int barValue(qint64 v)
{
    // The progress bar counts in int while tests are counted in 64 bits: 3000000000 is shown as
    // 2147483647 instead of wrapping to a negative value.
    return int(std::clamp<qint64>(v, 0, INT_MAX));
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Saves what source writes to path and tells how it went. The earlier file at that path stays
// whole unless the new one is written completely; only a folder that takes no new file (a shared
// folder where the file itself is writable) has the file written in place.
void saveTold(QWidget *parent, const QString &path, const ByteSource &source)
{
    const SaveResult saved = writeOutput(path, source, SaveOption::DirectWriteFallback);
    if (!saved.hasValue()) {
        MessageBoxes::warning(parent, QStringLiteral("Не удалось сохранить файл «%1»: %2.")
                                          .arg(shownPath(path), saved.error()));
        return;
    }
    MessageBoxes::information(parent, savedMessage(path));
}

// What reading a file left out or doubted (questions of other kinds in a Moodle bank, ...), for
// a warning: the first twenty, then their count.
QString readingNotes(const QStringList &notes)
{
    if (notes.isEmpty())
        return {};
    // With 23 notes the first 20 are listed and the last line says that 3 more follow.
    constexpr qsizetype Shown = 20;
    QString text = QStringLiteral("При чтении файла:");
    for (qsizetype i = 0; i < std::min(notes.size(), Shown); ++i)
        text += u'\n' + notes.at(i);
    if (notes.size() > Shown)
        text += QStringLiteral("\n…и ещё %1.").arg(notes.size() - Shown);
    return text;
}

// Switches for tests, set by failNextWork() and pauseNextRun(). Both are read with exchange(), so
// one setting affects one piece of work and the next runs normally. They are atomic because the
// work may read them off the window's thread.
std::atomic<bool> nextWorkFails{false};
std::atomic<qint64> nextRunPause{0}; // milliseconds

// Runs work aside (see AsideWork.h); a test may have the next work fail as memory running out.
template <class Work> auto workAside(Work work)
{
    // The exception is thrown inside the work and not before it, so it takes the path of a real
    // shortage of memory. The switch is cleared in the same step that reads it.
    return runAside([work = std::move(work)]() mutable {
        if (nextWorkFails.exchange(false))
            throw std::bad_alloc();
        return work();
    });
}

// caption is what the menu shows; name goes to loadFiles() through the action's data and is
// compared, ignoring case, with the loaded text's encoding to tick the entry.
struct EncodingChoice
{
    const char16_t *caption;
    const char16_t *name;
};

constexpr EncodingChoice EncodingChoices[] = {
    {u"Windows-1251", u"windows-1251"},
    {u"KOI8-R", u"KOI8-R"},
    {u"IBM866 (DOS)", u"IBM866"},
    {u"UTF-8", u"UTF-8"},
};

// A command's caption with its shortcut, for a tool-tip: "Преобразовать (F5)".
QString withShortcut(const QString &caption, const QAction *action)
{
    // Only the first shortcut is named: for a command with both Ctrl+, and F9 the tip shows
    // Ctrl+,.
    const QKeySequence keys = action->shortcut();
    if (keys.isEmpty())
        return caption;
    return QStringLiteral("%1 (%2)").arg(caption, keys.toString(QKeySequence::NativeText));
}

UniformListView *makeList(const char *name, QWidget *parent)
{
    auto *list = new UniformListView(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setItemDelegate(new LongestRowDelegate(list));
    addCopyCommands(list);
    return list;
}

} // namespace

TForm1::TForm1(const QString &settingsPath, QWidget *parent)
    : QMainWindow(parent), m_settingsPath(settingsPath),
      m_helpSearchPaths(defaultHelpSearchPaths()), m_input(new TextLineModel(this)),
      m_output(new RowListModel(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brevaro"));
    setWindowIcon(pictureIcon(Picture::Program));
    setMinimumSize(DesignSize);
    resize(DesignSize);
    setAcceptDrops(true);

    // createMenu() connects to the buttons, search bar and check panel made by createControls(),
    // and FormCreate() fills the menus and restores the splitter, so the three calls must keep
    // this order.
    createControls();
    createMenu();
    FormCreate();

    Form2 = new TForm2(this);
    // Form2 is handed the address of m_documents, the object that loadFiles() and rereadOptions()
    // read anew on each call.
    Form2->setDocumentSettings(&m_documents);
    Form3 = new TForm3(this);
}

TForm1::~TForm1()
{
    // The rows being folded for searching go with the lists.
    searchBar->finishFolding();
}

void TForm1::createControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainPanel = new QFrame(central);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    MainPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    MainPanel->setFixedHeight(51);
    // Buttons are 45 pixels wide and start 48 apart (5, 53, 101 and so on), which leaves 3 between
    // them; 3 above and 3 below fill the panel's height of 51. They take no keyboard focus, so a
    // click leaves it in the list being used.
    const auto addButton = [&](QToolButton *&button, const char *name, int left, Picture picture,
                               const QString &tip, void (TForm1::*handler)()) {
        button = new QToolButton(MainPanel);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(left, 3, 45, 45);
        button->setIcon(pictureIcon(picture));
        button->setIconSize(QSize(32, 32));
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, handler);
    };
    addButton(Open, "Open", 5, Picture::Open, QStringLiteral("Загрузить файл"), &TForm1::OpenClick);
    addButton(options, "options", 53, Picture::Settings, QStringLiteral("Настройки"),
              &TForm1::optionsClick);
    addButton(Start, "Start", 101, Picture::Convert, QStringLiteral("Преобразовать"),
              &TForm1::StartClick);
    addButton(save, "save", 149, Picture::Save, QStringLiteral("Сохранить"), &TForm1::saveClick);
    addButton(about, "about", 197, Picture::About, QStringLiteral("О программе"),
              &TForm1::aboutClick);
    addButton(stop, "stop", 245, Picture::Stop, QStringLiteral("Стоп"), &TForm1::stopClick);
    stop->setEnabled(false);
    layout->addWidget(MainPanel);

    // The two lists share the height as the user drags the bar between them, and both grow
    // with the window.
    Splitter = new QSplitter(Qt::Vertical, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    GroupBox1 = new QGroupBox(QStringLiteral("Загруженный текст"), Splitter);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Input = makeList("Input", GroupBox1);
    Input->setModel(m_input);
    (new QVBoxLayout(GroupBox1))->addWidget(Input);
    Splitter->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(OutputCaption, Splitter);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    Output = makeList("Output", GroupBox2);
    Output->setModel(m_output);
    (new QVBoxLayout(GroupBox2))->addWidget(Output);
    Splitter->addWidget(GroupBox2);
    checkPanel = new CheckPanel(m_settingsPath, Splitter);
    Splitter->addWidget(checkPanel);
    connect(checkPanel, &CheckPanel::lineActivated, this, &TForm1::showInputLine);
    // The two lists share extra height equally; the check panel is given no stretch of its own.
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 1);
    // The upper frame starts at its design height of 169.
    Splitter->setSizes({169, 300});
    layout->addWidget(Splitter, 1);
    // The search bar asks for the settings through a function, so it gets m_settings as it is at
    // that moment and not as it was at construction.
    searchBar = new SearchBar(
        Input, m_input, Output, m_output, [this] { return m_settings; }, central);
    layout->addWidget(searchBar);
    // The lists report typed text instead of searching for it; the list is passed along so that
    // the bar knows which one was typed into.
    for (UniformListView *list : {Input, Output})
        connect(list, &UniformListView::textTyped, searchBar,
                [this, list](const QString &text) { searchBar->typedInto(list, text); });

    pro = new QProgressBar(central);
    pro->setObjectName(QStringLiteral("pro"));
    pro->setFixedHeight(17);
    pro->setTextVisible(false);
    pro->setRange(0, 100);
    pro->setValue(0);
    // Idle and empty, the bar would look like an input field: it shows only while something
    // runs or what it reached stands; its room stays, so nothing below it jumps.
    QSizePolicy keepRoom = pro->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    pro->setSizePolicy(keepRoom);
    // This signal covers changes of the value only; setRunning() calls showBar() itself for the
    // running flag and the range.
    connect(pro, &QProgressBar::valueChanged, this, &TForm1::showBar);
    showBar();
    layout->addWidget(pro);
    setCentralWidget(central);

    status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("status"));
    statusPanel = new QLabel(QStringLiteral("Тестов в файле: 0"), status);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    statusPanel->setMinimumWidth(50);
    status->addWidget(statusPanel, 1);
    encodingPanel = new QLabel(status);
    encodingPanel->setObjectName(QStringLiteral("encodingPanel"));
    status->addPermanentWidget(encodingPanel);
    outputEncodingPanel = new QLabel(status);
    outputEncodingPanel->setObjectName(QStringLiteral("outputEncodingPanel"));
    outputEncodingPanel->setContentsMargins(12, 0, 0, 0);
    status->addPermanentWidget(outputEncodingPanel);
    setStatusBar(status);
}

void TForm1::createMenu()
{
    const auto item = [this](const char *name, const QString &caption) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        return action;
    };

    N1 = menuBar()->addMenu(QStringLiteral("&Операции"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = item("N2", QStringLiteral("&Загрузить файл"));
    N2->setIcon(pictureIcon(Picture::Open));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // The command clicks the button instead of calling the handler. A disabled button ignores
    // click(), so menu, shortcut and button obey one state.
    connect(N2, &QAction::triggered, Open, &QToolButton::click);
    N3 = item("N3", QStringLiteral("&Преобразовать"));
    N3->setIcon(pictureIcon(Picture::Convert));
    N3->setShortcut(QKeySequence(Qt::Key_F5));
    connect(N3, &QAction::triggered, Start, &QToolButton::click);
    N4 = item("N4", QStringLiteral("&Сохранить"));
    N4->setIcon(pictureIcon(Picture::Save));
    N4->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(N4, &QAction::triggered, save, &QToolButton::click);
    N1->addAction(N2);
    N1->addAction(N3);
    N1->addAction(N4);
    saveTextItem = item("saveTextItem", QStringLiteral("Сохранить &текст…"));
    connect(saveTextItem, &QAction::triggered, this, &TForm1::saveTextClick);
    N1->addAction(saveTextItem);
    checkItem = item("checkItem", QStringLiteral("Про&верить"));
    checkItem->setShortcut(QKeySequence(Qt::Key_F7));
    connect(checkItem, &QAction::triggered, this, &TForm1::checkClick);
    N1->addAction(checkItem);
    N1->addAction(checkPanel->skipFaultyAction());
    N1->addSeparator();
    N1->addActions({searchBar->findAction(), searchBar->nextAction(), searchBar->previousAction()});

    N1->addSeparator();
    printItem = item("printItem", QStringLiteral("Пе&чать…"));
    printItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(printItem, &QAction::triggered, this, &TForm1::printClick);
    pdfItem = item("pdfItem", QStringLiteral("Сохранить как &PDF…"));
    connect(pdfItem, &QAction::triggered, this, &TForm1::pdfClick);
    htmlItem = item("htmlItem", QStringLiteral("Сохранить как &HTML…"));
    connect(htmlItem, &QAction::triggered, this, &TForm1::htmlClick);
    N1->addActions({printItem, pdfItem, htmlItem});
    exportMenu = addExportMenu(N1, [this](ExportFormat format) { exportClick(format); });

    N1->addSeparator();
    recentMenu = N1->addMenu(QStringLiteral("Последние &файлы"));
    recentMenu->setObjectName(QStringLiteral("recentMenu"));
    encodingMenu = N1->addMenu(QStringLiteral("&Открыть в кодировке"));
    encodingMenu->setObjectName(QStringLiteral("encodingMenu"));
    // The group is exclusive by default, so ticking one encoding clears the others. Ticking by
    // setChecked(), as showEncoding() does, emits no triggered(), so showing the current encoding
    // does not load the file again.
    encodingItems = new QActionGroup(this);
    for (const EncodingChoice &choice : EncodingChoices) {
        QAction *action = encodingMenu->addAction(QString::fromUtf16(choice.caption));
        action->setCheckable(true);
        action->setData(QString::fromUtf16(choice.name));
        encodingItems->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, action] { reopenIn(action->data().toString()); });
    }
    encodingMenu->setEnabled(false);

    outputEncodingMenu = N1->addMenu(QStringLiteral("Сохранять в &кодировке"));
    outputEncodingMenu->setObjectName(QStringLiteral("outputEncodingMenu"));
    outputEncodingItems = new QActionGroup(this);
    for (OutputEncoding encoding :
         {OutputEncoding::AsTestFile, OutputEncoding::Utf8, OutputEncoding::Windows1251}) {
        QAction *action = outputEncodingMenu->addAction(outputEncodingCaption(encoding));
        action->setCheckable(true);
        // The value is kept as an int in the action's data, by which setOutputEncoding() finds the
        // entry to tick.
        action->setData(int(encoding));
        outputEncodingItems->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, encoding] { setOutputEncoding(encoding); });
    }

    N1->addSeparator();
    quitItem = item("quitItem", QStringLiteral("В&ыход"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Goes through close(), so on this way out too closeEvent() asks about a running conversion
    // and has the settings written.
    connect(quitItem, &QAction::triggered, this, &QWidget::close);
    N1->addAction(quitItem);

    N5 = item("N5", QStringLiteral("&Настройки"));
    N5->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::Key_F9)});
    connect(N5, &QAction::triggered, options, &QToolButton::click);
    menuBar()->addAction(N5);

    N6 = menuBar()->addMenu(QStringLiteral("&?"));
    N6->setObjectName(QStringLiteral("N6"));
    N7 = item("N7", QStringLiteral("&Справка"));
    N7->setIcon(pictureIcon(Picture::Help));
    N7->setShortcut(QKeySequence(Qt::Key_F1));
    connect(N7, &QAction::triggered, this, &TForm1::N7Click);
    N8 = item("N8", QStringLiteral("&Домашняя страница"));
    N8->setIcon(pictureIcon(Picture::HomePage));
    connect(N8, &QAction::triggered, this, &TForm1::N8Click);
    N9 = item("N9", QStringLiteral("&Написать письмо"));
    N9->setIcon(pictureIcon(Picture::Mail));
    connect(N9, &QAction::triggered, this, &TForm1::N9Click);
    N10 = item("N10", QString());
    N10->setSeparator(true);
    N13 = item("N13", QStringLiteral("&О программе"));
    N13->setIcon(pictureIcon(Picture::About));
    connect(N13, &QAction::triggered, about, &QToolButton::click);
    N6->addActions({N7, N8, N9, N10, N13});

    // Escape ends a run; the command lives on the window, where its key works everywhere.
    stopItem = item("stopItem", QStringLiteral("Стоп"));
    stopItem->setShortcut(QKeySequence(Qt::Key_Escape));
    stopItem->setEnabled(false);
    connect(stopItem, &QAction::triggered, this, &TForm1::stopClick);
    addAction(stopItem);

    // F10 opens the menu bar, as Alt does.
    auto *menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    connect(menuKey, &QAction::triggered, this,
            [this] { menuBar()->setActiveAction(N1->menuAction()); });
    addAction(menuKey);

    // Every shortcut shows in the menus by itself; the buttons name theirs in their tool-tips.
    Open->setToolTip(withShortcut(Open->toolTip(), N2));
    options->setToolTip(withShortcut(options->toolTip(), N5));
    Start->setToolTip(withShortcut(Start->toolTip(), N3));
    save->setToolTip(withShortcut(save->toolTip(), N4));
    stop->setToolTip(withShortcut(stop->toolTip(), stopItem));
}

void TForm1::FormCreate()
{
    // A failure is kept for showEvent(), since a message box here would come up before the window
    // does.
    if (const Expected<void> loaded = LoadSettings(m_settings, m_settingsPath); !loaded)
        m_startupWarning = loaded.error();
    LoadDocumentSettings(m_documents, m_settingsPath);
    WindowSettings &window = m_window;
    loadWindowSettings(window, m_settingsPath);
    // From here the stored values are put into the controls; FormClose() reads the same ones back:
    // recent files, splitter state, output encoding and the maximised state. A new value has to be
    // added in both places.
    m_recent.setPaths(window.recentFiles);
    showRecentFiles();
    // An empty state means that nothing was stored, and the sizes set in createControls() stand.
    if (!window.splitterState.isEmpty())
        Splitter->restoreState(window.splitterState);
    setOutputEncoding(window.outputEncoding);
    if (window.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    LoadPrintSettings(m_printSettings, m_settingsPath);
}

void TForm1::FormClose()
{
    // The writes are chained: the first that fails ends the chain, the rest are skipped and one
    // warning is shown. closeEvent() accepts the close whatever the outcome, so a settings file
    // that cannot be written does not keep the window open.
    SaveResult saved = SaveSettings(m_settings, m_settingsPath);
    if (saved.hasValue()) {
        m_window.recentFiles = m_recent.paths();
        m_window.splitterState = Splitter->saveState();
        m_window.outputEncoding = m_outputEncoding;
        m_window.maximized = isMaximized();
        saved = saveWindowSettings(m_window, m_settingsPath);
    }
    if (saved.hasValue())
        saved = SaveDocumentSettings(m_documents, m_settingsPath);
    if (saved.hasValue())
        saved = SavePrintSettings(m_printSettings, m_settingsPath);
    if (!saved.hasValue())
        MessageBoxes::warning(this, saved.error());
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A show event comes each time the window is shown again after being hidden; the warning and
    // the placing belong to the first one.
    if (m_placed)
        return;
    m_placed = true;
    // Put off with a zero timer, so the window's own showing is finished before the box opens.
    // exchange() empties the text as it is taken.
    if (!m_startupWarning.isEmpty())
        QTimer::singleShot(0, this, [this] {
            MessageBoxes::warning(this, std::exchange(m_startupWarning, QString()));
        });
    // A maximised window is the window manager's to place.
    if (isMaximized())
        return;
    // Placed before the first show with the frame unknown; once the window manager has framed
    // the window, it is placed again so that the frame fits as well.
    fitIntoScreen(this, DesignSize);
    // The window manager frames the window some time after it is shown: look a few times.
    for (int ms : {100, 300, 1000, 2000}) {
        // The timers are bound to the window, so none fires after it is gone. A look does nothing
        // when the window is maximised or its frame already lies inside the free area, so a window
        // that fits is not moved again.
        QTimer::singleShot(ms, this, [this] {
            if (!isMaximized() && !screen()->availableGeometry().contains(frameGeometry()))
                fitIntoScreen(this, DesignSize);
        });
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The window closes once the run has stopped; a loading is simply abandoned.
        event->ignore();
        // Asked once: after a yes, further close events are ignored without a question. A no
        // leaves both the run and the window as they are. m_converting is set in StartClick(), so
        // a load, a check or an export is not asked about.
        if (!m_closeRequested && (!m_converting || MessageBoxes::question(this, StopAndQuit))) {
            m_closeRequested = true;
            stopClick();
            // Asking took a while: the run may have ended meanwhile.
            if (!m_running)
                closeAfterRun();
        }
        return;
    }
    // Reached only when nothing runs: a close held back during a run comes here again through
    // closeAfterRun(), and the settings are written then.
    FormClose();
    event->accept();
}

void TForm1::closeAfterRun()
{
    // Queued, so the function that ends the run returns first; calling close() directly would
    // enter closeEvent() from inside it.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::stopClick()
{
    // Only a request: the work looks at m_cancel and ends by itself, and its caller then calls
    // setRunning(false). With nothing running the flag is left alone.
    if (m_running)
        m_cancel.store(true);
}

QString TForm1::statusText() const
{
    return statusPanel->text();
}

QString TForm1::encodingText() const
{
    return encodingPanel->text();
}

QStringList TForm1::defaultHelpSearchPaths()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // N7Click() tries these in order and the first existing file wins: beside the program,
    // relative to the program, the data folder fixed at build time, then the standard data
    // folders. Removing duplicates keeps the first of each, so the order holds.
    QStringList paths{
        appDir + u'/' + HelpFileName,
        QDir::cleanPath(appDir + QStringLiteral("/" BREVARO_DATADIR_RELATIVE "/") + HelpFileName),
        QStringLiteral(BREVARO_DATADIR "/") + HelpFileName,
    };
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths.append(dir + QStringLiteral("/brevaro/") + HelpFileName);
    paths.removeDuplicates();
    return paths;
}

void TForm1::failNextWork()
{
    nextWorkFails = true;
}

void TForm1::pauseNextRun(std::chrono::milliseconds pause)
{
    nextRunPause = pause.count();
}

TForm1::FileStamp TForm1::stampOf(const QString &path)
{
    // Size and time together stand for the contents: when both match the stamp taken at loading,
    // currentText() may use the text in memory instead of reading the file again.
    const QFileInfo info(path);
    return {info.size(), info.lastModified()};
}

bool TForm1::loadFile(const QString &path, const QString &encodingName)
{
    return loadFiles({path}, encodingName);
}

bool TForm1::loadFiles(const QStringList &paths, const QString &encodingName)
{
    // A second load is refused while m_running is set, since the window goes on handling events
    // during the first. The empty list is turned away as well, so constFirst() has an element to
    // return.
    if (m_running || paths.isEmpty())
        return false;
    const QString &path = paths.constFirst();
    // All that the work produces, handed back in one piece, so m_input and the file names change
    // only after the load is known to have succeeded. file is empty only until one of the three
    // branches below fills it.
    struct Loaded
    {
        std::optional<TestText::LoadResult> file;
        QString repeats; // the note on repeats left out of several files
        FileStamp stamp;
        qint64 tests = 0;
        LineIndex lines;
    };
    // On success documentOptions is kept in m_loadedWith, so that a later run can tell whether the
    // marking or the sign has changed since.
    const DocumentOptions documentOptions{m_documents.effective(), m_settings.Znak};
    const QuizLayout quizLayout = quizLayoutFor(m_settings);
    // A large file takes a while to read and index: the window keeps repainting meanwhile and
    // says that it is loading.
    const QString statusBefore = statusPanel->text();
    // Kept so that the status line and the bar can be put back when the load fails, as the earlier
    // file stays loaded then.
    const int barMaximum = pro->maximum(), barValueBefore = pro->value();
    statusPanel->setText(QStringLiteral("Загрузка…"));
    // A range of 0 to 0 makes the bar a busy indicator; page recognition gives it a real range
    // later.
    pro->setRange(0, 0);
    // Also clears m_cancel, so it has to come before the work that reads the flag.
    setRunning(true);
    // Pages recognised report from the reader's threads; what arrives after the load is dropped.
    const auto live = std::make_shared<bool>(true);
    Expected<Loaded, QString> attempt = workAside([&] {
        Loaded l;
        TestText::LoadOptions loadOptions;
        loadOptions.encoding = encodingName;
        // Converting reads the file again, which a stream cannot give.
        loadOptions.regularFilesOnly = true;
        loadOptions.document = documentOptions;
        loadOptions.quiz = quizLayout;
        loadOptions.cancel = &m_cancel;
        // Widgets may be touched only on the window's thread, hence the queued call. live is
        // shared by copy, so a call delivered after loadFiles() has returned still finds the flag
        // to look at.
        loadOptions.pageProgress = [this, live](int done, int pages) {
            QMetaObject::invokeMethod(this, [this, live, done, pages] {
                if (!*live)
                    return;
                statusPanel->setText(
                    QStringLiteral("Распознавание: страница %1 из %2").arg(done).arg(pages));
                pro->setRange(0, pages);
                pro->setValue(done);
            });
        };
        // Taken before the reading: a file that changes meanwhile then differs from its stamp, and
        // the next run reads it again.
        l.stamp = stampOf(path);
        if (paths.size() == 1) {
            l.file = TestText::load(path, loadOptions);
        } else if (JoinResult joined = loadBanks(paths, loadOptions, m_settings)) {
            if (!joined->repeats.empty())
                l.repeats = QStringLiteral("повторов пропущено: %1").arg(joined->repeats.size());
            l.file = std::move(joined->text);
        } else {
            // A failed joining is turned into the result a single file would give, so one test
            // further down serves both cases.
            l.file = TestText::LoadResult(Unexpected{joined.error()});
        }
        // Counting and indexing are skipped once a stop is asked for. file may still hold a good
        // text then; the cancelled flag below has it dropped.
        if (*l.file && !m_cancel.load())
            l.tests = CountTests(**l.file);
        if (*l.file && !m_cancel.load())
            l.lines = LineIndex::of((**l.file).internal());
        return l;
    });
    const bool cancelled = m_cancel.load();
    *live = false;
    setRunning(false);
    // No value means that the work itself failed, for instance for lack of memory; a file that
    // could not be read arrives as a value with an error in file. Both cases put the status line
    // and the bar back and keep the earlier file.
    if (!attempt) {
        statusPanel->setText(statusBefore);
        pro->setRange(0, barMaximum);
        pro->setValue(barValueBefore);
        MessageBoxes::warning(
            this,
            QStringLiteral("Файл «%1» не загружен: %2.").arg(shownPath(path), attempt.error()));
        if (m_closeRequested)
            closeAfterRun();
        return false;
    }
    Loaded &loaded = *attempt;
    if (!*loaded.file || cancelled) {
        statusPanel->setText(statusBefore);
        pro->setRange(0, barMaximum);
        pro->setValue(barValueBefore);
        // A window about to close does not stop for a box, and a load that was stopped on request
        // is not reported as an error.
        if (m_closeRequested)
            closeAfterRun();
        else if (!cancelled)
            MessageBoxes::warning(this, loaded.file->error().message);
        return false;
    }
    // The text and its line index go in together, as the index holds for this text only. Both are
    // moved from, so what follows takes the text from m_input.
    m_input->setText(std::move(**loaded.file), std::move(loaded.lines));
    // Another file starts at its first line, with none of the last file's problems.
    Input->scrollToTop();
    checkPanel->clear();
    statusPanel->setText(
        (paths.size() == 1 ? QStringLiteral("Тестов в файле: ")
                           : QStringLiteral("Тестов в файлах: ")) +
        QString::number(loaded.tests) +
        (loaded.repeats.isEmpty() ? QString() : QStringLiteral(" · ") + loaded.repeats));
    pro->setRange(0, 100);
    pro->setValue(0);
    // m_fileName is the first of m_fileNames. The title, the suggested names and the recent list
    // go by it, while reading several files again takes the whole list.
    m_fileName = path;
    m_fileNames = paths;
    // Kept for rereadOptions(), so a run that reads the file again does so with the same choice of
    // encoding.
    m_encodingChoice = encodingName;
    m_loadedStamp = loaded.stamp;
    m_loadedTests = loaded.tests;
    m_loadedWith = documentOptions;
    m_recent.add(path);
    showRecentFiles();
    showEncoding();
    showTitle();
    if (const QString notes = readingNotes(m_input->text().notes()); !notes.isEmpty())
        MessageBoxes::warning(this, notes);
    if (m_closeRequested)
        closeAfterRun();
    return true;
}

void TForm1::openRecent(const QString &path)
{
    if (m_running)
        return;
    if (!QFileInfo::exists(path)) {
        m_recent.remove(path);
        showRecentFiles();
        MessageBoxes::warning(this, QStringLiteral("Файл «%1» не найден; он убран из списка "
                                                   "последних файлов.")
                                        .arg(shownPath(path)));
        return;
    }
    loadFile(path);
}

void TForm1::showRecentFiles()
{
    recentMenu->clear();
    const QStringList &paths = m_recent.paths();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        QString caption = shownPath(path);
        // A single & marks a key in a menu caption, so one that belongs to the path is doubled to
        // show as itself. The & before the number makes a digit the entry's key.
        caption.replace(u'&', QLatin1String("&&"));
        QAction *action = recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(caption));
        connect(action, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    recentMenu->setEnabled(!paths.isEmpty() && !m_running);
}

void TForm1::showTitle()
{
    // One file a.txt gives "a.txt — Brevaro", three files give "a.txt и ещё 2 — Brevaro", and no
    // file gives the bare program name.
    QString title = m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).fileName();
    if (m_fileNames.size() > 1)
        title += QStringLiteral(" и ещё %1").arg(m_fileNames.size() - 1);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Brevaro")
                                   : title + QStringLiteral(" — Brevaro"));
}

void TForm1::showOutputCaption()
{
    // After another file is loaded the rows stay; the caption says whose they are, and whether
    // they are the whole crib.
    if (m_output->rowCount() == 0 || m_outputSource.isEmpty()) {
        GroupBox2->setTitle(OutputCaption);
        return;
    }
    // Built from what StartClick() recorded about the rows, not from the file loaded now. Rows of
    // three files starting with a.txt get "a.txt и ещё 2", and a stopped run adds its note in
    // brackets.
    QString caption = OutputCaption + QStringLiteral(" — ") + QFileInfo(m_outputSource).fileName();
    if (m_outputFiles > 1)
        caption += QStringLiteral(" и ещё %1").arg(m_outputFiles - 1);
    if (!m_partialNote.isEmpty())
        caption += QStringLiteral(" (неполный: %1)").arg(m_partialNote);
    GroupBox2->setTitle(caption);
}

void TForm1::setOutputEncoding(OutputEncoding encoding)
{
    m_outputEncoding = encoding;
    for (QAction *action : outputEncodingItems->actions())
        action->setChecked(action->data().toInt() == int(encoding));
    outputEncodingPanel->setText(QStringLiteral("Сохранение: ") + outputEncodingCaption(encoding));
}

void TForm1::showEncoding()
{
    const TestText &text = m_input->text();
    const QString name = text.encoding().name();
    // Each further part is added only when it applies, so an ordinary file shows just its
    // encoding; the longer notes go into the tool-tip.
    QString shown = QStringLiteral("Кодировка: ") + name;
    if (text.replacedCount() > 0)
        shown += QStringLiteral(" · не прочитано знаков: %1 (первый в строке %2)")
                     .arg(text.replacedCount())
                     .arg(text.firstReplacedLine());
    if (text.endMarkLine() > 0)
        shown += QStringLiteral(" · знак конца файла в строке %1").arg(text.endMarkLine());
    if (const std::optional<Utf8Stretch> &stretch = text.utf8Stretch())
        shown += QStringLiteral(" · строки %1–%2 в UTF-8")
                     .arg(stretch->firstLine)
                     .arg(stretch->lastLine);
    encodingPanel->setText(shown);
    QStringList notes;
    for (const QString &note :
         {text.replacementNote(), text.endMarkNote(), text.mixedEncodingNote()}) {
        if (!note.isEmpty())
            notes << note;
    }
    encodingPanel->setToolTip(notes.join(u'\n'));
    encodingMenu->setEnabled(!m_fileName.isEmpty());
    // A document has no encoding to choose: its kind is shown instead.
    if (!text.documentKind().isEmpty()) {
        encodingPanel->setText(text.documentKind());
        encodingMenu->setEnabled(false);
    }
    // Ticks the encoding the text was read in. A name that is not in the menu leaves no entry
    // ticked.
    for (QAction *action : encodingItems->actions())
        action->setChecked(action->data().toString().compare(name, Qt::CaseInsensitive) == 0);
}

void TForm1::reopenIn(const QString &encodingName)
{
    // The click has already ticked the chosen entry. When the file is not loaded again,
    // showEncoding() puts the tick back on the encoding in force; after a successful load
    // loadFiles() has called it already.
    if (m_fileName.isEmpty() || !loadFiles(m_fileNames, encodingName))
        showEncoding();
}

void TForm1::OpenClick()
{
    if (m_running)
        return;
    const QString folder = m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).absolutePath();
    const QStringList paths = FileDialogs::openFileNames(this, folder);
    if (!paths.isEmpty())
        loadFiles(paths);
}

void TForm1::openFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Queued with its own copy of the list: the load starts from the event loop, after the caller
    // has returned.
    QMetaObject::invokeMethod(
        this, [this, paths] { loadFiles(paths); }, Qt::QueuedConnection);
}

void TForm1::setRunning(bool running)
{
    m_running = running;
    // Cleared when work starts and not when it ends, so a stop left from the last run does not end
    // this one, and the flag can still be read after setRunning(false).
    if (running)
        m_cancel.store(false);
    for (QWidget *w : {static_cast<QWidget *>(Open), static_cast<QWidget *>(options),
                       static_cast<QWidget *>(Start), static_cast<QWidget *>(save)})
        w->setEnabled(!running);
    // Выход stays: like the window's close button, it asks whether to stop the run.
    for (QAction *a : {N2, N3, N4, N5, printItem, pdfItem, htmlItem, checkItem, saveTextItem,
                       exportMenu->menuAction()})
        a->setEnabled(!running);
    // Enabling is not just the reverse of disabling here: this menu needs a loaded file that has
    // an encoding to choose, and the recent list needs at least one entry.
    encodingMenu->setEnabled(!running && !m_fileName.isEmpty() &&
                             m_input->text().documentKind().isEmpty());
    recentMenu->setEnabled(!running && !m_recent.paths().isEmpty());
    stop->setEnabled(running);
    stopItem->setEnabled(running);
    showBar();
    // The bar's range is set back after this, which signals nothing: look again then.
    QMetaObject::invokeMethod(this, &TForm1::showBar, Qt::QueuedConnection);
}

void TForm1::showBar()
{
    // A maximum of 0 is the busy range. A value above the minimum is what a stopped run leaves
    // behind; a complete run goes back to 0, which hides the bar.
    pro->setVisible(m_running || pro->maximum() == 0 || pro->value() > pro->minimum());
}

void TForm1::StartClick()
{
    // No second run inside the first: events processed during a run may bring this back.
    if (m_running)
        return;
    if (m_input->lineCount() == 0) {
        MessageBoxes::warning(this, LoadFirst);
        return;
    }
    // One copy serves the conversion, its messages and the recorded letter count, so they agree
    // however long the run takes.
    const ConversionSettings settings = m_settings;
    // Tested before anything starts, so the rows of an earlier run stay in the list.
    if (!settings.hasKnownFormat()) {
        MessageBoxes::warning(this, QStringLiteral("Преобразование не выполнено: %1 (файл настроек "
                                                   "«%2»). Выберите вариант шаблона в окне "
                                                   "«Настройки».")
                                        .arg(settings.formatProblem(), shownPath(m_settingsPath)));
        return;
    }

    setRunning(true);
    m_converting = true;
    // The run reads the file as it is now on disk, which may differ from the lines shown; when it
    // is unchanged since loading, the loaded text is that file.
    const QString path = m_fileName;
    RunOptions run = inTwoParts();
    run.cancel = &m_cancel;
    run.skipFaulty = checkPanel->skipFaulty();
    // knownTestCount is passed by reference: currentText() sets it when it reuses the loaded text
    // and leaves it alone when it reads the file again.
    std::optional<TestText::LoadResult> loaded = currentText(path, settings, run.knownTestCount);
    // A stop during the reading ends here without a message and with the old rows still shown;
    // only a real failure of the reading is told.
    if (!*loaded || m_cancel.load()) {
        m_converting = false;
        setRunning(false);
        if (m_closeRequested)
            closeAfterRun();
        else if (!*loaded && (*loaded).error().error != TestText::LoadError::Cancelled)
            MessageBoxes::warning(this, QStringLiteral("Преобразование не выполнено. ") +
                                            loaded->error().message);
        return;
    }

    // From here the old rows are gone: however the run ends, the list shows rows of this run or
    // none.
    m_output->clear();
    pro->setValue(0);
    // Written by the run's callback and read by the timer, possibly on different threads, hence
    // atomic; relaxed order is enough for numbers that only drive the bar. The callback refers to
    // these locals, so it must not be called after this function returns.
    std::atomic<qint64> current{0}, total{0};
    QTimer showProgress;
    showProgress.setInterval(ProgressInterval);
    connect(&showProgress, &QTimer::timeout, this, [&] {
        // At least 1, because a maximum of 0 would turn the bar into a busy indicator until the
        // first count arrives.
        pro->setMaximum(barValue(std::max<qint64>(total, 1)));
        pro->setValue(barValue(current));
    });
    showProgress.start();
    // This exchange() uses the pause up for the present run; the one in the callback lets it
    // happen once, at the first report of test 2 or later.
    std::atomic<qint64> pause{nextRunPause.exchange(0)};
    run.progress = [&](qint64 test, qint64 count) {
        total.store(count, std::memory_order_relaxed);
        current.store(test, std::memory_order_relaxed);
        if (test >= 2 && pause.load(std::memory_order_relaxed) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause.exchange(0)));
    };
    // Read now, because loaded is released before the results are shown.
    const qint64 endMarkLine = (**loaded).endMarkLine();
    Expected<ConversionResult, QString> converted =
        workAside([&] { return ConvertTests(**loaded, settings, run); });
    // Stopped before the result is looked at, so no late tick moves the bar after its final value
    // is set.
    showProgress.stop();
    loaded.reset();
    m_converting = false;
    setRunning(false);
    if (!converted) {
        pro->setValue(0);
        if (m_closeRequested)
            closeAfterRun();
        else
            MessageBoxes::warning(
                this, QStringLiteral("Преобразование не выполнено: %1.").arg(converted.error()));
        return;
    }
    ConversionResult &result = *converted;
    // Recorded apart from m_fileName: the rows keep these values when another file is loaded, and
    // the caption and the saved file's name go by them.
    m_outputSource = path;
    m_outputFiles = m_fileNames.size();
    // KB is text, and one that is not an integer counts as 0. htmlClick() hands this number on
    // together with the rows.
    m_outputLetters = readIntegerText(settings.KB).value_or(0);

    // The last timer tick may have come before the final count, so the maximum is set once more,
    // again to at least 1.
    pro->setMaximum(barValue(std::max<qint64>(std::max<qint64>(total, result.testCount), 1)));
    if (m_closeRequested) {
        closeAfterRun();
        return;
    }
    checkPanel->showRun(result, path, endMarkLine);
    // Taken before the rows are moved into the model, since the texts below still need the number.
    const qsizetype rowCount = result.rows.size();
    QString counts = (m_fileNames.size() > 1 ? QStringLiteral("Тестов в файлах: %1 · строк: %2")
                                             : QStringLiteral("Тестов в файле: %1 · строк: %2"))
                         .arg(result.testCount)
                         .arg(rowCount);
    if (!result.skipped.empty())
        counts += QStringLiteral(" · пропущено: %1").arg(result.skipped.size());
    // Stays empty after a complete run; a stopped one sets it again, and partialConfirmed() then
    // asks before the rows are saved or printed.
    m_partialNote.clear();
    switch (result.status) {
    case ConversionResult::Status::Done:
        m_output->setRows(std::move(result.rows));
        searchBar->foldLowerRows();
        // The bar stands full while the message is up and goes back to 0 after it.
        pro->setValue(pro->maximum());
        statusPanel->setText(counts);
        MessageBoxes::information(
            this,
            (result.skipped.empty()
                 ? Done
                 : Done + QStringLiteral("\nПропущено ошибочных тестов: %1; они перечислены "
                                         "в панели «Проверка».")
                              .arg(result.skipped.size())) +
                (endMarkLine > 0 ? QStringLiteral("\n") + endMarkNote(endMarkLine) : QString()));
        pro->setValue(0);
        break;
    case ConversionResult::Status::Stopped:
    case ConversionResult::Status::Cancelled:
        // The rows so far stay in file order and the bar where the run stopped; the caption and
        // the status bar say they are not the whole crib.
        m_partialNote =
            QStringLiteral("%1 из %2 тестов, без сортировки").arg(rowCount).arg(result.testCount);
        statusPanel->setText(counts + QStringLiteral(" · список неполный: остановлено на тесте "
                                                     "№ %1")
                                          .arg(result.stoppedAtTest));
        m_output->setRows(std::move(result.rows));
        searchBar->foldLowerRows();
        // Left at the test where the run ended, which keeps the bar visible: test 40 of 200 leaves
        // it a fifth full.
        pro->setValue(barValue(result.stoppedAtTest));
        // Stopped comes with a line and a reason to report, so it is a warning; Cancelled is the
        // user's own stop and is told as information.
        if (result.status == ConversionResult::Status::Stopped)
            MessageBoxes::warning(this, QStringLiteral("Преобразование остановлено на тесте № %1 "
                                                       "(строка %2) файла «%3»: %4.")
                                            .arg(result.stoppedAtTest)
                                            .arg(result.stoppedAtLine)
                                            .arg(shownPath(path), stopReasonText(result.reason)));
        else
            MessageBoxes::information(this, QStringLiteral("Преобразование прервано на тесте № %1 "
                                                           "из %2; строки до него показаны в "
                                                           "порядке файла, без сортировки.")
                                                .arg(result.stoppedAtTest)
                                                .arg(result.testCount));
        break;
    case ConversionResult::Status::UnsupportedFormat:
        MessageBoxes::warning(
            this, QStringLiteral("Преобразование не выполнено: %1.").arg(settings.formatProblem()));
        break;
    }
    showOutputCaption();
}

TestText::LoadOptions TForm1::rereadOptions(const ConversionSettings &settings)
{
    // Makes the choices loadFiles() makes, but with the encoding kept from the loading and with
    // the settings of the run in hand. It sets no page progress, so the status line does not count
    // pages during a second reading.
    TestText::LoadOptions loadOptions;
    loadOptions.encoding = m_encodingChoice;
    loadOptions.regularFilesOnly = true;
    loadOptions.document = DocumentOptions{m_documents.effective(), settings.Znak};
    loadOptions.quiz = quizLayoutFor(settings);
    loadOptions.cancel = &m_cancel;
    return loadOptions;
}

TestText::LoadResult TForm1::currentText(const QString &path, const ConversionSettings &settings,
                                         qint64 &knownTests)
{
    const TestText::LoadOptions loadOptions = rereadOptions(settings);
    // Several files are joined again: which tests repeat follows the settings of this run.
    const QStringList several = m_fileNames.size() > 1 ? m_fileNames : QStringList();
    // A document is read again: its marked answers follow the settings of this run. Pages that
    // were recognised are not, unless the marking asked has changed: recognition takes long.
    const TestText &loaded = m_input->text();
    const bool recognised = loaded.pageNotes() && loaded.pageNotes()->recognisedPages > 0 &&
                            m_loadedWith.markedBy == m_documents.effective() &&
                            m_loadedWith.sign == settings.Znak;
    // The text in memory serves only a single file with an unchanged stamp that is either plain
    // text or has recognised pages still valid. A file saved again in an editor gets a new time
    // and so is read anew.
    if (several.isEmpty() && stampOf(path) == m_loadedStamp &&
        (loaded.documentKind().isEmpty() || recognised)) {
        knownTests = m_loadedTests;
        return m_input->text();
    }
    // knownTests is left as the caller set it on this path, since the text read here has not been
    // counted.
    Expected<TestText::LoadResult, QString> reloaded = workAside([&]() -> TestText::LoadResult {
        if (several.isEmpty())
            return TestText::load(path, loadOptions);
        JoinResult banks = loadBanks(several, loadOptions, settings);
        if (!banks)
            return Unexpected{banks.error()};
        return std::move(banks->text);
    });
    if (reloaded)
        return std::move(*reloaded);
    // A failure of the work itself is wrapped as a reading failure, so callers have one kind of
    // error to look at.
    return TestText::LoadResult(Unexpected{TestText::Failure{
        TestText::LoadError::OutOfMemory,
        QStringLiteral("Файл «%1» не прочитан: %2.").arg(shownPath(path), reloaded.error())}});
}

void TForm1::checkClick()
{
    if (m_running)
        return;
    if (m_input->lineCount() == 0) {
        MessageBoxes::warning(this, LoadFirst);
        return;
    }
    const ConversionSettings settings = m_settings;
    const QString path = m_fileName;
    setRunning(true);
    // Kept to be put back: a check leaves the bar, the rows and the status line as it found them,
    // and its findings go to the check panel.
    const int barMaximum = pro->maximum(), barValueBefore = pro->value();
    pro->setRange(0, 0);
    qint64 knownTests = -1;
    TestText::LoadResult loaded = currentText(path, settings, knownTests);
    // Empty when the check was not begun, without a value when it broke off with an error; the two
    // are told apart below.
    std::optional<Expected<CheckResult, QString>> checked;
    if (loaded && !m_cancel.load()) {
        CheckOptions checking;
        checking.cancel = &m_cancel;
        checked = workAside([&] { return CheckTests(*loaded, settings, checking); });
    }
    const std::optional<TestText::Failure> failure =
        loaded ? std::nullopt : std::optional<TestText::Failure>(loaded.error());
    setRunning(false);
    pro->setRange(0, barMaximum);
    pro->setValue(barValueBefore);
    if (m_closeRequested) {
        closeAfterRun();
        return;
    }
    if (!checked) {
        // With no failure, or with Cancelled, the user stopped the check and needs no message.
        if (failure && failure->error != TestText::LoadError::Cancelled)
            MessageBoxes::warning(this,
                                  QStringLiteral("Проверка не выполнена. ") + failure->message);
        return;
    }
    if (!*checked) {
        MessageBoxes::warning(this,
                              QStringLiteral("Проверка не выполнена: %1.").arg(checked->error()));
        return;
    }
    checkPanel->showCheck(**checked, path);
}

void TForm1::showInputLine(qint64 line)
{
    if (line < 1 || line > m_input->lineCount())
        return;
    // Every line shows again, so the line is there to select.
    if (Input->model() != m_input)
        searchBar->close();
    const QModelIndex index = m_input->index(int(line - 1), 0);
    Input->setCurrentIndex(index);
    Input->scrollTo(index, QAbstractItemView::PositionAtCenter);
    Input->setFocus(Qt::OtherFocusReason);
}

void TForm1::saveClick()
{
    // The question about a partial list comes last, so it is asked only when there are rows to
    // save and nothing runs.
    if (m_running || m_output->rowCount() == 0 || !partialConfirmed())
        return;
    // Beside the test file, named after the file the rows came from.
    const QString folder =
        QFileInfo(m_fileName.isEmpty() ? m_outputSource : m_fileName).absolutePath();
    // Rows made from bank.txt suggest "bank-шпаргалка.txt". The folder comes from the file loaded
    // now and the name from the rows' source, which differ once another file has been loaded.
    const QString suggested = m_outputSource.isEmpty()
                                  ? QString()
                                  : folder + u'/' + QFileInfo(m_outputSource).completeBaseName() +
                                        QStringLiteral("-шпаргалка.txt");
    const QString path = FileDialogs::saveFileName(this, suggested);
    // All loaded files are passed for comparison, not just the first, so a joined bank's other
    // files count as inputs too.
    if (path.isEmpty() || FileDialogs::refusedOverInput(this, path, m_fileNames))
        return;
    const RowList &rows = m_output->rows();
    // The encoding is settled from the rows before any writing starts, so a failure here leaves a
    // file already at that path as it is.
    const Expected<TextEncoding> as = savedEncoding(rows, m_outputEncoding);
    if (!as) {
        MessageBoxes::warning(
            this,
            QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(shownPath(path), as.error()));
        return;
    }
    saveTold(this, path, [&rows, &as](const ByteSink &sink) { rows.writeFile(sink, *as); });
}

void TForm1::saveTextClick()
{
    if (m_running || m_input->lineCount() == 0)
        return;
    const QFileInfo source(m_fileName);
    const QString path =
        FileDialogs::saveFileName(this, source.absolutePath() + u'/' + source.completeBaseName() +
                                            QStringLiteral("-текст.txt"));
    if (path.isEmpty() || FileDialogs::refusedOverInput(this, path, m_fileNames))
        return;
    const TestText &text = m_input->text();
    saveTold(this, path, [&text](const ByteSink &sink) {
        // Written as UTF-8 whatever output encoding is chosen, with one line break added at the
        // end.
        sink(text.encoding().decodeToString(text.internal()).toUtf8() + '\n');
    });
}

bool TForm1::partialConfirmed()
{
    return m_partialNote.isEmpty() ||
           MessageBoxes::question(this, QStringLiteral("Список неполный: %1 (преобразование было "
                                                       "остановлено). Сохранить всё равно?")
                                            .arg(m_partialNote));
}

void TForm1::optionsClick()
{
    if (m_running)
        return;
    // The sample shows the loaded file's first tests, or an example of its own.
    // A small Word or OpenDocument file is read again for the sample when its marking or sign
    // is changed; recognising pages again would take too long.
    constexpr qint64 RereadLimit = 2 * 1024 * 1024;
    // Stays empty for plain text, for other kinds of document and for files over 2097152 bytes.
    TForm2::Reread reread;
    const DocumentKind kind = documentKind(m_fileName);
    if (!m_input->text().documentKind().isEmpty() &&
        (kind == DocumentKind::Word || kind == DocumentKind::OpenDocument) &&
        QFileInfo(m_fileName).size() <= RereadLimit)
        reread = [path = m_fileName](const DocumentOptions &with) -> std::optional<TestText> {
            TestText::LoadOptions reading;
            reading.regularFilesOnly = true;
            reading.document = with;
            TestText::LoadResult again = TestText::load(path, reading);
            // A failed reading gives nullopt and no message, leaving it to the dialog what to
            // show.
            return again ? std::optional<TestText>(std::move(*again)) : std::nullopt;
        };
    Form2->setSampleText(m_input->lineCount() > 0 ? std::optional<TestText>(m_input->text())
                                                  : std::nullopt,
                         m_loadedWith, std::move(reread));
    Form2->Open(m_settings);
}

void TForm1::aboutClick()
{
    // Modal for the window, but not holding up a run that ends meanwhile.
    Form3->showCentred();
}

void TForm1::N7Click()
{
    // The first path that is an existing file decides: it is opened or its failure is told, and no
    // later path is tried.
    for (const QString &path : std::as_const(m_helpSearchPaths)) {
        if (QFileInfo(path).isFile()) {
            const QString failed = QStringLiteral("Не удалось открыть справку «%1»: в системе не "
                                                  "найдена программа для просмотра HTML или она "
                                                  "не запустилась.")
                                       .arg(shownPath(path));
            // A failure may be reported later, when the window is already gone; the guarded
            // pointer is null then and the message is dropped. A failure known at once comes
            // through the return value instead.
            const QPointer<TForm1> self(this);
            if (!Desktop::open(QUrl::fromLocalFile(path), [self, failed] {
                    if (self)
                        MessageBoxes::warning(self, failed);
                }))
                MessageBoxes::warning(this, failed);
            return;
        }
    }
    MessageBoxes::warning(this, HelpMissing);
}

void TForm1::N8Click()
{
    const QString address = QString::fromUtf16(HomePageAddress);
    if (!Desktop::open(QUrl(address)))
        MessageBoxes::warning(this, QStringLiteral("Не удалось открыть домашнюю страницу %1: "
                                                   "в системе не найден браузер.")
                                        .arg(address));
}

void TForm1::N9Click()
{
    const QString address = QString::fromUtf16(MailAddress);
    if (!Desktop::open(
            QUrl(QStringLiteral("mailto:") + address + QStringLiteral("?Subject=Brevaro"))))
        MessageBoxes::warning(this, QStringLiteral("Не удалось написать письмо на адрес %1: в "
                                                   "системе не найдена почтовая программа.")
                                        .arg(address));
}

bool TForm1::rowsToPrint()
{
    // Tells the user itself when there are no rows, so callers simply return on false.
    if (m_running)
        return false;
    if (m_output->rowCount() == 0) {
        MessageBoxes::warning(this, QStringLiteral("Нет строк: сначала преобразуйте текст."));
        return false;
    }
    return partialConfirmed();
}

void TForm1::openPrintDialog(int purpose)
{
    if (!rowsToPrint())
        return;
    PrintDialog dialog(m_output->rows(), m_outputSource, m_printSettings,
                       PrintDialog::Purpose(purpose), this);
    dialog.setKeptLook(m_window.printDialogSize, m_window.printZoom);
    const int answer = dialog.exec();
    // Size and zoom are kept whatever the answer, while the print settings change only when the
    // dialog is accepted.
    m_window.printDialogSize = dialog.size();
    m_window.printZoom = dialog.zoom->currentIndex();
    if (answer != QDialog::Accepted)
        return;
    m_printSettings = dialog.settings();
    // Written at once as well as in FormClose(), so the choice does not depend on how the program
    // ends.
    const SaveResult saved = SavePrintSettings(m_printSettings, m_settingsPath);
    if (!saved.hasValue())
        MessageBoxes::warning(this, saved.error());
}

void TForm1::printClick()
{
    openPrintDialog(int(PrintDialog::Purpose::Print));
}

void TForm1::pdfClick()
{
    openPrintDialog(int(PrintDialog::Purpose::Pdf));
}

void TForm1::htmlClick()
{
    if (!rowsToPrint())
        return;
    const QString path = FileDialogs::saveFileName(
        this, QStringLiteral("HTML (*.html *.htm)"), QStringLiteral("html"),
        suggestedFileName(m_outputSource, QStringLiteral("html")));
    if (path.isEmpty() || FileDialogs::refusedOverInput(this, path, m_fileNames))
        return;
    // The letter count recorded with the rows goes along, not the present setting, which may have
    // changed since they were made.
    const SaveResult saved = writeHtmlCrib(path, m_output->rows(),
                                           QFileInfo(m_outputSource).fileName(), m_outputLetters);
    if (!saved.hasValue()) {
        MessageBoxes::warning(this, QStringLiteral("Не удалось сохранить файл «%1»: %2.")
                                        .arg(shownPath(path), saved.error()));
        return;
    }
    MessageBoxes::information(this, savedMessage(path));
}

QString TForm1::droppedTextFile(const QMimeData *mime) const
{
    const QStringList files = droppedTextFiles(mime);
    return files.isEmpty() ? QString() : files.constFirst();
}

QStringList TForm1::droppedTextFiles(const QMimeData *mime) const
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        const QString file = url.toLocalFile();
        // Each address is judged by itself: links that are not local files and files of other
        // kinds are left out, and the rest of a mixed drop is still loaded.
        if (url.isLocalFile() && (file.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) ||
                                  file.endsWith(QStringLiteral(".gift"), Qt::CaseInsensitive) ||
                                  file.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ||
                                  documentKind(file) != DocumentKind::None))
            files.append(file);
    }
    return files;
}

void TForm1::exportClick(ExportFormat format)
{
    if (m_running)
        return;
    if (m_input->lineCount() == 0) {
        MessageBoxes::warning(this, LoadFirst);
        return;
    }
    qint64 knownTests = -1;
    const TestText::LoadResult text = currentText(m_fileName, m_settings, knownTests);
    if (!text) {
        MessageBoxes::warning(this, text.error().message);
        return;
    }
    const ExportFormatInfo &info = exportFormatInfo(format);
    // The bank under its own name: an export is the bank, not its crib.
    const QFileInfo bank(m_fileName);
    ExportTarget target;
    target.bankName = bank.completeBaseName();
    // A bank.docx exported with the extension xml is suggested as bank.xml in the bank's own
    // folder.
    target.suggested =
        bank.dir().filePath(bank.completeBaseName() + u'.' + QLatin1String(info.extension));
    target.inputs = m_fileNames;
    target.busy = [this](bool busy) {
        // Comes first because setRunning(true) enables the stop commands, which the two calls
        // after it turn off again.
        setRunning(busy);
        // An export is not stopped half-way; closing the window waits for it.
        stop->setEnabled(false);
        stopItem->setEnabled(false);
    };
    exportBankAs(this, format, *text, m_settings, target);
    // closeEvent() held back a close asked for during the export; it is carried out now.
    if (m_closeRequested)
        closeAfterRun();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    // Not accepting here shows already during the drag that a drop would do nothing, either
    // because work is running or because no file is of a known kind.
    if (!m_running && !droppedTextFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedTextFiles(event->mimeData());
    // Asked again, as work may have begun since the drag entered the window.
    if (m_running || paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Loaded once the drop is over, so the program the files came from is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, paths] { loadFiles(paths); }, Qt::QueuedConnection);
}

} // namespace brevaro

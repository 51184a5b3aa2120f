#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"
#include "exports/Exports.h"
#include "print/PrintSettings.h"
#include "settings/DocumentSettings.h"
#include "ui/OutputEncoding.h"
#include "ui/RecentFiles.h"
#include "ui/UniformListView.h"
#include "ui/WindowSettings.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <chrono>

class QAction;
class QActionGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolButton;

namespace brevaro {

class CheckPanel;
class RowListModel;
class SearchBar;
class TextLineModel;
class TForm2;
class TForm3;

// The main window: loads a test file, converts it with the current settings, shows and saves
// the rows.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // settingsPath: the Settings.ini read while the window is created and written when it closes.
    explicit TForm1(const QString &settingsPath, QWidget *parent = nullptr);
    ~TForm1() override;

    ConversionSettings &settings() { return m_settings; }
    // How documents are read; kept in Settings.ini beside the conversion settings.
    DocumentSettings &documentSettings() { return m_documents; }
    PrintSettings &printSettings() { return m_printSettings; }
    const QString &settingsPath() const { return m_settingsPath; }
    // The file last loaded, which conversions read again.
    const QString &fileName() const { return m_fileName; }
    bool running() const { return m_running; }
    const RecentFiles &recentFiles() const { return m_recent; }
    OutputEncoding outputEncoding() const { return m_outputEncoding; }
    void setOutputEncoding(OutputEncoding encoding);
    QString statusText() const;
    QString encodingText() const;
    TextLineModel *inputModel() const { return m_input; }
    RowListModel *outputModel() const { return m_output; }

    // Where N7Click looks for the help document, first match wins.
    static QStringList defaultHelpSearchPaths();
    void setHelpSearchPaths(const QStringList &paths) { m_helpSearchPaths = paths; }

    // Loads a test file into Input; encodingName empty detects the encoding. On failure a warning
    // is shown and everything stays as it was.
    bool loadFile(const QString &path, const QString &encodingName = {});
    // Several files as one bank, in this order; tests repeated from another file are left out
    // and counted in the status bar.
    bool loadFiles(const QStringList &paths, const QString &encodingName = {});
    // All the files loaded, the first of them fileName().
    const QStringList &fileNames() const { return m_fileNames; }
    // The files named on the command line, loaded once the event loop runs (the window is on
    // screen by then), as one bank.
    void openFiles(const QStringList &paths);

    // Test hook: the next load or run fails as if memory had run out.
    static void failNextWork();
    // Test hook: the next run pauses this long once, after its first test, so that it can be
    // acted on halfway however fast the machine is.
    static void pauseNextRun(std::chrono::milliseconds pause);

    QFrame *MainPanel;
    QToolButton *Open;
    QToolButton *options;
    QToolButton *Start;
    QToolButton *save;
    QToolButton *about;
    QToolButton *stop;
    QSplitter *Splitter;
    QGroupBox *GroupBox1;
    UniformListView *Input;
    QGroupBox *GroupBox2;
    UniformListView *Output;
    QProgressBar *pro;
    QStatusBar *status;
    QLabel *statusPanel;
    QLabel *encodingPanel;
    QLabel *outputEncodingPanel;
    SearchBar *searchBar;
    CheckPanel *checkPanel;
    QAction *checkItem;

    QMenu *N1;
    QAction *N2;
    QAction *N3;
    QAction *N4;
    QAction *printItem;
    QAction *pdfItem;
    QAction *htmlItem;
    QMenu *exportMenu;
    QAction *saveTextItem;
    QMenu *recentMenu;
    QMenu *encodingMenu;
    QActionGroup *encodingItems;
    QMenu *outputEncodingMenu;
    QActionGroup *outputEncodingItems;
    QAction *stopItem;
    QAction *quitItem;
    QAction *N5;
    QMenu *N6;
    QAction *N7;
    QAction *N8;
    QAction *N9;
    QAction *N10;
    QAction *N13;

    TForm2 *Form2 = nullptr;
    TForm3 *Form3 = nullptr;

public Q_SLOTS:
    void OpenClick();
    void StartClick();
    void saveClick();
    // The loaded text (a PDF's or a picture's as read) as UTF-8, to correct and open again.
    void saveTextClick();
    void optionsClick();
    void aboutClick();
    // Ends the run or the loading under way.
    void stopClick();
    // Lists every problem of the file under the current settings in the check panel.
    void checkClick();
    void N7Click();
    void N8Click();
    void N9Click();
    void printClick();
    void pdfClick();
    void htmlClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    void createMenu();
    void FormCreate();
    void FormClose();
    void setRunning(bool running);
    void showBar();
    bool rowsToPrint();
    void openPrintDialog(int purpose);
    void reopenIn(const QString &encodingName);
    void openRecent(const QString &path);
    void showRecentFiles();
    void showEncoding();
    void showTitle();
    void showOutputCaption();
    void closeAfterRun();
    // Asks before a partial crib is saved or printed; true to go on.
    bool partialConfirmed();
    QString droppedTextFile(const QMimeData *mime) const;
    QStringList droppedTextFiles(const QMimeData *mime) const;
    void exportClick(ExportFormat format);
    // The file as a run or a check reads it: the loaded text while the file is unchanged on
    // disk (knownTests then gets its count), else the file read again.
    TestText::LoadResult currentText(const QString &path, const ConversionSettings &settings,
                                     qint64 &knownTests);
    // How a run or a check reads the files again under the settings.
    TestText::LoadOptions rereadOptions(const ConversionSettings &settings);
    // Selects line (from 1) in the upper list.
    void showInputLine(qint64 line);

    ConversionSettings m_settings;
    DocumentSettings m_documents;
    PrintSettings m_printSettings;
    QString m_settingsPath;
    QString m_fileName;
    QStringList m_fileNames;
    // What the file was when it was loaded: a run reads it again only when it changed since.
    struct FileStamp
    {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);
    FileStamp m_loadedStamp;
    qint64 m_loadedTests = 0;
    // How the loaded file was read, if it is a document: the marking and sign its lines carry.
    DocumentOptions m_loadedWith;
    QString m_encodingChoice;    // empty: detected
    QString m_outputSource;      // the test file the rows came from (the first of several)
    qsizetype m_outputFiles = 0; // how many files the rows came from
    QString m_startupWarning;    // said once the window shows: a settings file that was not read
    QString m_partialNote;       // why the rows are not the whole crib; empty when they are
    int m_outputLetters = 0;     // the letter limit the rows were made with
    WindowSettings m_window;     // what the window keeps of its own look
    QStringList m_helpSearchPaths;
    TextLineModel *m_input;
    RowListModel *m_output;
    bool m_running = false;
    bool m_converting = false;
    bool m_closeRequested = false;
    bool m_placed = false;
    std::atomic<bool> m_cancel{false};
    RecentFiles m_recent;
    OutputEncoding m_outputEncoding = OutputEncoding::AsTestFile;
};

} // namespace brevaro

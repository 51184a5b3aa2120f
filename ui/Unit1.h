#pragma once

#include "settings/ConversionSettings.h"
#include "settings/DocumentSettings.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QActionGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QListView;
class QMenu;
class QMimeData;
class QProgressBar;
class QStatusBar;
class QToolButton;

namespace brevaro {

class RowListModel;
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
    const QString &settingsPath() const { return m_settingsPath; }
    // The file last loaded, which conversions read again.
    const QString &fileName() const { return m_fileName; }
    bool running() const { return m_running; }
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

    QFrame *MainPanel;
    QToolButton *Open;
    QToolButton *options;
    QToolButton *Start;
    QToolButton *save;
    QToolButton *about;
    QGroupBox *GroupBox1;
    QListView *Input;
    QGroupBox *GroupBox2;
    QListView *Output;
    QProgressBar *pro;
    QStatusBar *status;
    QLabel *statusPanel;
    QLabel *encodingPanel;

    QMenu *N1;
    QAction *N2;
    QAction *N3;
    QAction *N4;
    QMenu *encodingMenu;
    QActionGroup *encodingItems;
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
    void optionsClick();
    void aboutClick();
    void N7Click();
    void N8Click();
    void N9Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    void createMenu();
    void FormCreate();
    void FormClose();
    void setRunning(bool running);
    void reopenIn(const QString &encodingName);
    void showEncoding();
    QString droppedTextFile(const QMimeData *mime) const;

    ConversionSettings m_settings;
    DocumentSettings m_documents;
    QString m_settingsPath;
    QString m_fileName;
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
    QString m_encodingChoice; // empty: detected
    QStringList m_helpSearchPaths;
    TextLineModel *m_input;
    RowListModel *m_output;
    bool m_running = false;
};

} // namespace brevaro

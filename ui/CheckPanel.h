#pragma once

#include "check/TestCheck.h"
#include "engine/Conversion.h"

#include <QGroupBox>

class QAction;
class QCheckBox;
class QLabel;
class QTableView;
class QToolButton;

namespace brevaro {

class ProblemListModel;

// The pane under the lists that lists the problems of the loaded file: those a check found, or
// the tests a run skipped or stopped at. A double-click on one asks for its line. It also holds
// the choice to skip faulty tests, kept in Settings.ini.
class CheckPanel : public QGroupBox
{
    Q_OBJECT

public:
    CheckPanel(const QString &settingsPath, QWidget *parent);

    bool skipFaulty() const;
    // The same choice as a menu command.
    QAction *skipFaultyAction() const { return m_skipAction; }

    // Shows the panel with what a check of file found.
    void showCheck(const CheckResult &result, const QString &file);
    // A run's problems, and the line of an end-of-file mark that left text unread (0 for none);
    // the panel opens by itself only when there are any.
    void showRun(const ConversionResult &result, const QString &file, qint64 endMarkLine = 0);
    // Empties the panel, for another file.
    void clear();

    QTableView *table() const { return m_table; }
    QLabel *summary() const { return m_summary; }
    QCheckBox *skipFaultyBox() const { return m_skipBox; }
    ProblemListModel *model() const { return m_model; }

Q_SIGNALS:
    // The line of the file (counted from 1) the user wants to see.
    void lineActivated(qint64 line);

private:
    void setSkipFaulty(bool skip);
    void reveal();

    QString m_settingsPath;
    ProblemListModel *m_model;
    QTableView *m_table;
    QLabel *m_summary;
    QCheckBox *m_skipBox;
    QAction *m_skipAction;
    QToolButton *m_closeButton;
};

} // namespace brevaro

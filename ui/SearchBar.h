#pragma once

#include "engine/ConversionSettings.h"
#include "search/RowSearch.h"
#include "ui/AsideWork.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QAbstractItemView;
class QToolButton;

namespace brevaro {

class MatchDelegate;
class MatchListModel;
class RowListModel;
class TextLineModel;

// The search bar under the lists: finds text in the lower list (or the upper one when it had
// the focus), counts and marks what it found, steps through it, and may show it alone. By
// question, the typed words become the key the run would make of them.
class SearchBar : public QFrame
{
    Q_OBJECT

public:
    enum class Mode
    {
        Text,
        Question
    };

    // settings: the conversion settings as they are now, for the question mode.
    SearchBar(QAbstractItemView *upper, TextLineModel *upperModel, QAbstractItemView *lower,
              RowListModel *lowerModel, std::function<ConversionSettings()> settings,
              QWidget *parent);
    ~SearchBar() override;

    QAction *findAction() const { return m_find; }
    QAction *nextAction() const { return m_next; }
    QAction *previousAction() const { return m_previous; }

    // Folds the lower list's new rows for searching: many on a thread of its own, so that the
    // rows are on view at once. Rows or lines being folded stay as they are until it is done: a
    // reset of their list waits for it.
    void foldLowerRows();
    // Waits for any folding; the window calls it before its lists go.
    void finishFolding();

    // Opens the bar over the list that has the focus (the lower one otherwise).
    void open();
    // Text typed into a list: the bar opens over it with that text, or, when open, moves there
    // and adds the text to its query.
    void typedInto(QAbstractItemView *list, const QString &text);
    void close();
    void findNext();
    void findPrevious();

    // For tests and the window.
    QLineEdit *edit() const { return m_edit; }
    QComboBox *modeBox() const { return m_mode; }
    QCheckBox *onlyMatchesBox() const { return m_onlyMatches; }
    QLabel *countLabel() const { return m_count; }
    QAbstractItemView *target() const;
    const std::vector<qsizetype> &matches() const { return m_matches; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search();
    void setTarget(QAbstractItemView *list);
    void go(qsizetype matchIndex);
    void applyFilter();
    void sourceReset(QAbstractItemView *list);
    // The list's folded copy; null while it is being made aside (the search is made again
    // once it is there).
    const RowSearch *searchOf(QAbstractItemView *list);
    // Starts folding the list's lines or rows: few at once, many on a thread of their own.
    void startFolding(QAbstractItemView *list);
    // A folding made aside is done.
    void folded(QAbstractItemView *list);
    QString soughtText(RowSearch::Field &field);

    QAbstractItemView *m_upper;
    QAbstractItemView *m_lower;
    TextLineModel *m_upperModel;
    RowListModel *m_lowerModel;
    std::function<ConversionSettings()> m_settings;
    MatchDelegate *m_upperDelegate;
    MatchDelegate *m_lowerDelegate;
    MatchListModel *m_filtered;

    QAction *m_find;
    QAction *m_next;
    QAction *m_previous;
    QLineEdit *m_edit;
    QComboBox *m_mode;
    QLabel *m_count;
    QCheckBox *m_onlyMatches;
    QToolButton *m_closeButton;

    QPointer<QAbstractItemView> m_target;
    // A list's folded copy, or the folding that makes it aside.
    struct Folded
    {
        std::shared_ptr<const RowSearch> search;
        AsideWork<std::shared_ptr<const RowSearch>> folding;
        // Waits for the folding and drops what it makes.
        void giveUp();
    };
    Folded &foldedOf(QAbstractItemView *list)
    {
        return list == m_upper ? m_upperFolded : m_lowerFolded;
    }
    Folded m_upperFolded, m_lowerFolded;
    // What the matches were found for, so that a longer query looks only among them.
    QString m_lastQuery;
    RowSearch::Field m_lastField = RowSearch::Field::Whole;
    std::vector<qsizetype> m_matches;
    qsizetype m_current = -1; // index into m_matches
};

} // namespace brevaro

/*
 * Finds text in one of two list views, marks and counts the matching rows, and steps through them.
 * A query passes through soughtText, which may turn it into a key, and search() then looks it up
 * in a folded copy of the target list. The result is kept in m_matches as ascending row numbers of
 * the full model, also while the list shows matches alone through m_filtered, so rows read from
 * the view are translated back first. Folded copies are made at once or aside, and are dropped
 * when their model is reset. setTarget must have chosen a list before a search can run.
 */
#include "ui/SearchBar.h"

#include "ui/ListModels.h"
#include "ui/MatchDelegate.h"
#include "ui/MatchListModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace brevaro {

namespace {

// Below these, folding takes a few milliseconds and is done at once.
constexpr qsizetype FoldAsideBytes = 4 * 1024 * 1024;
// The upper list is measured by the bytes of its text, the lower one by its rows. Reaching a limit
// is enough: 49999 rows are folded at once, 50000 aside.
constexpr qsizetype FoldAsideRows = 50000;

// A wait cursor while a list's folded copy is made.
class BusyCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs one restore. Doing this in the
    // constructor and destructor keeps the pair matched even when folding throws.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away one set by somebody else.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Gives the list a marking delegate that the list owns as its child. setItemDelegate does not
// delete the delegate it replaces, so the old one is removed here, but only when the list is its
// parent: one with another parent may still be in use elsewhere.
MatchDelegate *installDelegate(QAbstractItemView *list)
{
    QAbstractItemDelegate *old = list->itemDelegate();
    auto *delegate = new MatchDelegate(list);
    list->setItemDelegate(delegate);
    if (old && old->parent() == list)
        old->deleteLater();
    return delegate;
}

} // namespace

// The lists and models are kept as plain pointers and are not owned, so they must outlive their
// use here. The bar starts hidden and without a target; open() or typedInto() chooses one.
SearchBar::SearchBar(QAbstractItemView *upper, TextLineModel *upperModel, QAbstractItemView *lower,
                     RowListModel *lowerModel, std::function<ConversionSettings()> settings,
                     QWidget *parent)
    : QFrame(parent), m_upper(upper), m_lower(lower), m_upperModel(upperModel),
      m_lowerModel(lowerModel), m_settings(std::move(settings)),
      m_upperDelegate(installDelegate(upper)), m_lowerDelegate(installDelegate(lower)),
      m_filtered(new MatchListModel(this))
{
    setObjectName(QStringLiteral("searchBar"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);

    auto *caption = new QLabel(QStringLiteral("&Найти:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchEdit"));
    m_edit->setClearButtonEnabled(true);
    m_edit->setPlaceholderText(QStringLiteral("текст строки"));
    caption->setBuddy(m_edit);
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("searchMode"));
    m_mode->addItem(QStringLiteral("по тексту"));
    m_mode->addItem(QStringLiteral("по вопросу"));
    m_mode->setToolTip(QStringLiteral("«по вопросу»: слова вопроса, как он напечатан, "
                                      "превращаются в сокращение по текущим настройкам"));
    // The buttons take no focus, so after a click the keyboard stays where it was and Enter in the
    // edit goes on stepping.
    const auto button = [this](const char *name, Qt::ArrowType arrow, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    QToolButton *previous =
        button("searchPrevious", Qt::UpArrow, QStringLiteral("Предыдущее совпадение (Shift+F3)"));
    QToolButton *next =
        button("searchNext", Qt::DownArrow, QStringLiteral("Следующее совпадение (F3)"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("searchCount"));
    // Room for a long count is kept from the start, so that the bar's other parts do not shift as
    // the numbers grow.
    m_count->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000 из 0000000")));
    m_onlyMatches = new QCheckBox(QStringLiteral("только совпадения"), this);
    m_onlyMatches->setObjectName(QStringLiteral("searchOnlyMatches"));
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("searchClose"));
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(QStringLiteral("Закрыть поиск (Esc)"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);

    layout->addWidget(caption);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_mode);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_count);
    layout->addWidget(m_onlyMatches);
    layout->addWidget(m_closeButton);

    // The actions are created here and handed out by the accessors. A shortcut works only once its
    // action has been added to a widget, which the bar does not do itself.
    m_find = new QAction(QStringLiteral("&Найти…"), this);
    m_find->setObjectName(QStringLiteral("findItem"));
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_next = new QAction(QStringLiteral("Найти &далее"), this);
    m_next->setObjectName(QStringLiteral("findNextItem"));
    m_next->setShortcut(QKeySequence(Qt::Key_F3));
    m_previous = new QAction(QStringLiteral("Найти &ранее"), this);
    m_previous->setObjectName(QStringLiteral("findPreviousItem"));
    m_previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(m_find, &QAction::triggered, this, &SearchBar::open);
    connect(m_next, &QAction::triggered, this, &SearchBar::findNext);
    connect(m_previous, &QAction::triggered, this, &SearchBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &SearchBar::findNext);
    connect(previous, &QToolButton::clicked, this, &SearchBar::findPrevious);
    connect(m_closeButton, &QToolButton::clicked, this, &SearchBar::close);
    // textChanged also fires for setText and insert, so code that changes the query that way needs
    // no search() of its own. It stays silent when the text is the same.
    connect(m_edit, &QLineEdit::textChanged, this, &SearchBar::search);
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] {
        m_edit->setPlaceholderText(m_mode->currentIndex() == 1 ? QStringLiteral("слова вопроса")
                                                               : QStringLiteral("текст строки"));
        // With no last query the next search looks through all rows instead of narrowing what the
        // other mode found.
        m_lastQuery.clear();
        search();
    });
    // Changing the list's model loses its current row, so the current match is selected again
    // after the filter is applied.
    connect(m_onlyMatches, &QCheckBox::toggled, this, [this] {
        applyFilter();
        go(m_current);
    });
    for (QAbstractItemView *list : {m_upper, m_lower}) {
        QAbstractItemModel *model =
            list == m_upper ? static_cast<QAbstractItemModel *>(m_upperModel) : m_lowerModel;
        // The lines or rows being folded stay until the folding is done.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                [this, list] { foldedOf(list).giveUp(); });
        // The old copy describes rows that no longer exist, so it must be gone before search()
        // runs again. Any folding still under way was already waited for when the reset began.
        connect(model, &QAbstractItemModel::modelReset, this, [this, list] {
            foldedOf(list).search.reset();
            sourceReset(list);
        });
    }
    m_edit->installEventFilter(this);
    m_upper->installEventFilter(this);
    m_lower->installEventFilter(this);
    hide();
}

SearchBar::~SearchBar() = default;

// The folding reads the model's own lines or rows, so they may change only after take() has
// returned. The result is thrown away because it describes the old content.
void SearchBar::Folded::giveUp()
{
    if (folding.pending())
        (void)folding.take();
}

// Does nothing when a copy is there or being made, so repeated calls cost nothing.
void SearchBar::foldLowerRows()
{
    if (!m_lowerFolded.search && !m_lowerFolded.folding.pending())
        startFolding(m_lower);
}

// Unlike giveUp, this keeps what was made, since the rows are still the same. A failed folding
// leaves a null copy, and the next search starts a new one.
void SearchBar::finishFolding()
{
    for (Folded *folded : {&m_upperFolded, &m_lowerFolded}) {
        if (folded->folding.pending()) {
            const Expected<std::shared_ptr<const RowSearch>, QString> made = folded->folding.take();
            folded->search = made ? *made : nullptr;
        }
    }
}

// Chooses what to fold and where. The fold function holds a bare pointer into the model rather
// than a copy of its content, which is why a reset has to wait for a pending folding.
void SearchBar::startFolding(QAbstractItemView *list)
{
    const bool upper = list == m_upper;
    std::function<RowSearch()> fold;
    bool many = false;
    if (upper) {
        const TestText *text = &m_upperModel->text();
        fold = [text] { return RowSearch::ofLines(*text); };
        many = text->internal().size() >= FoldAsideBytes;
    } else {
        const RowList *rows = &m_lowerModel->rows();
        fold = [rows] { return RowSearch::ofRows(*rows); };
        many = rows->size() >= FoldAsideRows;
    }
    Folded &folded = foldedOf(list);
    // The copy is ready when this branch returns, so searchOf can hand it out in the same call.
    if (!many) {
        const BusyCursor busy;
        folded.search = std::make_shared<const RowSearch>(fold());
        return;
    }
    // The local variable folded hides the method of that name, hence this-> in the callback.
    folded.folding.start([fold] { return std::make_shared<const RowSearch>(fold()); },
                         [this, list] { this->folded(list); });
}

void SearchBar::folded(QAbstractItemView *list)
{
    Folded &folded = foldedOf(list);
    const Expected<std::shared_ptr<const RowSearch>, QString> made = folded.folding.take();
    // Null when there was no room for it.
    folded.search = made ? *made : nullptr;
    if (!folded.search) {
        if (m_target == list && isVisible())
            m_count->setText(QStringLiteral("недостаточно памяти для поиска"));
        return;
    }
    // The search that met the missing copy stopped at its waiting message, so it is made again
    // now. If the bar has moved to the other list meanwhile, the copy is just kept for later.
    if (m_target == list)
        search();
}

QAbstractItemView *SearchBar::target() const
{
    return m_target;
}

void SearchBar::open()
{
    // The focus is read before the edit takes it, since it decides which list is searched. It may
    // sit on a child of the list, hence the isAncestorOf test below.
    QWidget *focus = QApplication::focusWidget();
    // A visible bar keeps its target, so pressing the shortcut again does not move it to the other
    // list.
    if (!isVisible() || !m_target) {
        const bool upperFocused = focus && (focus == m_upper || m_upper->isAncestorOf(focus));
        setTarget(upperFocused ? m_upper : m_lower);
    }
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, typing replaces it.
    m_edit->selectAll();
    // The text has not changed, so textChanged will not start this search.
    search();
}

void SearchBar::typedInto(QAbstractItemView *list, const QString &text)
{
    // An open bar follows the list the user turns to, and its query goes on.
    const bool goOn = isVisible();
    // The target is set and the bar shown before the text changes, because the change runs
    // search() at once, and search() does nothing while the bar is hidden.
    setTarget(list);
    show();
    m_edit->setFocus(Qt::OtherFocusReason);
    // An open bar adds to its query at the cursor: with "мос" in it and the cursor at the end,
    // typing "к" gives "моск". A bar that was closed starts afresh with the typed text.
    if (goOn) {
        m_edit->insert(text);
    } else if (m_edit->text() != text) {
        m_edit->setText(text);
    } else {
        search(); // the same text, over a list opened afresh
    }
}

void SearchBar::close()
{
    QAbstractItemView *list = m_target;
    // Hiding comes first because applyFilter asks isVisible(): from here on it gives the list its
    // full model back. Unticking the box then also runs go(), so a match selected among the
    // filtered rows stays current in the full list.
    hide();
    m_onlyMatches->setChecked(false);
    applyFilter();
    m_upperDelegate->setQuery({});
    m_lowerDelegate->setQuery({});
    m_upper->viewport()->update();
    m_lower->viewport()->update();
    if (list)
        list->setFocus(Qt::OtherFocusReason);
}

void SearchBar::setTarget(QAbstractItemView *list)
{
    if (m_target == list)
        return;
    // The list left behind shows all its rows, unmarked.
    if (m_target) {
        // The filter model is shared by both lists, so the old list must let go of it before the
        // new one uses it.
        if (m_target->model() == m_filtered)
            m_target->setModel(m_filtered->source());
        (m_target == m_upper ? m_upperDelegate : m_lowerDelegate)->setQuery({});
        m_target->viewport()->update();
    }
    m_target = list;
    // The matches are row numbers of the old list. Kept, they would be stepped through or narrowed
    // in the wrong one.
    m_lastQuery.clear();
    m_matches.clear();
    m_current = -1;
    // Only the crib's rows have keys to look a question up in.
    m_mode->setEnabled(list == m_lower);
}

void SearchBar::sourceReset(QAbstractItemView *list)
{
    if (m_target != list)
        return;
    // The filter's row numbers belong to the old content, so the list goes back to its full model
    // until the next search.
    if (list->model() == m_filtered)
        list->setModel(m_filtered->source());
    m_lastQuery.clear();
    m_matches.clear();
    m_current = -1;
    // What was found is gone with the old rows: the count must not claim it meanwhile.
    m_count->clear();
    if (isVisible()) {
        // After the window has handed over the new rows' folded copy, if it has one.
        QMetaObject::invokeMethod(this, &SearchBar::search, Qt::QueuedConnection);
    }
}

// startFolding fills the same Folded that the reference names, so a short list gets its copy
// within this call. After a failed folding nothing is pending, and the next call tries again.
const RowSearch *SearchBar::searchOf(QAbstractItemView *list)
{
    const Folded &folded = foldedOf(list);
    if (!folded.search && !folded.folding.pending())
        startFolding(list);
    return folded.search.get();
}

// Returns the text to look for and sets the field to look in. A null result for a non-empty edit
// means that no key could be made, which search() tells apart from an empty query.
QString SearchBar::soughtText(RowSearch::Field &field)
{
    field = RowSearch::Field::Whole;
    const QString typed = m_edit->text();
    // Typed text is used as it stands, spaces included, for the upper list, in text mode and for
    // blank input. Otherwise the words become a key.
    if (m_target != m_lower || m_mode->currentIndex() != 1 || typed.trimmed().isEmpty())
        return typed;
    field = RowSearch::Field::Key;
    const Expected<QString> key = questionKey(typed, m_settings(), m_lowerModel->rows().encoding());
    if (!key)
        return QString(); // null: the settings give no key
    return *key;
}

void SearchBar::search()
{
    if (!isVisible() || !m_target)
        return;
    RowSearch::Field field;
    const QString query = soughtText(field);
    MatchDelegate *delegate = m_target == m_upper ? m_upperDelegate : m_lowerDelegate;
    // The edit is checked too, because an empty edit may also give a null string and is no error.
    // The key is asked for again to get the error text, which soughtText does not pass on.
    if (query.isNull() && !m_edit->text().isEmpty()) {
        const Expected<QString> key =
            questionKey(m_edit->text(), m_settings(), m_lowerModel->rows().encoding());
        m_matches.clear();
        m_lastQuery.clear();
        m_current = -1;
        delegate->setQuery({});
        // m_lastQuery is empty by now, so this lifts the filter and the list shows all its rows
        // beside the error.
        applyFilter();
        m_count->setText(key ? QString() : key.error());
        m_target->viewport()->update();
        return;
    }
    if (query.isEmpty()) {
        m_matches.clear();
        m_lastQuery.clear();
        m_current = -1;
        delegate->setQuery({});
        applyFilter();
        m_count->clear();
        m_edit->setStyleSheet({});
        m_target->viewport()->update();
        return;
    }
    const RowSearch *rows = searchOf(m_target);
    // A null copy here means that it is being made aside; folded() runs the search again when it
    // arrives.
    if (!rows) {
        m_count->setText(QStringLiteral("подготовка поиска…"));
        return;
    }
    // A longer query finds only among what the shorter one found.
    const bool narrow = !m_lastQuery.isEmpty() && field == m_lastField &&
                        query.startsWith(m_lastQuery, Qt::CaseSensitive);
    // If "мо" was found in rows 3, 8 and 20, "мос" is looked for in those three alone. Going back
    // to "м", or changing the field, searches all rows again.
    m_matches = rows->find(query, field, narrow ? &m_matches : nullptr);
    m_lastQuery = query;
    m_lastField = field;
    delegate->setQuery(query, field == RowSearch::Field::Key);
    m_edit->setToolTip(field == RowSearch::Field::Key ? QStringLiteral("Сокращение: %1").arg(query)
                                                      : QString());

    // The first match at or after the list's current row.
    qsizetype from = 0;
    // The current row is read before applyFilter, which may change the model and lose it. In a
    // filtered list the row is a position among the matches, so it is turned back into a source
    // row.
    const QModelIndex current = m_target->currentIndex();
    if (current.isValid())
        from =
            m_target->model() == m_filtered ? m_filtered->sourceRow(current.row()) : current.row();
    const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), from);
    // With matches 3, 8 and 20, a current row of 5 gives index 1, which is row 8. A current row of
    // 21 lies past the last match and wraps to index 0.
    m_current = m_matches.empty()       ? -1
                : at == m_matches.end() ? 0
                                        : qsizetype(at - m_matches.begin());
    // The filter goes before go(), which picks the row to select by the model the list then has.
    applyFilter();
    go(m_current);
    m_target->viewport()->update();
}

void SearchBar::applyFilter()
{
    if (!m_target)
        return;
    // A query that finds nothing still filters, and the list is then empty. A hidden bar or an
    // empty query never filters.
    const bool filter = isVisible() && m_onlyMatches->isChecked() && !m_lastQuery.isEmpty();
    QAbstractItemModel *source =
        m_target == m_upper ? static_cast<QAbstractItemModel *>(m_upperModel) : m_lowerModel;
    if (filter) {
        // The rows are set even when the filter is already in place, because the matches may have
        // changed since.
        m_filtered->setRows(source, m_matches);
        if (m_target->model() != m_filtered)
            m_target->setModel(m_filtered);
    } else if (m_target->model() == m_filtered) {
        m_target->setModel(source);
    }
}

void SearchBar::go(qsizetype matchIndex)
{
    const qsizetype total = qsizetype(m_matches.size());
    // The edit turns red for a query without matches and gets its plain look back otherwise, so
    // this runs before the early returns.
    m_edit->setStyleSheet(total == 0 && !m_lastQuery.isEmpty()
                              ? QStringLiteral("QLineEdit { background: #ffd6d6; }")
                              : QString());
    if (m_lastQuery.isEmpty()) {
        m_count->clear();
        return;
    }
    if (total == 0 || matchIndex < 0 || matchIndex >= total) {
        m_count->setText(QStringLiteral("не найдено"));
        return;
    }
    m_current = matchIndex;
    m_count->setText(QStringLiteral("%1 из %2").arg(matchIndex + 1).arg(total));
    // Match index 1 of rows 3, 8 and 20 is shown as "2 из 3". It is row 1 in the filtered list but
    // row 8 in the full one.
    const qsizetype row =
        m_target->model() == m_filtered ? matchIndex : m_matches[size_t(matchIndex)];
    const QModelIndex index = m_target->model()->index(int(row), 0);
    m_target->setCurrentIndex(index);
    m_target->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void SearchBar::findNext()
{
    // On a hidden bar the first press opens it and selects a match through search(), without
    // stepping further.
    if (!isVisible()) {
        open();
        return;
    }
    if (m_matches.empty())
        return;
    const QModelIndex current = m_target->currentIndex();
    qsizetype from = -1;
    if (current.isValid())
        from =
            m_target->model() == m_filtered ? m_filtered->sourceRow(current.row()) : current.row();
    // The step starts from the list's current row rather than from m_current, so it follows a row
    // the user has picked. With matches 3, 8 and 20, row 8 leads to 20, and row 20 wraps to 3.
    // Without a current row, -1 leads to the first match.
    const auto at = std::upper_bound(m_matches.begin(), m_matches.end(), from);
    go(at == m_matches.end() ? 0 : qsizetype(at - m_matches.begin()));
}

void SearchBar::findPrevious()
{
    if (!isVisible()) {
        open();
        return;
    }
    if (m_matches.empty())
        return;
    const QModelIndex current = m_target->currentIndex();
    // With no current row the start lies just past the last match, so that the last match is the
    // one found.
    qsizetype from = qsizetype(m_matches.back()) + 1;
    if (current.isValid())
        from =
            m_target->model() == m_filtered ? m_filtered->sourceRow(current.row()) : current.row();
    // lower_bound gives the first match not before the current row, and the one ahead of it is
    // wanted. With matches 3, 8 and 20, row 9 leads to 8, row 8 to 3, and row 3 wraps to 20.
    const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), from);
    go(at == m_matches.begin() ? qsizetype(m_matches.size()) - 1
                               : qsizetype(at - m_matches.begin()) - 1);
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Escape closes the bar rather than reaching the window's commands.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                // Accepting the override makes Qt send the key on as an ordinary KeyPress, and the
                // branch below closes the bar then.
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                close();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (key->modifiers() & Qt::ShiftModifier)
                    findPrevious();
                else
                    findNext();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusIn && isVisible() &&
               (watched == m_upper || watched == m_lower) && watched != m_target) {
        // The bar follows the list the user turns to.
        setTarget(static_cast<QAbstractItemView *>(watched));
        // Moving to another list leaves the query text as it was, so the search has to be started
        // here. The focus event itself is passed on, and the list still handles it.
        search();
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace brevaro

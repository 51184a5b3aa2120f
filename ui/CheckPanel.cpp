/*
 * Builds and fills a panel with a summary, a table of problems and the choice to skip faulty
 * tests. The result of a check or a conversion becomes a list of problems that replaces the one in
 * the model; then the summary is set and the panel is brought into view if need be. Activating a
 * row sends its line out as a signal. The choice lives in a check box, a menu action and the
 * settings file, and one method keeps the three in step.
 */
#include "ui/CheckPanel.h"

#include "ui/CheckSettings.h"
#include "ui/MessageBoxes.h"
#include "ui/ProblemListModel.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace brevaro {

CheckPanel::CheckPanel(const QString &settingsPath, QWidget *parent)
    : QGroupBox(QStringLiteral("Проверка"), parent), m_settingsPath(settingsPath),
      m_model(new ProblemListModel(this))
{
    setObjectName(QStringLiteral("checkPanel"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("checkSummary"));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long file name wraps instead of pushing the box out of sight.
    m_summary->setWordWrap(true);
    // Ignoring the width hint keeps a long summary from widening the panel; its stretch in the
    // layout gives it the space that the box and the button leave.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_skipBox = new QCheckBox(QStringLiteral("Пропускать ошибочные тесты"), this);
    m_skipBox->setObjectName(QStringLiteral("skipFaulty"));
    m_skipBox->setToolTip(QStringLiteral("Преобразовывать остальные тесты и перечислять "
                                         "ошибочные здесь, а не останавливаться на первом"));
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("checkClose"));
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(QStringLiteral("Скрыть панель проверки"));
    top->addWidget(m_summary, 1);
    top->addWidget(m_skipBox);
    top->addWidget(m_closeButton);
    layout->addLayout(top);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("checkTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView *header = m_table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics fm = m_table->fontMetrics();
    // Widths come from sample texts in the table's own font, so an eight-digit test number and a
    // nine-digit line number fit; the last column takes the rest.
    m_table->setColumnWidth(ProblemListModel::KindColumn,
                            fm.horizontalAdvance(QStringLiteral("предупреждение")) + 40);
    m_table->setColumnWidth(ProblemListModel::TestColumn,
                            fm.horizontalAdvance(QStringLiteral("10000000")) + 12);
    m_table->setColumnWidth(ProblemListModel::LineColumn,
                            fm.horizontalAdvance(QStringLiteral("100000000")) + 12);
    layout->addWidget(m_table, 1);

    m_skipAction = new QAction(QStringLiteral("Пропускать ош&ибочные тесты"), this);
    m_skipAction->setObjectName(QStringLiteral("skipFaultyItem"));
    m_skipAction->setCheckable(true);
    // The saved choice is put in before the signals are connected, so building the panel neither
    // runs setSkipFaulty nor writes the file.
    const bool skip = loadSkipFaulty(m_settingsPath);
    m_skipBox->setChecked(skip);
    m_skipAction->setChecked(skip);
    connect(m_skipBox, &QCheckBox::toggled, this, &CheckPanel::setSkipFaulty);
    connect(m_skipAction, &QAction::toggled, this, &CheckPanel::setSkipFaulty);
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::hide);
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex &index) {
        const qint64 line = m_model->problem(index.row()).line;
        if (line > 0)
            Q_EMIT lineActivated(line);
    });
    hide();
}

bool CheckPanel::skipFaulty() const
{
    return m_skipBox->isChecked();
}

// Called by the toggled signal of either control. When the user ticks the box, setting the action
// here emits its signal and calls this method again; the nested call finds both alike and saves,
// and the outer one then reads the new value back and returns.
void CheckPanel::setSkipFaulty(bool skip)
{
    // The box and the menu command follow each other; the file is written once.
    if (m_skipBox->isChecked() != skip)
        m_skipBox->setChecked(skip);
    if (m_skipAction->isChecked() != skip)
        m_skipAction->setChecked(skip);
    if (loadSkipFaulty(m_settingsPath) == skip)
        return;
    const SaveResult saved = saveSkipFaulty(skip, m_settingsPath);
    if (!saved)
        MessageBoxes::warning(window(), saved.error());
}

void CheckPanel::showCheck(const CheckResult &result, const QString &file)
{
    m_model->setProblems(result.problems);
    m_summary->setText(QStringLiteral("Проверка файла «%1»: %2%3")
                           .arg(QFileInfo(file).fileName(), checkSummary(result),
                                result.cancelled ? QStringLiteral(" (прервана)") : QString()));
    m_summary->setToolTip(QDir::toNativeSeparators(file));
    reveal();
}

void CheckPanel::clear()
{
    m_model->setProblems({});
    m_summary->clear();
    m_summary->setToolTip({});
}

void CheckPanel::showRun(const ConversionResult &result, const QString &file, qint64 endMarkLine)
{
    std::vector<TestProblem> problems;
    // The 0 stands in the place of the test number, as the mark belongs to no single test.
    if (endMarkLine > 0)
        problems.push_back({TestProblem::Kind::Warning, 0, endMarkLine, endMarkNote(endMarkLine)});
    for (const SkippedTest &t : result.skipped)
        problems.push_back({TestProblem::Kind::Error, t.test, t.line,
                            stopReasonText(t.reason) + QStringLiteral("; тест пропущен")});
    if (result.status == ConversionResult::Status::Stopped)
        problems.push_back(
            {TestProblem::Kind::Error, result.stoppedAtTest, result.stoppedAtLine,
             stopReasonText(result.reason) + QStringLiteral("; преобразование остановлено")});
    // Noted before the list is moved into the model, since the vector's contents cannot be relied
    // on afterwards.
    const bool any = !problems.empty();
    const qsizetype count = qsizetype(problems.size());
    m_model->setProblems(std::move(problems));
    const QString name = QFileInfo(file).fileName();
    // The first case that fits words the summary: skipped tests win over a stop, and the unread
    // part is named only when the end mark is the sole problem.
    if (!result.skipped.empty())
        m_summary->setText(QStringLiteral("Преобразование файла «%1»: пропущено ошибочных "
                                          "тестов: %2")
                               .arg(name)
                               .arg(count));
    else if (result.status == ConversionResult::Status::Stopped)
        m_summary->setText(QStringLiteral("Преобразование файла «%1» остановлено на ошибочном "
                                          "тесте")
                               .arg(name));
    else if (any)
        m_summary->setText(
            QStringLiteral("Преобразование файла «%1»: часть файла не прочитана").arg(name));
    else
        m_summary->setText(
            QStringLiteral("Преобразование файла «%1»: ошибочных тестов нет").arg(name));
    m_summary->setToolTip(QDir::toNativeSeparators(file));
    if (any)
        reveal();
}

void CheckPanel::reveal()
{
    show();
    // In a splitter the pane may have been left with no height: it takes a third.
    auto *splitter = qobject_cast<QSplitter *>(parentWidget());
    if (!splitter)
        return;
    const int at = splitter->indexOf(this);
    QList<int> sizes = splitter->sizes();
    // A pane at least as high as its minimum hint keeps the size it has, so a height chosen by the
    // user is not overridden.
    if (at < 0 || sizes.value(at) >= minimumSizeHint().height())
        return;
    int total = 0;
    for (int size : sizes)
        total += size;
    // The other panes give up room in proportion to their sizes. With sizes 600 and 0 and a
    // minimum hint below 200, wanted is 200 and the first pane becomes 600 * 400 / 600 = 400. The
    // product is taken in 64 bits so that it does not overflow int.
    const int wanted = std::max(total / 3, minimumSizeHint().height());
    int others = total - sizes.value(at);
    for (int i = 0; i < sizes.size(); ++i) {
        if (i != at && others > 0)
            sizes[i] = int(qint64(sizes[i]) * (total - wanted) / others);
    }
    sizes[at] = wanted;
    splitter->setSizes(sizes);
}

} // namespace brevaro

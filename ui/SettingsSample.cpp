/*
 * Shows how the first tests would come out under given conversion settings, using either a loaded
 * text or a built-in example. setText chooses the text and showFor converts and displays it, so a
 * new text appears only after the next showFor. A stacked view holds two pages, the rows with
 * their notes and a problem message, and the page on view decides what rows(), notes() and
 * problem() report.
 */
#include "ui/SettingsSample.h"

#include "engine/SampleRows.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brevaro {

namespace {

// Both templates have something to show here: the first answer line is the right one in every
// test, and the last three tests mark their right answers with the start sign.
const char ExampleTests[] = "1. Как называется столица Франции\n"
                            "а) Париж\n"
                            "б) Рим\n"
                            "в) Мадрид\n"
                            "\n"
                            "2. Самая большая планета Солнечной системы\n"
                            "а) Юпитер газовый гигант с бурями и кольцами\n"
                            "б) Марс\n"
                            "\n"
                            "3. Какой газ преобладает в атмосфере Земли\n"
                            "+а) азот\n"
                            "б) кислород\n"
                            "в) углекислый газ\n"
                            "\n"
                            "4. Какие из чисел простые\n"
                            "+а) два\n"
                            "б) четыре\n"
                            "+в) семь\n"
                            "\n"
                            "5. В каком году человек впервые полетел в космос\n"
                            "+а) 1961\n"
                            "б) 1957\n";

// If the example cannot be read, an empty text takes its place, so the caller need not handle an
// error.
TestText exampleText()
{
    auto example = TestText::fromBytes(QByteArray(ExampleTests), QStringLiteral("UTF-8"),
                                       QStringLiteral("пример"));
    return example.hasValue() ? *example : TestText();
}

} // namespace

SettingsSample::SettingsSample(QWidget *parent)
    : QGroupBox(parent), m_view(new QStackedWidget(this)), m_rowsPage(new QWidget(m_view)),
      m_list(new QListWidget(m_rowsPage)), m_notes(new QLabel(m_rowsPage)),
      m_problem(new QLabel(m_view)), m_text(exampleText())
{
    setObjectName(QStringLiteral("sample"));
    setTitle(QStringLiteral("Образец: встроенный пример"));
    m_list->setObjectName(QStringLiteral("sampleRows"));
    // The rows are there to be read: they cannot be selected and take no focus.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_problem->setObjectName(QStringLiteral("sampleProblem"));
    m_problem->setWordWrap(true);
    m_problem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_problem->setMargin(4);
    m_problem->setFrameShape(QFrame::StyledPanel);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problem->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    // Notes wrap under the rows, which then scroll in less room: a note is read whole.
    m_notes->setObjectName(QStringLiteral("sampleNotes"));
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setForegroundRole(QPalette::PlaceholderText);
    QFont italic = m_notes->font();
    italic.setItalic(true);
    m_notes->setFont(italic);
    // Hidden until there is a note, so that an empty label takes no room from the rows.
    m_notes->hide();
    auto *page = new QVBoxLayout(m_rowsPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(2);
    page->addWidget(m_list, 1);
    page->addWidget(m_notes);
    // The page added first becomes the current one, so the sample starts on the empty rows page
    // rather than on a problem.
    m_view->addWidget(m_rowsPage);
    m_view->addWidget(m_problem);

    // Small and fixed: a few rows, and room for the scroll bar a long row brings.
    m_list->addItem(QStringLiteral("Ж"));
    // An empty list has no row to measure, so a sample item is added for the measurement and
    // removed again.
    const int rowHeight = m_list->sizeHintForRow(0);
    m_list->clear();
    // The height covers the rows, the frame above and below, and a horizontal scroll bar. For
    // example, three rows of 18 pixels, a frame of 1 and a bar of 14 would make 54 + 2 + 14 = 70.
    // Being fixed, it does not jump when the page or the notes change.
    m_view->setFixedHeight(VisibleRows * rowHeight + 2 * m_list->frameWidth() +
                           m_list->horizontalScrollBar()->sizeHint().height());
    // With a note under them, the rows scroll in what is left.
    m_list->setMinimumHeight(rowHeight + 2 * m_list->frameWidth());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->addWidget(m_view);
}

// Takes the loaded text, or goes back to the built-in example when given none. The title changes
// at once, the rows only with the next showFor.
void SettingsSample::setText(std::optional<TestText> text)
{
    m_loaded = text.has_value();
    m_text = m_loaded ? std::move(*text) : exampleText();
    setTitle(m_loaded ? QStringLiteral("Образец: первые тесты загруженного файла")
                      : QStringLiteral("Образец: встроенный пример"));
}

void SettingsSample::showFor(const ConversionSettings &settings, const QString &note)
{
    const SampleRows sample = sampleRows(m_text, settings, Tests);
    QStringList notes;
    // A cut test is named by its number, and zero means that none was cut. The limit is shown in
    // whole kilobytes, as the division drops any remainder.
    if (sample.cutTest > 0)
        notes.append(QStringLiteral("Тест № %1 длиннее %2 КБ: образец показывает только его "
                                    "начало.")
                         .arg(sample.cutTest)
                         .arg(SampleBytes / 1024));
    if (!note.isEmpty())
        notes.append(note);
    // Cleared before the cases part, so rows made for earlier settings do not linger behind a
    // problem message.
    m_list->clear();
    if (!sample.problem.isEmpty()) {
        // The notes follow the problem on lines of their own, because the label for notes is on
        // the page that is not shown now.
        m_problem->setText((QStringList{sample.problem} + notes).join(QLatin1Char('\n')));
        m_view->setCurrentWidget(m_problem);
        return;
    }
    // No problem and no rows means that the text holds no tests. The notes are left out of this
    // message.
    if (sample.rows.isEmpty()) {
        m_problem->setText(QStringLiteral("В загруженном файле нет тестов."));
        m_view->setCurrentWidget(m_problem);
        return;
    }
    for (const QString &row : sample.rows) {
        // Creating the item with the list as parent appends it and makes the list its owner;
        // clear() deletes it later. The tooltip gives the whole row when it is wider than the
        // list.
        auto *item = new QListWidgetItem(row, m_list);
        item->setToolTip(row);
    }
    m_notes->setText(notes.join(QLatin1Char('\n')));
    m_notes->setVisible(!notes.isEmpty());
    m_view->setCurrentWidget(m_rowsPage);
}

QStringList SettingsSample::rows() const
{
    QStringList shown;
    // While a problem is on view the answer is an empty list, the same as when there are no rows;
    // showsProblem() tells the two apart.
    if (m_view->currentWidget() != m_rowsPage)
        return shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->text());
    return shown;
}

QString SettingsSample::notes() const
{
    // The label keeps its text from an earlier showFor while a problem is on view, so the page is
    // checked before the text is given out.
    return m_view->currentWidget() == m_rowsPage ? m_notes->text() : QString();
}

QString SettingsSample::problem() const
{
    // The problem label likewise keeps an old message after the rows are back, and must not report
    // it then.
    return showsProblem() ? m_problem->text() : QString();
}

bool SettingsSample::showsProblem() const
{
    return m_view->currentWidget() == m_problem;
}

} // namespace brevaro

/*
 * Shows the print settings beside a preview of the pages they give, and prints those pages or
 * writes them as a PDF. A changed control only starts a timer; when it fires, startLayout reads
 * the controls, make measures and lays out the rows, and showLayout puts the result on screen.
 * Long lists go through m_worker instead, one layout at a time, with m_again remembering that
 * values changed meanwhile. Both output paths call finishLayout before they use m_layout. While a
 * PDF is written, m_saving and m_cancelSave turn closing the dialog into stopping the writer.
 */
#include "ui/PrintDialog.h"

#include "engine/RowList.h"
#include "print/PageLayout.h"
#include "print/PdfWriter.h"
#include "print/PrintFont.h"
#include "print/PrinterOutput.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"
#include "ui/PagePreview.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <thread>

namespace brevaro {

QString suggestedFileName(const QString &sourceFile, const QString &suffix)
{
    if (sourceFile.isEmpty())
        return {};
    const QFileInfo info(sourceFile);
    // Only the last suffix is dropped: /t/math.v2.txt with pdf gives /t/math.v2-шпаргалка.pdf.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-шпаргалка.") + suffix);
}

// The controls are built first, since showSettings writes into them and startLayout reads its
// settings back from them. The default family is resolved before either, so that settings() can
// tell a chosen font from the default one.
PrintDialog::PrintDialog(const RowList &rows, const QString &sourceFile,
                         const PrintSettings &settings, Purpose purpose, QWidget *parent)
    : QDialog(parent), m_rows(rows), m_sourceFile(sourceFile),
      m_defaultFamily(resolveFontFamily(QString()).family)
{
    setObjectName(QStringLiteral("PrintDialog"));
    setWindowTitle(purpose == Purpose::Print ? QStringLiteral("Печать")
                                             : QStringLiteral("Сохранить как PDF"));
    createControls(purpose);
    showSettings(settings);
    // The font is resolved a second time here for its notice, which showSettings does not use.
    const ResolvedFont resolved = resolveFontFamily(settings.fontFamily);
    if (!resolved.notice.isEmpty()) {
        noticeLabel->setText(resolved.notice.left(1).toUpper() + resolved.notice.mid(1) + u'.');
        noticeLabel->show();
    }

    // With a zero interval the timer fires once control is back in the event loop, so several
    // changes made in one go, such as paper and orientation in printClick, lead to one layout.
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(0);
    connect(&m_relayout, &QTimer::timeout, this, &PrintDialog::startLayout);
    // The first layout before the dialog is shown, unless the list is large.
    if (m_rows.size() <= SyncRows)
        startLayout();
    else
        scheduleLayout();
}

PrintDialog::~PrintDialog() = default;

// Builds the widgets, arranges them and connects them. It must run before anything touches the
// public control pointers, which have no value until then.
void PrintDialog::createControls(Purpose purpose)
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    paper = new QComboBox(this);
    paper->setObjectName(QStringLiteral("paper"));
    // The items keep the order of paperNames(), which showSettings and printClick rely on when
    // they select a paper by its index there.
    paper->addItems(paperNames());
    form->addRow(QStringLiteral("&Бумага:"), paper);

    orientation = new QComboBox(this);
    orientation->setObjectName(QStringLiteral("orientation"));
    orientation->addItems({QStringLiteral("Книжная"), QStringLiteral("Альбомная")});
    form->addRow(QStringLiteral("&Ориентация:"), orientation);

    margins = new QDoubleSpinBox(this);
    margins->setObjectName(QStringLiteral("margins"));
    margins->setRange(PrintSettings::MinMarginMm, PrintSettings::MaxMarginMm);
    margins->setDecimals(1);
    margins->setSingleStep(1);
    margins->setSuffix(QStringLiteral(" мм"));
    form->addRow(QStringLiteral("Пол&я:"), margins);

    columns = new QSpinBox(this);
    columns->setObjectName(QStringLiteral("columns"));
    columns->setRange(PrintSettings::MinColumns, PrintSettings::MaxColumns);
    form->addRow(QStringLiteral("&Колонки:"), columns);

    columnRules = new QCheckBox(QStringLiteral("&Линии между колонками"), this);
    columnRules->setObjectName(QStringLiteral("columnRules"));
    form->addRow(columnRules);

    font = new QFontComboBox(this);
    font->setObjectName(QStringLiteral("font"));
    font->setFontFilters(QFontComboBox::ScalableFonts);
    font->setMinimumContentsLength(12);
    form->addRow(QStringLiteral("&Шрифт:"), font);

    fontSize = new QDoubleSpinBox(this);
    fontSize->setObjectName(QStringLiteral("fontSize"));
    // The settings count half points while the box shows points, so 21 half points appear as 10,5.
    fontSize->setRange(PrintSettings::MinHalfPoints / 2.0, PrintSettings::MaxHalfPoints / 2.0);
    fontSize->setDecimals(1);
    fontSize->setSingleStep(0.5);
    fontSize->setSuffix(QStringLiteral(" пт"));
    form->addRow(QStringLiteral("&Размер:"), fontSize);

    fit = new QCheckBox(QStringLiteral("&Уместить на"), this);
    fit->setObjectName(QStringLiteral("fit"));
    fitPages = new QSpinBox(this);
    fitPages->setObjectName(QStringLiteral("fitPages"));
    fitPages->setRange(1, PrintSettings::MaxFitPages);
    fitPages->setSuffix(QStringLiteral(" стр."));
    auto *fitRow = new QHBoxLayout;
    fitRow->addWidget(fit);
    fitRow->addWidget(fitPages, 1);
    form->addRow(fitRow);

    lineSpacing = new QDoubleSpinBox(this);
    lineSpacing->setObjectName(QStringLiteral("lineSpacing"));
    lineSpacing->setRange(PrintSettings::MinLineSpacing, PrintSettings::MaxLineSpacing);
    lineSpacing->setDecimals(2);
    lineSpacing->setSingleStep(0.05);
    form->addRow(QStringLiteral("&Интервал:"), lineSpacing);

    zebra = new QCheckBox(QStringLiteral("&Чередовать фон строк"), this);
    zebra->setObjectName(QStringLiteral("zebra"));
    form->addRow(zebra);
    header = new QCheckBox(QStringLiteral("&Заголовок: файл и номер страницы"), this);
    header->setObjectName(QStringLiteral("header"));
    form->addRow(header);

    zoom = new QComboBox(this);
    zoom->setObjectName(QStringLiteral("zoom"));
    zoom->addItems({QStringLiteral("Страница целиком"), QStringLiteral("По ширине"),
                    QStringLiteral("150 % ширины"), QStringLiteral("200 % ширины"),
                    QStringLiteral("300 % ширины")});
    form->addRow(QStringLiteral("&Масштаб:"), zoom);

    pagesLabel = new QLabel(this);
    pagesLabel->setObjectName(QStringLiteral("pagesLabel"));
    pagesLabel->setWordWrap(true);
    noticeLabel = new QLabel(this);
    noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();

    auto *side = new QVBoxLayout;
    side->addLayout(form);
    side->addSpacing(8);
    side->addWidget(pagesLabel);
    side->addWidget(noticeLabel);
    side->addStretch(1);

    preview = new PagePreview(this);

    auto *buttons = new QDialogButtonBox(this);
    // Buttons with the action role make the box emit neither accepted nor rejected, so the dialog
    // stays open until the click handlers decide.
    printButton = buttons->addButton(QStringLiteral("&Печать…"), QDialogButtonBox::ActionRole);
    printButton->setObjectName(QStringLiteral("printButton"));
    pdfButton = buttons->addButton(QStringLiteral("Сохранить &PDF…"), QDialogButtonBox::ActionRole);
    pdfButton->setObjectName(QStringLiteral("pdfButton"));
    // Beside the box, which would show it again when it lays its buttons out.
    stopButton = new QPushButton(QStringLiteral("Стоп"), this);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    // A push button in a dialog is otherwise auto-default, and Enter could press it in place of
    // the default button.
    stopButton->setAutoDefault(false);
    stopButton->hide();
    // The click only raises the flag. The writer is given its address in savePdfAside, which puts
    // the controls back once the writer has returned.
    connect(stopButton, &QPushButton::clicked, this, [this] { m_cancelSave = true; });
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(QStringLiteral("Закрыть"));
    (purpose == Purpose::Print ? printButton : pdfButton)->setDefault(true);
    connect(printButton, &QPushButton::clicked, this, &PrintDialog::printClick);
    connect(pdfButton, &QPushButton::clicked, this, &PrintDialog::pdfClick);
    // The Close button arrives here as rejected. The call is virtual, so it reaches the override
    // that stops a running save first.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addLayout(side, 0);
    top->addWidget(preview, 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(stopButton);
    bottom->addWidget(buttons, 1);
    outer->addLayout(bottom);
    resize(920, 640);

    // The decimal comma, as the window's messages and the help write numbers.
    for (QDoubleSpinBox *number : {margins, fontSize, lineSpacing})
        number->setLocale(QLocale(QLocale::Russian, QLocale::Russia));

    // Shared by the controls that need nothing but a new layout; it takes no arguments, so it fits
    // signals of different types.
    const auto changed = [this] { scheduleLayout(); };
    connect(paper, &QComboBox::currentIndexChanged, this, changed);
    connect(orientation, &QComboBox::currentIndexChanged, this, changed);
    connect(margins, &QDoubleSpinBox::valueChanged, this, changed);
    connect(columns, &QSpinBox::valueChanged, this, changed);
    connect(columnRules, &QCheckBox::toggled, this, changed);
    connect(font, &QFontComboBox::currentFontChanged, this, changed);
    connect(fontSize, &QDoubleSpinBox::valueChanged, this, changed);
    // When fitting to a number of pages, the layout finds the font size itself, so just one of the
    // two boxes can be edited at a time.
    connect(fit, &QCheckBox::toggled, this, [this] {
        fitPages->setEnabled(fit->isChecked());
        fontSize->setEnabled(!fit->isChecked());
        scheduleLayout();
    });
    connect(fitPages, &QSpinBox::valueChanged, this, changed);
    connect(lineSpacing, &QDoubleSpinBox::valueChanged, this, changed);
    connect(zebra, &QCheckBox::toggled, this, changed);
    connect(header, &QCheckBox::toggled, this, changed);
    // The items are in the order of the zooms.
    connect(zoom, &QComboBox::currentIndexChanged, this,
            [this](int index) { preview->setZoom(PagePreview::Zoom(std::max(index, 0))); });
    // Sizes between the half points are taken to the nearest one.
    connect(fontSize, &QDoubleSpinBox::editingFinished, this,
            [this] { fontSize->setValue(std::round(fontSize->value() * 2) / 2); });
}

// Values that make no sense are passed over: an empty size leaves the designed one, and an index
// outside the list leaves the current zoom.
void PrintDialog::setKeptLook(QSize size, int zoomIndex)
{
    if (size.isValid() && !size.isEmpty())
        resize(size);
    if (zoomIndex >= 0 && zoomIndex < zoom->count())
        zoom->setCurrentIndex(zoomIndex);
}

void PrintDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come more than once. Placing the window on the first one alone keeps the
    // position and size the user gives it later.
    if (std::exchange(m_placed, true))
        return;
    // Within the screen's available area, like the other windows: at 200 % on a small screen
    // the design size would put the buttons off it.
    fitIntoScreen(this, minimumSizeHint(), parentWidget());
}

// Setting the values fires the same signals as a user's change, but these only restart the timer,
// so filling the whole form does not lay the pages out once per control.
void PrintDialog::showSettings(const PrintSettings &s)
{
    paper->setCurrentIndex(int(paperNames().indexOf(paperName(s.paper))));
    orientation->setCurrentIndex(s.landscape ? 1 : 0);
    margins->setValue(s.marginMm);
    columns->setValue(s.columns);
    columnRules->setChecked(s.columnRules);
    // A family that is not installed is replaced by the one resolved for it, so the box names the
    // font the pages really use.
    font->setCurrentFont(QFont(resolveFontFamily(s.fontFamily).family));
    fontSize->setValue(s.halfPoints / 2.0);
    fit->setChecked(s.fitPages > 0);
    // Zero pages means no fitting, which the box cannot show because its range starts at 1.
    fitPages->setValue(s.fitPages > 0 ? s.fitPages : 1);
    // Set by hand as well, because toggled is not emitted when the check box already has the
    // wanted state, as with a new, unchecked box and no fitting.
    fitPages->setEnabled(s.fitPages > 0);
    fontSize->setEnabled(s.fitPages == 0);
    lineSpacing->setValue(s.lineSpacing);
    zebra->setChecked(s.zebra);
    header->setChecked(s.header);
}

QString PrintDialog::family() const
{
    return font->currentFont().family();
}

// The reverse of showSettings. It reads widgets, so it belongs to the window's thread; startLayout
// calls it before handing work to another one.
PrintSettings PrintDialog::settings() const
{
    PrintSettings s;
    s.paper = paperFromName(paper->currentText()).value_or(PrintSettings::Paper::A4);
    s.landscape = orientation->currentIndex() == 1;
    s.marginMm = margins->value();
    s.columns = columns->value();
    s.columnRules = columnRules->isChecked();
    // The default family is kept as no choice, so that it follows what is installed.
    s.fontFamily = family() == m_defaultFamily ? QString() : family();
    // Rounds to the nearest half point even if the box has not been left yet: 10,3 typed gives
    // 20.6 and so 21 half points, that is 10,5.
    s.halfPoints = int(std::lround(fontSize->value() * 2));
    s.fitPages = fit->isChecked() ? fitPages->value() : 0;
    s.lineSpacing = lineSpacing->value();
    s.zebra = zebra->isChecked();
    s.header = header->isChecked();
    s.clamp();
    return s;
}

int PrintDialog::pageCount() const
{
    // There is no layout yet while the first one of a large list is being made.
    return m_layout ? m_layout->pageCount() : 0;
}

QString PrintDialog::title() const
{
    return QFileInfo(m_sourceFile).fileName();
}

void PrintDialog::scheduleLayout()
{
    // Starting a running timer begins it anew, so repeated calls still end in one timeout.
    m_relayout.start();
}

// Static, with everything passed in, so that it can run on the worker's thread without touching
// the dialog or its widgets.
PrintDialog::Made PrintDialog::make(const RowList &rows,
                                    std::shared_ptr<const MeasuredRows> measured,
                                    const PrintSettings &settings, const QString &family)
{
    // The measurements depend on the rows and the family alone. A change of margins, columns or
    // size therefore reuses them and repeats only the layout; a change of font measures again.
    if (!measured || measured->family() != family)
        measured = MeasuredRows::measure(rows, family);
    auto layout = std::make_shared<const PageLayout>(layoutRows(rows, measured, settings));
    return {std::move(measured), std::move(layout)};
}

void PrintDialog::startLayout()
{
    // One layout runs at a time. However many changes come meanwhile, the flag asks for a single
    // further run, which reads the values current at that moment.
    if (m_worker.pending()) {
        m_again = true;
        return;
    }
    const PrintSettings s = settings();
    if (m_rows.size() <= SyncRows) {
        showLayout(make(m_rows, m_measured, s, family()));
        return;
    }
    pagesLabel->setText(QStringLiteral("Страницы раскладываются…"));
    // The settings, the family and the pointer to the measurements are copied, so later changes in
    // the dialog do not reach the running work. The rows are taken by reference, which is why they
    // must stay unchanged and alive.
    m_worker.start([&rows = m_rows, measured = m_measured, s,
                    f = family()] { return make(rows, measured, s, f); },
                   [this] { workerFinished(); });
}

// Called by the worker when it is done and also directly by finishLayout. Whichever comes second
// finds nothing pending and returns.
void PrintDialog::workerFinished()
{
    if (!m_worker.pending())
        return;
    Expected<Made, QString> made = m_worker.take();
    if (made)
        showLayout(std::move(*made));
    else
        pagesLabel->setText(QStringLiteral("Страницы не разложены: %1").arg(made.error()));
    // The flag is cleared before the new start, which may set it again. This happens after a
    // failed layout too, since the newer values may succeed.
    if (std::exchange(m_again, false))
        startLayout();
}

void PrintDialog::showLayout(Made made)
{
    m_measured = std::move(made.measured);
    m_layout = std::move(made.layout);
    // The layout's own settings are used, not the controls, which may have changed while it was
    // being made.
    const PrintSettings s = m_layout->settings();
    QString text = QStringLiteral("Страниц: %1").arg(m_layout->pageCount());
    if (s.fitPages > 0) {
        // The size found is shown where the size is set.
        const QSignalBlocker blocker(fontSize);
        // The blocked signal matters: valueChanged would otherwise schedule a new layout because
        // of a number that the last layout produced. A found size of 17 half points is shown as
        // 8,5.
        fontSize->setValue(m_layout->halfPoints() / 2.0);
        // Fitting can fail: if 2 pages were asked for and 3 came out, the label says so and names
        // the size reached.
        if (m_layout->pageCount() > s.fitPages)
            text += QStringLiteral(" — на %1 стр. не умещается даже шрифтом %2 пт")
                        .arg(s.fitPages)
                        .arg(halfPointsShown(m_layout->halfPoints()));
    }
    if (const QString note = brokenWordsNote(*m_layout); !note.isEmpty())
        text += QStringLiteral(" — ") + note;
    pagesLabel->setText(text);
    preview->setPageLayout(m_layout, title());
    Q_EMIT layoutShown();
}

// A finished or running layout is taken first, because startLayout would only set m_again while
// one is pending. An active timer means the latest values have not been laid out, so it is stopped
// and its work begun at once. The last call collects that result; for a short list, already laid
// out directly, it does nothing.
void PrintDialog::finishLayout()
{
    workerFinished();
    if (m_relayout.isActive()) {
        m_relayout.stop();
        startLayout();
    }
    workerFinished();
}

void PrintDialog::pdfClick()
{
    finishLayout();
    const QString path =
        FileDialogs::saveFileName(this, QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"),
                                  suggestedFileName(m_sourceFile, QStringLiteral("pdf")));
    if (path.isEmpty() || FileDialogs::refusedOverInput(this, path, {m_sourceFile}))
        return;
    const SaveResult saved = savePdfAside(path);
    // A stopped save comes back as an error with this particular text. It is the user's own doing,
    // so no warning is shown and the dialog stays open.
    if (!saved.hasValue() && saved.error() == pdfCancelledText())
        return;
    if (!saved.hasValue()) {
        MessageBoxes::warning(this, QStringLiteral("Не удалось сохранить файл «%1»: %2.")
                                        .arg(QDir::toNativeSeparators(path), saved.error()));
        return;
    }
    MessageBoxes::information(this, savedMessage(path));
    accept();
}

namespace {
// Holds the pause until the next save, which takes it and sets it back to zero in one exchange.
std::atomic<qint64> nextSavePause{0}; // milliseconds
}

void PrintDialog::pauseNextSave(std::chrono::milliseconds pause)
{
    nextSavePause = pause.count();
}

// Locks the controls, writes the PDF on another thread while this one goes on handling events,
// then restores the dialog. The locals captured by reference stay valid because the function does
// not return before the work has ended.
SaveResult PrintDialog::savePdfAside(const QString &path)
{
    // The settings stay as they are while the pages are written, and the dialog open.
    const QString before = pagesLabel->text();
    // These two sit inside the button box and so are not direct children of the dialog; the loop
    // below would miss them. The box itself stays enabled for its Close button.
    QList<QWidget *> disabled{printButton, pdfButton};
    // Widgets already disabled are left out of the list. Otherwise the font size, locked while
    // fitting is on, would come back enabled after the save.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w != preview && w != stopButton && w != pagesLabel &&
            !qobject_cast<QDialogButtonBox *>(w) && w->isEnabled())
            disabled.append(w);
    }
    for (QWidget *w : disabled)
        w->setEnabled(false);
    stopButton->show();
    stopButton->setEnabled(true);
    m_saving = true;
    // Cleared before the writer gets its address, or a stop left from an earlier save would end
    // this one at once.
    m_cancelSave = false;
    // Atomic, since the writing thread stores the page while the timer on the window's thread
    // reads it.
    std::atomic<int> page{0}, pages{m_layout->pageCount()};
    QTimer progress;
    progress.setInterval(100);
    connect(&progress, &QTimer::timeout, this, [&] {
        pagesLabel->setText(QStringLiteral("Сохранение PDF: страница %1 из %2…")
                                .arg(page.load() + 1)
                                .arg(pages.load()));
    });
    progress.start();
    PdfProgress watch;
    watch.cancel = &m_cancelSave;
    std::atomic<qint64> pause{nextSavePause.exchange(0)};
    // Runs on the writing thread, so it touches only atomics and no widgets, and its pause does
    // not hold up the window.
    watch.onPage = [&](int at, int) {
        page.store(at, std::memory_order_relaxed);
        if (at == 1 && pause.load(std::memory_order_relaxed) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause.exchange(0)));
    };
    // This copy keeps the layout alive for the writer even if m_layout is replaced while events
    // are handled.
    const std::shared_ptr<const PageLayout> layout = m_layout;
    const QString shownTitle = title();
    const Expected<SaveResult, QString> done =
        runAside([&] { return writePdf(path, *layout, shownTitle, watch); });
    progress.stop();
    m_saving = false;
    stopButton->hide();
    for (QWidget *w : disabled)
        w->setEnabled(true);
    pagesLabel->setText(before);
    // There are two levels of failure: the outer one means the work itself broke off, the inner
    // one is the writer's own result. Both are returned as one SaveResult, so the caller checks a
    // single error.
    return done ? *done : SaveResult(Unexpected{done.error()});
}

void PrintDialog::reject()
{
    // Escape, the Close button and the window's close button all lead here. The dialog must stay
    // while savePdfAside is still waiting further down the stack; a second attempt closes it once
    // the save is over.
    if (m_saving) {
        m_cancelSave = true;
        return;
    }
    QDialog::reject();
}

void PrintDialog::printClick()
{
    finishLayout();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title());
    // Applied before the printer's dialog opens, so that it starts from the paper and orientation
    // shown here.
    applyToPrinter(printer, settings());
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, pageCount());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Paper chosen in the printer's dialog counts when it is one the layout knows.
    const QPageLayout chosen = printer.pageLayout();
    for (const QString &name : paperNames()) {
        // The value is taken without a check because the name comes from paperNames() itself.
        const PrintSettings::Paper p = *paperFromName(name);
        if (pageSizeId(p) == chosen.pageSize().id()) {
            // A different paper or orientation starts the layout timer through the controls'
            // signals. Paper that matches no name leaves both controls as they were.
            paper->setCurrentIndex(int(paperNames().indexOf(name)));
            orientation->setCurrentIndex(chosen.orientation() == QPageLayout::Landscape ? 1 : 0);
            break;
        }
    }
    // Lays the pages out anew if the choice above changed anything, since m_layout still holds the
    // pages for the former paper.
    finishLayout();
    // Applied again so that the printer gets the settings the pages were laid out with, whatever
    // was picked in its dialog.
    applyToPrinter(printer, settings());
    // Printing runs on this thread, unlike saving a PDF. The cursor is restored before a warning
    // can appear.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool printed = printLayout(printer, *m_layout, title());
    QGuiApplication::restoreOverrideCursor();
    if (!printed) {
        MessageBoxes::warning(this, QStringLiteral("Не удалось начать печать на принтере «%1».")
                                        .arg(printer.printerName()));
        return;
    }
    accept();
}

} // namespace brevaro

#pragma once

#include "common/OutputWriter.h"
#include "print/PrintSettings.h"
#include "ui/AsideWork.h"

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brevaro {

class MeasuredRows;
class PageLayout;
class PagePreview;
class RowList;

// The print settings on the left and the pages they make on the right, laid out anew at each
// change; prints the pages or saves them as a PDF. Crib lists of up to SyncRows rows are laid
// out at once, larger ones on a thread of their own while the window goes on answering.
class PrintDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Purpose
    {
        Print,
        Pdf
    };
    static constexpr qsizetype SyncRows = 20000;

    // rows stay unchanged while the dialog is open; sourceFile names the crib in the pages'
    // header.
    PrintDialog(const RowList &rows, const QString &sourceFile, const PrintSettings &settings,
                Purpose purpose, QWidget *parent = nullptr);
    ~PrintDialog() override;

    // The values of the controls.
    PrintSettings settings() const;
    // The layout shown, which may be behind the controls while one is being made.
    std::shared_ptr<const PageLayout> pageLayout() const { return m_layout; }
    int pageCount() const;
    // Waits for the layout of the current values.
    void finishLayout();
    // The size and zoom the dialog was last left at, which it opens with again; an empty size
    // keeps the one it is designed for.
    void setKeptLook(QSize size, int zoomIndex);
    // Whether a PDF is being written, on a thread of its own.
    bool saving() const { return m_saving; }
    // Test hook: the next PDF save pauses this long once, after its first page.
    static void pauseNextSave(std::chrono::milliseconds pause);

    QComboBox *paper;
    QComboBox *orientation;
    QDoubleSpinBox *margins;
    QSpinBox *columns;
    QCheckBox *columnRules;
    QFontComboBox *font;
    QDoubleSpinBox *fontSize;
    QCheckBox *fit;
    QSpinBox *fitPages;
    QDoubleSpinBox *lineSpacing;
    QCheckBox *zebra;
    QCheckBox *header;
    QComboBox *zoom;
    QLabel *pagesLabel;
    QLabel *noticeLabel;
    PagePreview *preview;
    QPushButton *printButton;
    QPushButton *pdfButton;
    QPushButton *stopButton; // shown while a PDF is written

public Q_SLOTS:
    void printClick();
    void pdfClick();
    // Stops a PDF being written instead of closing.
    void reject() override;

Q_SIGNALS:
    void layoutShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Made
    {
        std::shared_ptr<const MeasuredRows> measured;
        std::shared_ptr<const PageLayout> layout;
    };
    static Made make(const RowList &rows, std::shared_ptr<const MeasuredRows> measured,
                     const PrintSettings &settings, const QString &family);
    void createControls(Purpose purpose);
    void showSettings(const PrintSettings &settings);
    QString family() const;
    void scheduleLayout();
    void startLayout();
    void workerFinished();
    void showLayout(Made made);
    QString title() const;
    // Writes the layout shown as a PDF on a thread of its own, with its progress and Стоп.
    SaveResult savePdfAside(const QString &path);

    const RowList &m_rows;
    QString m_sourceFile;
    QString m_defaultFamily;
    std::shared_ptr<const MeasuredRows> m_measured;
    std::shared_ptr<const PageLayout> m_layout;
    QTimer m_relayout;
    AsideWork<Made> m_worker;
    bool m_again = false;
    bool m_placed = false;
    bool m_saving = false;
    std::atomic<bool> m_cancelSave{false};
};

// sourceFile's folder and name with the suffix in place of its own; empty without a file.
QString suggestedFileName(const QString &sourceFile, const QString &suffix);

} // namespace brevaro

#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"

#include <QGroupBox>
#include <QStringList>
#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace brevaro {

// The settings dialog's sample: the first tests of the loaded file, or a built-in example when
// no file is loaded, as the rows the values being edited make of them, or the reason the run
// would stop there. It shows; it stores nothing.
class SettingsSample : public QGroupBox
{
    Q_OBJECT

public:
    explicit SettingsSample(QWidget *parent = nullptr);

    // The tests to show; nullopt for the built-in example.
    void setText(std::optional<TestText> text);
    // Converts the first tests under the settings and shows the result, with a note of the
    // caller's under it when given.
    void showFor(const ConversionSettings &settings, const QString &note = {});

    // What is shown: the rows, or the reason in their place.
    QStringList rows() const;
    QString problem() const;
    // The notes under the rows (a test too long to be read whole, the caller's), one a line.
    QString notes() const;
    bool showsProblem() const;
    bool showsExample() const { return !m_loaded; }

    // How many tests are converted, and how many rows the list shows without scrolling.
    static constexpr int Tests = 5;
    static constexpr int VisibleRows = 5;

private:
    QStackedWidget *m_view;
    QWidget *m_rowsPage; // the rows, with the notes wrapped under them
    QListWidget *m_list;
    QLabel *m_notes;
    QLabel *m_problem;
    TestText m_text;
    bool m_loaded = false;
};

} // namespace brevaro

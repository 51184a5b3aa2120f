#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"
#include "settings/DocumentSettings.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace brevaro {

class SettingsSample;
class SpinEdit;

// The settings dialog. It edits its own controls only; the settings record changes when Save is
// pressed.
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

    // Copies the settings into the controls, centres the dialog on its owner and shows it
    // modally. Returns whether Save was pressed, which has then written the controls back.
    bool Open(ConversionSettings &settings);
    // The document settings Open shows and Save writes back, beside the conversion settings.
    void setDocumentSettings(DocumentSettings *documents) { m_documents = documents; }
    // The tests the sample shows while the dialog is open: the loaded file's, or nullopt for the
    // built-in example; readWith: how a document was read (its marking and sign) when loaded.
    // Open lets them go when the dialog closes.
    // reread, when given, reads the document again with other options, so the sample shows the
    // rows the run will make; a small document's reading is quick enough for that.
    using Reread = std::function<std::optional<TestText>(const DocumentOptions &)>;
    void setSampleText(std::optional<TestText> text, const DocumentOptions &readWith = {},
                       Reread reread = {});

    // The template chosen in shablons: 0, 1, or -1 when neither item is selected.
    int shablonsIndex() const;
    void setShablonsIndex(int index);

    QGroupBox *shablons;
    QRadioButton *answerFirstItem;
    QRadioButton *answerMarkedItem;
    QButtonGroup *shablonsItems;
    QGroupBox *GroupBox1;
    SpinEdit *b;
    SpinEdit *s;
    SpinEdit *sy;
    QLineEdit *znak;
    SpinEdit *N;
    SpinEdit *KV;
    QPushButton *save;
    QPushButton *cancel;
    QPushButton *defaults;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QCheckBox *markedInDocument;
    QComboBox *markedBy;
    SettingsSample *sample;

public Q_SLOTS:
    void saveClick();
    // Puts the start values into the controls; they are stored only by Save.
    void defaultsClick();
    void bChange();
    void sChange();
    void syChange();
    void NChange();
    void KVChange();
    // Shows in the sample what the values as they stand make of its tests.
    void updateSample();

private:
    void correct(SpinEdit *edit, int minimum);
    void showSettings(const ConversionSettings &settings);
    // The settings Save would store now; formatWhenNone is kept when no template is selected.
    ConversionSettings editedSettings(int formatWhenNone) const;
    // Whether the screen the dialog is shown on holds a client area of this size with its frame.
    bool hasRoomFor(QSize size) const;

    ConversionSettings *m_target = nullptr;
    DocumentSettings *m_documents = nullptr;
    QSize m_designSize;
    QSize m_sizeWithoutSample;
    int m_shownFormat = ConversionSettings::AnswerFirst;
    // How the sample's document was read; nullopt when the sample is no document.
    // The sample's document read with the marking and the sign being edited, when it can be.
    const std::optional<TestText> *rereadSample(MarkedBy marking,
                                                const ConversionSettings &settings);
    std::optional<DocumentOptions> m_sampleReadWith;
    std::optional<TestText> m_sampleText;
    Reread m_reread;
    // The document read again, by marking and sign; nullopt where that failed.
    QHash<QString, std::optional<TestText>> m_rereadTexts;
};

} // namespace brevaro

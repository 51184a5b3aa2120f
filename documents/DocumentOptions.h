#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace brevaro {

// The formatting that marks a correct answer in a document.
enum class MarkedBy
{
    None,
    Bold,
    Underline,
    Highlight,
    Color
};

// "bold", "underline", "highlight", "color"; "none" for None.
QString markedByName(MarkedBy marking);
std::optional<MarkedBy> markedByFromName(QStringView name);

// How a document is turned into lines.
struct DocumentOptions
{
    // Lines wholly in this formatting are marked answers...
    MarkedBy markedBy = MarkedBy::None;
    // ...and get this sign appended (the "Znak" setting).
    QString sign;
    // Which pages of a PDF are recognised as pictures: Auto those without text; images always.
    enum class Recognition
    {
        Auto,
        Always,
        Never
    };
    Recognition recognition = Recognition::Auto;
    // Tesseract's languages, joined by "+".
    QString languages = QStringLiteral("rus+eng");
};

} // namespace brevaro

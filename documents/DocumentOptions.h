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
};

} // namespace brevaro

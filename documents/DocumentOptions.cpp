#include "documents/DocumentOptions.h"

namespace brevaro {

namespace {

const struct
{
    MarkedBy marking;
    const char *name;
} Names[] = {{MarkedBy::None, "none"},
             {MarkedBy::Bold, "bold"},
             {MarkedBy::Underline, "underline"},
             {MarkedBy::Highlight, "highlight"},
             {MarkedBy::Color, "color"}};

} // namespace

QString markedByName(MarkedBy marking)
{
    for (const auto &n : Names) {
        if (n.marking == marking)
            return QLatin1String(n.name);
    }
    return QStringLiteral("none");
}

std::optional<MarkedBy> markedByFromName(QStringView name)
{
    for (const auto &n : Names) {
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.marking;
    }
    return std::nullopt;
}

} // namespace brevaro

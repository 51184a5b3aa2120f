#include "pdf/PdfText.h"

namespace brevaro {

Expected<std::vector<PlacedPage>> readTextLayers(const PdfFile &file, const ReadControl &control)
{
    std::vector<PlacedPage> pages;
    pages.reserve(size_t(file.pageCount()));
    for (int i = 0; i < file.pageCount(); ++i) {
        if (control.cancelled())
            return Unexpected{QString()};
        Expected<PlacedPage> page = file.textPage(i);
        if (!page)
            return Unexpected{page.error()};
        pages.push_back(std::move(*page));
        if (control.progress)
            control.progress(i + 1, file.pageCount());
    }
    return pages;
}

std::optional<QString> unknownMarking(MarkedBy marking, const QString &shown)
{
    if (marking == MarkedBy::None || marking == MarkedBy::Bold)
        return std::nullopt;
    return QStringLiteral("Документ «%1» не прочитан: в PDF и на снимках видно только выделение "
                          "полужирным, а не %2; выберите «полужирный» или знак в тексте.")
        .arg(shown,
             marking == MarkedBy::Underline   ? QStringLiteral("подчёркиванием")
             : marking == MarkedBy::Highlight ? QStringLiteral("цветом фона")
                                              : QStringLiteral("цветом текста"));
}

} // namespace brevaro

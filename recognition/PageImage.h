#pragma once

#include "common/Expected.h"
#include "pdf/PdfFile.h"

#include <QString>
#include <memory>

struct Pix;

namespace brevaro {

// A picture of one page, held by leptonica; grey or colour, any resolution.
class PageImage
{
public:
    PageImage() = default;
    explicit PageImage(Pix *pix); // takes it
    PageImage(PageImage &&other) noexcept;
    PageImage &operator=(PageImage &&other) noexcept;
    ~PageImage();

    Pix *pix() const { return m_pix; }
    explicit operator bool() const { return m_pix != nullptr; }
    // The resolution the picture says it has, or 0.
    int dpi() const;

    static PageImage fromGrey(const GreyPage &page);

private:
    Pix *m_pix = nullptr;
};

// The number of pages of an image file (a TIFF may hold several); the error names the file.
Expected<int> imagePageCount(const QString &path);
// Page `index` of an image file, counted from 0.
Expected<PageImage> readImagePage(const QString &path, int index);

} // namespace brevaro

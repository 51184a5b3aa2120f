#pragma once

#include "common/Expected.h"
#include "pdf/PageLines.h"
#include "recognition/PageImage.h"

#include <QString>
#include <atomic>
#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace brevaro {

// Tesseract set up for one thread: a page at a time, its own threads held to one.
class Recogniser
{
public:
    // Words below this confidence (0 to 100) are reported as unsure.
    static constexpr int UnsureBelow = 60;

    // The error names the Debian package that holds a missing language (or the orientation data).
    static Expected<std::unique_ptr<Recogniser>> create(const QString &languages);
    ~Recogniser();

    // The page's lines: turned upright first (by 90, 180 or 270 degrees) and its skew taken
    // out; lines and paragraphs as Tesseract finds them, in points as if drawn at the picture's
    // resolution (300 dpi when it gives none). An empty error when cancel was set.
    Expected<PlacedPage> recognise(const PageImage &image, int number,
                                   const std::atomic<bool> *cancel);

private:
    Recogniser() = default;
    std::unique_ptr<tesseract::TessBaseAPI> m_text, m_orientation;
};

// "tesseract-ocr-rus" for "rus", and so on.
QString languagePackage(const QString &language);

} // namespace brevaro

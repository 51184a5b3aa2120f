#pragma once

#include "common/Expected.h"
#include "pdf/PageLines.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace poppler {
class document;
}

namespace brevaro {

// A page drawn in shades of grey, one byte a pixel, rows `stride` bytes apart.
struct GreyPage
{
    int width = 0, height = 0, stride = 0;
    double dpi = 0;
    QByteArray pixels;
};

// A PDF opened with poppler. One object is used by one thread at a time; two threads open the
// file twice.
class PdfFile
{
public:
    // Pages beyond this many are refused, so that no document holds the program for ever.
    static constexpr int MaxPages = 20000;
    // Words on a page beyond this many: the page is refused.
    static constexpr size_t MaxWords = 200000;

    // The error is a Russian message naming the file: damaged, needs a password to open, too
    // many pages. A password that only limits what may be done with the file is not asked.
    static Expected<PdfFile> open(const QString &path);

    int pageCount() const;
    // The same file opened again, for another thread.
    Expected<PdfFile> reopen() const { return open(m_path); }
    // The page's text layer in lines; no lines for a page without text. The error names the page.
    // Without fonts no line is bold, and the page is read faster.
    Expected<PlacedPage> textPage(int index, bool fonts = true) const;
    // The page drawn at dpi; an error naming the page when it cannot be.
    Expected<GreyPage> render(int index, double dpi) const;

private:
    std::shared_ptr<poppler::document> m_document;
    QString m_path, m_shown;
};

// Whether the font name (as the PDF gives it, subset prefix and all) names a bold face.
bool isBoldFontName(QStringView name);

} // namespace brevaro

/*
 * Opens PDF documents through poppler and turns one page at a time into placed lines of text or a
 * grey bitmap. open() checks the document as a whole and fills the members, so textPage() and
 * render() use m_document without testing it. Both create their page anew on every call and take
 * an index from 0, while messages and PlacedPage count from 1. Failures come back as Unexpected
 * holding a finished Russian sentence for the user.
 */
#include "pdf/PdfFile.h"

#include "pdf/WordLayout.h"

#include <QDir>
#include <QFileInfo>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <mutex>

namespace brevaro {

namespace {

// The units are UTF-16, so only the pointer type changes. The length is passed along, so the text
// needs no terminator.
QString fromUstring(const poppler::ustring &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.data()),
                              qsizetype(text.size()));
}

// poppler speaks of every fault it meets on standard error; what matters reaches the caller.
void quiet()
{
    static std::once_flag once;
    // The handler is global to poppler, and reopen() may bring several threads here at once, so it
    // is set a single time.
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr);
    });
}

QString pageFault(const QString &shown, int index, const QString &what)
{
    return QStringLiteral("Документ «%1», страница %2: %3.").arg(shown).arg(index + 1).arg(what);
}

} // namespace

// Without cutting the prefix, "BOLDXY+Arial" would count as bold because of its random letters.
// The rest is searched anywhere and in any case, so "Arial-BoldMT" matches "bold".
bool isBoldFontName(QStringView name)
{
    // "ABCDEF+Arial-BoldMT": the six letters before "+" name the subset only.
    if (const qsizetype plus = name.indexOf(u'+'); plus == 6)
        name = name.sliced(plus + 1);
    for (const char *face : {"bold", "black", "heavy", "semibold", "demi", "extrabold"}) {
        if (name.contains(QLatin1String(face), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

Expected<PdfFile> PdfFile::open(const QString &path)
{
    quiet();
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString &why) {
        // Both values go in with one arg() call, so a "%2" inside a file name is left as it is.
        return Unexpected{QStringLiteral("Документ «%1» не прочитан: %2.").arg(shown, why)};
    };
    // Tested before loading, since poppler gives the same null for a missing file as for a damaged
    // one.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("файл не найден"));
    // The shared_ptr picks up its deleter here, where poppler::document is a complete type; the
    // header only declares it. Copies of a PdfFile share this one document, hence reopen() for a
    // second thread.
    std::shared_ptr<poppler::document> document(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!document)
        return fail(QStringLiteral("файл повреждён или это не PDF"));
    if (document->is_locked())
        return fail(QStringLiteral("PDF защищён паролем на открытие; сохраните его без пароля и "
                                   "откройте снова"));
    if (document->pages() <= 0)
        return fail(QStringLiteral("в нём нет ни одной страницы"));
    if (document->pages() > MaxPages)
        return fail(
            QStringLiteral("в нём %1 страниц, больше %2").arg(document->pages()).arg(MaxPages));
    PdfFile file;
    file.m_document = std::move(document);
    file.m_path = path;
    file.m_shown = shown;
    return file;
}

int PdfFile::pageCount() const
{
    return m_document->pages();
}

Expected<PlacedPage> PdfFile::textPage(int index, bool fonts) const
{
    const std::unique_ptr<poppler::page> page(m_document->create_page(index));
    if (!page)
        return Unexpected{pageFault(m_shown, index, QStringLiteral("страница повреждена"))};
    const std::vector<poppler::text_box> boxes =
        page->text_list(fonts ? poppler::page::text_list_include_font : 0);
    // Counted before the loop filters anything, so turned and blank boxes count towards the limit
    // too.
    if (boxes.size() > MaxWords)
        return Unexpected{pageFault(m_shown, index, QStringLiteral("слишком много текста"))};
    std::vector<PageWord> words;
    words.reserve(boxes.size());
    for (const poppler::text_box &box : boxes) {
        // Text set across or upside down (a note in the margin) is not the bank's.
        if (box.rotation() != 0)
            continue;
        const poppler::rectf r = box.bbox();
        PageWord w;
        w.text = fromUstring(box.text());
        w.left = r.left();
        w.top = r.top();
        w.right = r.right();
        w.bottom = r.bottom();
        w.spaceAfter = box.has_space_after();
        // The font name is asked for only when the boxes were listed with fonts; otherwise every
        // word stays not bold.
        w.bold = fonts && box.has_font_info() &&
                 isBoldFontName(QString::fromStdString(box.get_font_name()));
        if (!w.text.trimmed().isEmpty())
            words.push_back(std::move(w));
    }
    return layOutWords(std::move(words), page->page_rect().width(), index + 1);
}

Expected<GreyPage> PdfFile::render(int index, double dpi) const
{
    const std::unique_ptr<poppler::page> page(m_document->create_page(index));
    if (!page)
        return Unexpected{pageFault(m_shown, index, QStringLiteral("страница повреждена"))};
    // A page larger than A3 is drawn at a lower resolution, so one page stays within bounds.
    const poppler::rectf size = page->page_rect();
    // Page sizes are in points, 72 to the inch. The longer side is held to 300 * 16.5 = 4950
    // pixels: a page 2376 points long is 33 inches, so 300 dpi becomes 150, while an A4 page keeps
    // its 300. The lower bound of one inch keeps a tiny or empty page from dividing by almost
    // nothing.
    const double largest = std::max(size.width(), size.height()) / 72.0;
    dpi = std::min(dpi, 300.0 * 16.5 / std::max(largest, 1.0));
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid())
        return Unexpected{
            pageFault(m_shown, index, QStringLiteral("страницу не удалось нарисовать"))};
    GreyPage grey;
    grey.width = image.width();
    grey.height = image.height();
    grey.stride = image.bytes_per_row();
    // The resolution really used, which may be below the one asked for; pixels must be converted
    // back to points with this one.
    grey.dpi = dpi;
    // A deep copy, because the image frees its buffer on return. Widening stride first keeps the
    // product out of int range trouble.
    grey.pixels = QByteArray(image.const_data(), qsizetype(grey.stride) * grey.height);
    return grey;
}

} // namespace brevaro

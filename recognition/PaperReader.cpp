#include "recognition/PaperReader.h"

#include "pdf/PdfText.h"
#include "recognition/Recogniser.h"

#include <QDir>
#include <QThread>
#include <mutex>
#include <optional>
#include <thread>

namespace brevaro {

namespace {

constexpr double RenderDpi = 300;
constexpr int MaxThreads = 4;

// Gives the picture of a page by its index; one for each thread.
using PageSource = std::function<Expected<PageImage>(int index)>;
using SourceMaker = std::function<PageSource()>;

PageSource pdfPages(const QString &path)
{
    // poppler's documents are not shared between threads: each opens its own.
    auto file = std::make_shared<std::optional<Expected<PdfFile>>>();
    return [path, file](int index) -> Expected<PageImage> {
        if (!*file)
            *file = PdfFile::open(path);
        if (!**file)
            return Unexpected{(**file).error()};
        Expected<GreyPage> grey = (***file).render(index, RenderDpi);
        if (!grey)
            return Unexpected{grey.error()};
        return PageImage::fromGrey(*grey);
    };
}

// Recognises the pages at `indexes` into pages[index]; the error names the page.
std::optional<QString> recogniseAll(std::vector<PlacedPage> &pages, const std::vector<int> &indexes,
                                    const SourceMaker &makeSource, const DocumentOptions &options,
                                    const ReadControl &control)
{
    const int count = int(indexes.size());
    const int threads = std::clamp(QThread::idealThreadCount(), 1, std::min(MaxThreads, count));
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> halt{false};
    const std::atomic<bool> *stop = control.cancel ? control.cancel : &halt;
    std::mutex lock;
    std::optional<QString> error;
    auto fail = [&](const QString &message) {
        const std::lock_guard guard(lock);
        if (!error)
            error = message;
        halt = true;
    };
    auto work = [&] {
        Expected<std::unique_ptr<Recogniser>> recogniser = Recogniser::create(options.languages);
        if (!recogniser)
            return fail(recogniser.error());
        const PageSource source = makeSource();
        for (;;) {
            if (halt || control.cancelled())
                return;
            const int k = next++;
            if (k >= count)
                return;
            const int index = indexes[size_t(k)];
            Expected<PageImage> image = source(index);
            if (!image)
                return fail(image.error());
            Expected<PlacedPage> page = (*recogniser)->recognise(*image, index + 1, stop);
            if (!page)
                return page.error().isEmpty() ? void() : fail(page.error());
            pages[size_t(index)] = std::move(*page);
            if (control.progress)
                control.progress(++done, count);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    if (control.cancelled())
        return QString();
    return error;
}

} // namespace

Expected<PagedText> readPages(const QString &path, DocumentKind kind,
                              const DocumentOptions &options, const ReadControl &control)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (const std::optional<QString> refusal = unknownMarking(options.markedBy, shown))
        return Unexpected{*refusal};
    using Recognition = DocumentOptions::Recognition;
    std::vector<PlacedPage> pages;
    std::vector<int> pictures;
    SourceMaker makeSource;
    if (kind == DocumentKind::Pdf) {
        Expected<PdfFile> file = PdfFile::open(path);
        if (!file)
            return Unexpected{file.error()};
        if (options.recognition == Recognition::Always) {
            pages.resize(size_t(file->pageCount()));
        } else {
            Expected<std::vector<PlacedPage>> layers = readTextLayers(*file, {nullptr, control.cancel});
            if (!layers)
                return Unexpected{layers.error()};
            pages = std::move(*layers);
        }
        for (size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].lines.empty() && options.recognition != Recognition::Never)
                pictures.push_back(int(i));
        }
        makeSource = [path] { return pdfPages(path); };
    } else {
        Expected<int> count = imagePageCount(path);
        if (!count)
            return Unexpected{count.error()};
        pages.resize(size_t(*count));
        for (int i = 0; i < *count; ++i)
            pictures.push_back(i);
        makeSource = [path] { return PageSource(std::bind(readImagePage, path, std::placeholders::_1)); };
    }
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].number = int(i) + 1;
    if (!pictures.empty()) {
        if (const std::optional<QString> error =
                recogniseAll(pages, pictures, makeSource, options, control)) {
            if (error->isEmpty())
                return Unexpected{QString()};
            return Unexpected{QStringLiteral("Файл «%1»: %2").arg(shown, *error)};
        }
    }
    PagedText text = flowPages(pages, options.markedBy, options.sign);
    if (text.lines.isEmpty() && kind == DocumentKind::Pdf &&
        options.recognition == Recognition::Never)
        return Unexpected{QStringLiteral("Документ «%1» не прочитан: в нём нет текста, только "
                                         "изображения страниц; включите распознавание.")
                              .arg(shown)};
    auto notes = std::const_pointer_cast<PageNotes>(text.notes);
    notes->recognisedPages = int(pictures.size());
    return text;
}

void installPageReader()
{
    setPageReader(&readPages);
}

} // namespace brevaro

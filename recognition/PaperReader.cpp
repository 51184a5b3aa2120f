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

// Recognises the pages at `indexes` into pages[index]; the error names the page, a stop gives
// an empty one.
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

// Text-layer pages are read twice, a stretch at a time the second time, so that no more than a
// stretch of them is held: once to measure the document, once to flow their lines.
constexpr int Stretch = 64;

} // namespace

Expected<PagedText> readPages(const QStringList &paths, DocumentKind kind,
                              const DocumentOptions &options, const ReadControl &control)
{
    if (paths.isEmpty())
        return Unexpected{QStringLiteral("Не указан файл.")};
    const QString &path = paths.first();
    const QString shown = QDir::toNativeSeparators(path);
    QStringList allShown;
    for (const QString &p : paths)
        allShown.append(QDir::toNativeSeparators(p));
    const QString named =
        paths.size() == 1 ? QStringLiteral("Файл «%1»").arg(shown)
                          : QStringLiteral("Файлы «%1»").arg(allShown.join(QStringLiteral("», «")));
    if (const std::optional<QString> refusal =
            unknownMarking(options.markedBy, kind == DocumentKind::Image, shown))
        return Unexpected{*refusal};
    using Recognition = DocumentOptions::Recognition;
    auto failed = [&](const QString &error) -> Expected<PagedText> {
        if (error.isEmpty())
            return Unexpected{QString()};
        return Unexpected{error};
    };
    PageFlow flow(options.markedBy, options.sign);
    std::optional<PdfFile> file;
    QStringList pageFiles;
    int count = 0;
    std::vector<char> textless; // pages with no text layer
    SourceMaker makeSource;
    if (kind == DocumentKind::Pdf) {
        Expected<PdfFile> opened = PdfFile::open(path);
        if (!opened)
            return Unexpected{opened.error()};
        file = std::move(*opened);
        count = file->pageCount();
        textless.assign(size_t(count), 1);
        if (options.recognition != Recognition::Always) {
            if (const std::optional<QString> error = readTextLayers(
                    *file, 0, count, {nullptr, control.cancel},
                    [&](PlacedPage &&page) {
                        if (page.lines.empty())
                            return;
                        textless[size_t(page.number - 1)] = 0;
                        flow.measure(page);
                    },
                    false))
                return failed(*error);
        }
        makeSource = [path] { return pdfPages(path); };
    } else {
        // Every page of every picture, as its file and its index there.
        auto where = std::make_shared<std::vector<std::pair<qsizetype, int>>>();
        for (qsizetype f = 0; f < paths.size(); ++f) {
            Expected<int> pages = imagePageCount(paths.at(f));
            if (!pages)
                return Unexpected{pages.error()};
            for (int p = 0; p < *pages; ++p)
                where->emplace_back(f, p);
        }
        count = int(where->size());
        textless.assign(size_t(count), 1);
        makeSource = [paths, where] {
            return PageSource([paths, where](int index) {
                const auto [picture, page] = (*where)[size_t(index)];
                return readImagePage(paths.at(picture), page);
            });
        };
        if (paths.size() > 1) {
            for (const auto &[picture, page] : *where)
                pageFiles.append(allShown.at(picture));
        }
    }
    std::vector<int> pictures;
    for (int i = 0; i < count; ++i) {
        if (textless[size_t(i)] &&
            (kind == DocumentKind::Image || options.recognition != Recognition::Never))
            pictures.push_back(i);
    }
    // Recognised pages are few and dear: they are kept for the second pass.
    std::vector<PlacedPage> recognised(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        recognised[size_t(i)].number = i + 1;
    if (!pictures.empty()) {
        if (const std::optional<QString> error =
                recogniseAll(recognised, pictures, makeSource, options, control)) {
            if (error->isEmpty())
                return Unexpected{QString()};
            return Unexpected{QStringLiteral("%1: %2").arg(named, *error)};
        }
    }
    for (int i = 0; i < count; ++i) {
        if (textless[size_t(i)])
            flow.measure(recognised[size_t(i)]);
    }
    for (int from = 0; from < count; from += Stretch) {
        const int to = std::min(count, from + Stretch);
        std::vector<PlacedPage> stretch(size_t(to - from));
        if (file) {
            if (const std::optional<QString> error = readTextLayers(
                    *file, from, to, {nullptr, control.cancel}, [&](PlacedPage &&page) {
                        stretch[size_t(page.number - 1 - from)] = std::move(page);
                    }))
                return failed(*error);
        }
        for (int i = from; i < to; ++i)
            flow.flow(textless[size_t(i)] ? recognised[size_t(i)] : stretch[size_t(i - from)]);
    }
    PagedText text = flow.take();
    if (text.lines.isEmpty() && kind == DocumentKind::Pdf &&
        options.recognition == Recognition::Never)
        return Unexpected{QStringLiteral("Документ «%1» не прочитан: в нём нет текста, только "
                                         "изображения страниц; включите распознавание.")
                              .arg(shown)};
    const auto notes = std::const_pointer_cast<PageNotes>(text.notes);
    notes->recognisedPages = int(pictures.size());
    notes->pageFiles = std::move(pageFiles);
    return text;
}

void installPageReader()
{
    setPageReader(&readPages);
}

} // namespace brevaro

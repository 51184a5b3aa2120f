/*
 * Reads a PDF or a set of pictures into one PagedText in two passes over the pages. The first pass
 * measures each page: text layers as they are read, recognised pages once worker threads have
 * filled them in. The second hands the pages to the same PageFlow in page order, since the flow is
 * to know the measures of the whole document before it sets any line. The textless flags decide
 * which way a page goes. An empty error means the reading was cancelled, and it is passed up
 * without a message.
 */
#include "recognition/PaperReader.h"

#include "pdf/PdfText.h"
#include "recognition/Recogniser.h"

#include <QDir>
#include <QThread>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace brevaro {

namespace {

// Recogniser assumes the same figure for a picture that gives no usable resolution, so its pixels
// still turn into the right points.
constexpr double RenderDpi = 300;
constexpr int MaxThreads = 4;

// Gives the picture of a page by its index; one for each thread.
using PageSource = std::function<Expected<PageImage>(int index)>;
using SourceMaker = std::function<PageSource()>;

// The document is opened at the first page asked for, on the thread that asks. A std::function may
// be copied, so the opened file sits behind a shared pointer that every copy uses. A failed
// opening is kept too, and gives the same error for any later index.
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
    // indexes must not be empty, or the upper bound of the clamp falls below the lower one; the
    // caller checks this. With 8 cores and 3 pages, 3 threads run; with 8 cores and 20 pages, 4.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, std::min(MaxThreads, count));
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> halt{false};
    // Recognition watches a single flag. Without a caller's flag, a failure on one thread also
    // interrupts the pages being read on the others; with one, those pages are finished first and
    // halt is seen before the next.
    const std::atomic<bool> *stop = control.cancel ? control.cancel : &halt;
    std::mutex lock;
    std::optional<QString> error;
    // The first failure is the one reported; later ones only find halt already set.
    auto fail = [&](const QString &message) {
        const std::lock_guard guard(lock);
        if (!error)
            error = message;
        halt = true;
    };
    // Each thread has its own engine and its own page source; only the counters, the flags and the
    // error are shared.
    auto work = [&] {
        Expected<std::unique_ptr<Recogniser>> recogniser = Recogniser::create(options.languages);
        if (!recogniser)
            return fail(recogniser.error());
        const PageSource source = makeSource();
        for (;;) {
            if (halt || control.cancelled())
                return;
            // Takes the next place in indexes, so a thread with quick pages takes more of them.
            // The counter may run past count, once for each thread that finds nothing left.
            const int k = next++;
            if (k >= count)
                return;
            const int index = indexes[size_t(k)];
            Expected<PageImage> image = source(index);
            if (!image)
                return fail(image.error());
            Expected<PlacedPage> page = (*recogniser)->recognise(*image, index + 1, stop);
            // An empty error is a stop, not a failure: the thread leaves without recording it, so
            // it cannot take the place of a real message.
            if (!page)
                return page.error().isEmpty() ? void() : fail(page.error());
            // No lock is needed: each index is taken by one thread, and the vector is not resized
            // meanwhile.
            pages[size_t(index)] = std::move(*page);
            // Called on the worker threads, perhaps several at once, so the callback must stand
            // that, and its counts may arrive out of order.
            if (control.progress)
                control.progress(++done, count);
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works as well.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    // A cancel comes before any error recorded. After the joins the error can be read without the
    // lock.
    if (control.cancelled())
        return QString();
    return error;
}

// Pages past those kept are read again for the flow a stretch at a time.
constexpr int Stretch = 64;

// A text-layer page packed for the second pass: the texts of its lines run together in UTF-8, with
// the numbers beside them. Words marked unsure are not kept. A field added to PlacedLine is lost
// here unless both the constructor and page() carry it.
class KeptPage
{
public:
    KeptPage() = default;
    explicit KeptPage(const PlacedPage &page)
        : m_number(page.number), m_columns(page.columns), m_width(page.width)
    {
        m_lines.reserve(page.lines.size());
        for (const PlacedLine &line : page.lines) {
            m_text += line.text.toUtf8();
            // Filled by position, so the order must match the fields of Line. The text is appended
            // first, so its size is the end of this line: "аб" and then "c" give the ends 4 and 5.
            m_lines.push_back({line.left, line.top, line.right, line.bottom, line.baseline,
                               line.firstWordWidth, m_text.size(), line.column, line.bold,
                               line.mayContinue});
        }
        // bytes() counts capacity, so spare room would use up the limit on kept pages.
        m_text.squeeze();
    }

    // A page without lines looks the same as one not kept, so only pages with lines are stored.
    bool held() const { return !m_lines.empty(); }
    qsizetype bytes() const
    {
        return qsizetype(sizeof(KeptPage)) + m_text.capacity() +
               qsizetype(m_lines.capacity() * sizeof(Line));
    }

    PlacedPage page() const
    {
        PlacedPage page;
        page.number = m_number;
        page.columns = m_columns;
        page.width = m_width;
        page.lines.reserve(m_lines.size());
        // Each line starts where the one before ended, so the lines must be unpacked in order.
        qsizetype from = 0;
        for (const Line &kept : m_lines) {
            PlacedLine line;
            line.text = QString::fromUtf8(m_text.constData() + from, kept.end - from);
            line.left = kept.left;
            line.top = kept.top;
            line.right = kept.right;
            line.bottom = kept.bottom;
            line.baseline = kept.baseline;
            line.firstWordWidth = kept.firstWordWidth;
            line.column = kept.column;
            line.bold = kept.bold;
            line.mayContinue = kept.mayContinue;
            page.lines.push_back(std::move(line));
            from = kept.end;
        }
        return page;
    }

private:
    struct Line
    {
        double left, top, right, bottom, baseline, firstWordWidth;
        qsizetype end; // of its text
        int column;
        bool bold, mayContinue;
    };
    int m_number = 0, m_columns = 1;
    double m_width = 0;
    QByteArray m_text;
    std::vector<Line> m_lines;
};

} // namespace

Expected<PagedText> readPages(const QStringList &paths, DocumentKind kind,
                              const DocumentOptions &options, const ReadControl &control)
{
    return readPagesKeeping(paths, kind, options, control, KeptPagesBytes);
}

Expected<PagedText> readPagesKeeping(const QStringList &paths, DocumentKind kind,
                                     const DocumentOptions &options, const ReadControl &control,
                                     qsizetype keepBytes)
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
    // Refused before any file is opened.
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
    std::vector<KeptPage> kept; // text-layer pages read once
    // Only bold needs font names, and a page is read faster without them.
    const bool bold = options.markedBy == MarkedBy::Bold;
    SourceMaker makeSource;
    if (kind == DocumentKind::Pdf) {
        Expected<PdfFile> opened = PdfFile::open(path);
        if (!opened)
            return Unexpected{opened.error()};
        file = std::move(*opened);
        count = file->pageCount();
        // Every page counts as textless until its text layer gives a line; with
        // Recognition::Always no layer is read and all stay so.
        textless.assign(size_t(count), 1);
        kept.resize(size_t(count));
        if (options.recognition != Recognition::Always) {
            qsizetype keptBytes = 0;
            // No progress is passed: it counts recognised pages alone.
            if (const std::optional<QString> error = readTextLayers(
                    *file, 0, count, {nullptr, control.cancel},
                    [&](PlacedPage &&page) {
                        if (page.lines.empty())
                            return;
                        textless[size_t(page.number - 1)] = 0;
                        flow.measure(page);
                        // Tested before the page is added, so the total may pass the limit by one
                        // page; at 0 nothing is kept.
                        if (keptBytes < keepBytes) {
                            KeptPage &keep = kept[size_t(page.number - 1)];
                            keep = KeptPage(page);
                            keptBytes += keep.bytes();
                        }
                    },
                    bold))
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
    // With Recognition::Never a PDF puts nothing here, and its textless pages go on empty.
    std::vector<int> pictures;
    for (int i = 0; i < count; ++i) {
        if (textless[size_t(i)] &&
            (kind == DocumentKind::Image || options.recognition != Recognition::Never))
            pictures.push_back(i);
    }
    // Recognised pages are few and dear: they are kept for the second pass.
    std::vector<PlacedPage> recognised(static_cast<size_t>(count));
    // Numbered beforehand, so that a page left unrecognised still enters the flow under its own
    // number.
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
    // Pages with a text layer were measured as they were read; these are the rest, and must be
    // measured before the first flow() below.
    for (int i = 0; i < count; ++i) {
        if (textless[size_t(i)])
            flow.measure(recognised[size_t(i)]);
    }
    for (int from = 0; from < count; from += Stretch) {
        const int to = std::min(count, from + Stretch);
        std::vector<PlacedPage> stretch(size_t(to - from));
        auto unread = [&](int i) { return !textless[size_t(i)] && !kept[size_t(i)].held(); };
        // Narrows the stretch to the pages from the first unread to the last. If only 70 and 90
        // are unread in 64 to 127, pages 70 to 90 are read; the kept ones among them are read too,
        // but flow from their kept copy.
        int first = from;
        while (first < to && !unread(first))
            ++first;
        int last = to;
        while (last > first && !unread(last - 1))
            --last;
        if (file && first < last) {
            if (const std::optional<QString> error = readTextLayers(
                    *file, first, last, {nullptr, control.cancel},
                    [&](PlacedPage &&page) {
                        // Numbers count from 1 in the whole document: page 71 in the stretch from
                        // 64 goes to place 6.
                        stretch[size_t(page.number - 1 - from)] = std::move(page);
                    },
                    bold))
                return failed(*error);
        }
        for (int i = from; i < to; ++i) {
            if (textless[size_t(i)])
                flow.flow(recognised[size_t(i)]);
            else if (kept[size_t(i)].held())
                flow.flow(std::exchange(kept[size_t(i)], KeptPage()).page());
            else
                flow.flow(stretch[size_t(i - from)]);
        }
    }
    PagedText text = flow.take();
    // With recognition allowed, a document without any text is returned as it is, empty.
    if (text.lines.isEmpty() && kind == DocumentKind::Pdf &&
        options.recognition == Recognition::Never)
        return Unexpected{QStringLiteral("Документ «%1» не прочитан: в нём нет текста, только "
                                         "изображения страниц; включите распознавание.")
                              .arg(shown)};
    const auto notes = std::const_pointer_cast<PageNotes>(text.notes);
    // Counts the pages sent to recognition, including those found blank.
    notes->recognisedPages = int(pictures.size());
    notes->pageFiles = std::move(pageFiles);
    return text;
}

void installPageReader()
{
    setPageReader(&readPages);
}

} // namespace brevaro

#include "pdf/PdfText.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace brevaro {

namespace {

constexpr int MaxThreads = 4;

} // namespace

Expected<std::vector<PlacedPage>> readTextLayers(const PdfFile &file, const ReadControl &control)
{
    const int count = file.pageCount();
    // A thread a core, each with the file opened anew (poppler's documents are not shared), for
    // documents long enough to be worth it.
    const int threads = count < 16 ? 1 : std::clamp(QThread::idealThreadCount(), 1, MaxThreads);
    std::vector<PlacedPage> pages;
    pages.resize(size_t(count));
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    QString error;
    auto work = [&](const PdfFile &own) {
        for (int i; !failed && !control.cancelled() && (i = next++) < count;) {
            Expected<PlacedPage> page = own.textPage(i);
            if (!page) {
                const std::lock_guard guard(lock);
                if (!failed.exchange(true))
                    error = page.error();
                return;
            }
            pages[size_t(i)] = std::move(*page);
            if (control.progress)
                control.progress(++done, count);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back([&] {
            if (const Expected<PdfFile> own = file.reopen())
                work(*own);
        });
    }
    work(file);
    for (std::thread &t : pool)
        t.join();
    if (control.cancelled())
        return Unexpected{QString()};
    if (failed)
        return Unexpected{error};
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

/*
 * Reads the text layers of a range of pages, on several threads when the range is long, and words
 * the refusal of answer markings that cannot be seen on a page. The calling thread works alongside
 * the pool, and a shared counter deals out the pages.
 */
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

// Reads pages from `from` up to but not including `to`. Null means success, an empty string a
// cancelled run, other text the error. sink runs under the lock, one call at a time but on any of
// the threads and in no fixed page order: enough for PageFlow::measure(), not for flow().
std::optional<QString> readTextLayers(const PdfFile &file, int from, int to,
                                      const ReadControl &control,
                                      const std::function<void(PlacedPage &&)> &sink, bool fonts)
{
    const int count = to - from;
    // Opening the file again costs more than a few pages take.
    const int threads = count < 16 ? 1 : std::clamp(QThread::idealThreadCount(), 1, MaxThreads);
    std::atomic<int> next{from}, done{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    QString error;
    auto work = [&](const PdfFile &own) {
        // next++ hands each index to one thread; the counter may run past `to`, which ends the
        // loop.
        for (int i; !failed && !control.cancelled() && (i = next++) < to;) {
            Expected<PlacedPage> page = own.textPage(i, fonts);
            const std::lock_guard guard(lock);
            if (!page) {
                // Only the first failure sets the message. Pages already being read elsewhere may
                // still reach sink afterwards.
                if (!failed.exchange(true))
                    error = page.error();
                return;
            }
            sink(std::move(*page));
            if (control.progress)
                control.progress(++done, count);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back([&] {
            // A thread that cannot reopen the file just ends, and the others take its pages.
            if (const Expected<PdfFile> own = file.reopen())
                work(*own);
        });
    }
    work(file);
    for (std::thread &t : pool)
        t.join();
    // Checked after the joins and before the error, so cancelling wins over a failure.
    if (control.cancelled())
        return QString();
    if (failed)
        return error;
    return std::nullopt;
}

std::optional<QString> unknownMarking(MarkedBy marking, bool picture, const QString &shown)
{
    if (marking == MarkedBy::None || (marking == MarkedBy::Bold && !picture))
        return std::nullopt;
    if (picture)
        return QStringLiteral("Изображение «%1» не прочитано: на снимке выделение не "
                              "распознаётся; отметьте правильные ответы знаком в тексте "
                              "(«Сохранить текст…») или выключите «Правильный ответ выделен в "
                              "документе».")
            .arg(shown);
    // Bold never gets this far: it was accepted for a PDF or refused above for a picture.
    return QStringLiteral("Документ «%1» не прочитан: в PDF и на снимках видно только выделение "
                          "полужирным, а не %2; выберите «полужирный» или знак в тексте.")
        .arg(shown, marking == MarkedBy::Underline ? QStringLiteral("подчёркиванием")
                    : marking == MarkedBy::Highlight ? QStringLiteral("цветом фона")
                                                     : QStringLiteral("цветом текста"));
}

} // namespace brevaro

#pragma once

#include "common/Expected.h"

#include <QEventLoop>
#include <QString>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

namespace brevaro {

// Runs work on a thread of its own while this one goes on processing events, so that the window
// repaints and answers input however long the work takes. Returns the work's result, or what
// stopped it (memory running out) in words for a warning.
template <class Work> auto workAside(Work work) -> Expected<std::invoke_result_t<Work &>, QString>
{
    std::optional<std::invoke_result_t<Work &>> result;
    QString failure;
    // QThread::wait() orders the work's writes before the reads below, but through a futex that
    // ThreadSanitizer does not see; this flag makes the hand-over visible to it.
    std::atomic<bool> handedOver{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            result.emplace(work());
        } catch (const std::bad_alloc &) {
            failure = QStringLiteral("недостаточно памяти");
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        handedOver.store(true, std::memory_order_release);
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // The loop may also have been ended by the application quitting.
    thread->wait();
    (void)handedOver.load(std::memory_order_acquire);
    if (!result)
        return Unexpected{failure};
    return std::move(*result);
}

} // namespace brevaro

#pragma once

#include "common/Expected.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace brevaro {

// Work run on a thread of its own while the window's thread goes on processing events. The
// result is handed back only after the thread is joined, an order every tool sees (a wait on
// QThread goes through a futex ThreadSanitizer cannot see). One piece of work at a time.
template <class Result> class AsideWork
{
public:
    AsideWork() = default;
    AsideWork(const AsideWork &) = delete;
    AsideWork &operator=(const AsideWork &) = delete;
    ~AsideWork() { join(); }

    // Starts work; when it has ended, done is called on context's thread, unless the result has
    // been taken by then (take() waits for it) or another work started since.
    template <class Work> void start(QObject *context, Work work, std::function<void()> done)
    {
        join();
        const quint64 generation = ++m_started;
        m_thread = std::thread([this, context, generation, work = std::move(work),
                                done = std::move(done)]() mutable {
            try {
                m_result.emplace(work());
            } catch (const std::bad_alloc &) {
                m_failure = QStringLiteral("недостаточно памяти");
            } catch (const std::exception &e) {
                m_failure = QString::fromLocal8Bit(e.what());
            }
            QMetaObject::invokeMethod(
                context,
                [this, generation, done = std::move(done)] {
                    if (generation == m_started && m_thread.joinable())
                        done();
                },
                Qt::QueuedConnection);
        });
    }

    // Whether work was started and its result not taken yet.
    bool pending() const { return m_thread.joinable(); }

    // Waits for the work to end; its result, or what stopped it (memory running out) in words
    // for a warning.
    Expected<Result, QString> take()
    {
        join();
        std::optional<Result> result = std::exchange(m_result, std::nullopt);
        const QString failure = std::exchange(m_failure, QString());
        if (!result)
            return Unexpected{failure};
        return std::move(*result);
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::thread m_thread;
    std::optional<Result> m_result;
    QString m_failure;
    quint64 m_started = 0; // read and written on the starting thread only
};

// Runs work aside and processes events until it ends, so that the window repaints and answers
// input however long the work takes. Returns the work's result, or what stopped it.
template <class Work> auto runAside(Work work) -> Expected<std::invoke_result_t<Work &>, QString>
{
    AsideWork<std::invoke_result_t<Work &>> aside;
    QEventLoop loop;
    aside.start(&loop, std::move(work), [&loop] { loop.quit(); });
    // The loop may also be ended by the application quitting; take() waits for the work then.
    loop.exec();
    return aside.take();
}

} // namespace brevaro

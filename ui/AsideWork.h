#pragma once

#include "common/Expected.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace brevaro {

// Tells the thread that made it, through that thread's events, that work aside has ended. Qt
// itself makes and frees what carries the news, so that nothing made on one thread is freed by
// code of ours on the other.
class AsideNotice : public QObject
{
    Q_OBJECT

public:
    explicit AsideNotice(std::function<void()> done) : m_done(std::move(done)) {}

    // Called from the work's thread: done is called on this object's thread.
    void post() { QMetaObject::invokeMethod(this, "arrived", Qt::QueuedConnection); }

    // Done is not called any more, and the notice goes as soon as it can: at once, or after
    // the done it is calling now.
    static void dismiss(std::unique_ptr<AsideNotice> notice)
    {
        if (!notice)
            return;
        notice->m_done = nullptr;
        if (notice->m_calling)
            notice.release()->m_dismissed = true;
    }

private Q_SLOTS:
    void arrived()
    {
        const std::function<void()> done = m_done;
        if (!done)
            return;
        m_calling = true;
        done();
        m_calling = false;
        if (m_dismissed)
            deleteLater();
    }

private:
    std::function<void()> m_done;
    bool m_calling = false;
    bool m_dismissed = false;
};

// Work run on a thread of its own while the window's thread goes on processing events. The
// result is handed back only after the thread is joined, an order ThreadSanitizer sees (a wait
// on QThread goes through a futex it cannot see). One piece of work at a time.
template <class Result> class AsideWork
{
public:
    AsideWork() = default;
    AsideWork(const AsideWork &) = delete;
    AsideWork &operator=(const AsideWork &) = delete;
    ~AsideWork()
    {
        join();
        AsideNotice::dismiss(std::move(m_notice));
    }

    // Starts work; when it has ended, done is called on this thread, unless the result has been
    // taken by then (take() waits for it).
    template <class Work> void start(Work work, std::function<void()> done)
    {
        join();
        AsideNotice::dismiss(std::move(m_notice));
        m_notice = std::make_unique<AsideNotice>(std::move(done));
        m_thread = std::thread([this, notice = m_notice.get(), work = std::move(work)]() mutable {
            try {
                m_result.emplace(work());
            } catch (const std::bad_alloc &) {
                m_failure = QStringLiteral("недостаточно памяти");
            } catch (const std::exception &e) {
                m_failure = QString::fromLocal8Bit(e.what());
            }
            notice->post();
        });
    }

    // Whether work was started and its result not taken yet.
    bool pending() const { return m_thread.joinable(); }

    // Waits for the work to end; its result, or what stopped it (memory running out) in words
    // for a warning.
    Expected<Result, QString> take()
    {
        join();
        AsideNotice::dismiss(std::move(m_notice));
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
    std::unique_ptr<AsideNotice> m_notice;
    std::optional<Result> m_result;
    QString m_failure;
};

// Runs work aside and processes events until it ends, so that the window repaints and answers
// input however long the work takes. Returns the work's result, or what stopped it.
template <class Work> auto runAside(Work work) -> Expected<std::invoke_result_t<Work &>, QString>
{
    AsideWork<std::invoke_result_t<Work &>> aside;
    QEventLoop loop;
    aside.start(std::move(work), [&loop] { loop.quit(); });
    // The loop may also be ended by the application quitting; take() waits for the work then.
    loop.exec();
    return aside.take();
}

} // namespace brevaro

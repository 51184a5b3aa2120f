#include "common/Parallel.h"

#include <QtGlobal>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace brevaro {

namespace {

// A thread kept between calls, so that a process that converts again and again (the window over a
// long session, a fuzzer running a conversion per input) does not start one per call: besides the
// cost of starting it, a sanitizer's runtime keeps a record of every thread that ever ran, and
// those records add up without bound.
class HelperThread
{
public:
    ~HelperThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Starts task on the helper thread and returns its number for wait(); 0 when the helper is
    // busy with another caller's task or no thread can be started.
    quint64 tryStart(const std::function<void()> &task)
    {
        const std::lock_guard lock(m_mutex);
        if (m_task)
            return 0;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { serve(); });
            } catch (const std::system_error &) {
                return 0;
            }
        }
        m_task = &task;
        m_changed.notify_all();
        return ++m_started;
    }

    // Waits for task number started to end.
    void wait(quint64 started)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished >= started; });
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_task != nullptr || m_quit; });
            if (m_task == nullptr)
                return;
            lock.unlock();
            (*m_task)();
            lock.lock();
            m_task = nullptr;
            ++m_finished;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()> *m_task = nullptr; // must not throw
    quint64 m_started = 0, m_finished = 0;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace

void inParallel(const std::function<void()> &first, const std::function<void()> &second)
{
    std::exception_ptr firstFailure, secondFailure;
    const std::function<void()> guardedFirst = [&] {
        try {
            first();
        } catch (...) {
            firstFailure = std::current_exception();
        }
    };
    static HelperThread helper;
    std::thread worker;
    const quint64 onHelper = helper.tryStart(guardedFirst);
    if (onHelper == 0) {
        // The helper is taken (two runs at once): a thread for this call only.
        try {
            worker = std::thread(guardedFirst);
        } catch (const std::system_error &) {
            // No thread to be had: the same work, one part after the other.
            first();
            second();
            return;
        }
    }
    try {
        second();
    } catch (...) {
        secondFailure = std::current_exception();
    }
    if (onHelper != 0)
        helper.wait(onHelper);
    else
        worker.join();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    if (secondFailure)
        std::rethrow_exception(secondFailure);
}

qsizetype indexOfByte(QByteArrayView bytes, char c)
{
    // Below this, a second thread costs more than it saves.
    constexpr qsizetype ParallelMinimum = 8 * 1024 * 1024;
    if (bytes.size() < ParallelMinimum)
        return bytes.indexOf(c);
    const qsizetype half = bytes.size() / 2;
    qsizetype first = -1, second = -1;
    inParallel([&] { second = bytes.sliced(half).indexOf(c); },
               [&] { first = bytes.first(half).indexOf(c); });
    return first >= 0 ? first : second >= 0 ? half + second : -1;
}

} // namespace brevaro

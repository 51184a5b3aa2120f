#include "common/Parallel.h"

#include <QtGlobal>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// What the two threads of inOrder share.
class PieceQueue
{
public:
    PieceQueue(size_t count, size_t window) : m_count(count), m_window(window), m_made(count) {}

    // The next piece to make, or count when there is none (all taken up, or stopped); waits
    // while the window is full when wait is true.
    size_t claim(bool wait)
    {
        std::unique_lock lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return m_stop || !windowFull(); });
        if (m_stop || m_claimed >= m_count || windowFull())
            return m_count;
        return m_claimed++;
    }
    void made(size_t i)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_made[i] = 1;
        }
        m_changed.notify_all();
    }
    // Whether the next piece to take is made; waits for it, or for a failure, when wait is true.
    bool nextMade(bool wait)
    {
        std::unique_lock lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return m_made[m_taken] != 0 || m_failure; });
        return m_made[m_taken] != 0;
    }
    void taken()
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_taken;
        }
        m_changed.notify_all();
    }
    void stop(std::exception_ptr failure = {})
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            if (failure && !m_failure)
                m_failure = failure;
        }
        m_changed.notify_all();
    }
    std::exception_ptr failure()
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }
    size_t nextToTake() const { return m_taken; } // on the taking thread only

private:
    bool windowFull() const { return m_claimed >= m_taken + m_window; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const size_t m_count, m_window;
    std::vector<unsigned char> m_made;
    size_t m_claimed = 0, m_taken = 0;
    bool m_stop = false;
    std::exception_ptr m_failure;
};

} // namespace

void inOrder(size_t count, size_t window, const std::function<void(size_t)> &make,
             const std::function<bool(size_t)> &take)
{
    const auto plain = [&] {
        for (size_t i = 0; i < count; ++i) {
            make(i);
            if (!take(i))
                return;
        }
    };
    if (count <= 1 || window == 0)
        return plain();
    PieceQueue queue(count, window);
    const std::thread::id caller = std::this_thread::get_id();
    const auto helper = [&] {
        // Run on this very thread when no other could be started, it must not wait for the
        // taker, which runs after it: it makes what the window holds and leaves the rest.
        const bool alongside = std::this_thread::get_id() != caller;
        try {
            for (size_t i; (i = queue.claim(alongside)) < count;) {
                make(i);
                queue.made(i);
            }
        } catch (...) {
            queue.stop(std::current_exception());
        }
    };
    const auto taker = [&] {
        try {
            while (queue.nextToTake() < count) {
                if (queue.nextMade(false)) {
                    const size_t i = queue.nextToTake();
                    const bool goOn = take(i);
                    queue.taken();
                    if (!goOn)
                        break;
                    continue;
                }
                if (const size_t i = queue.claim(false); i < count) {
                    make(i);
                    queue.made(i);
                } else if (!queue.nextMade(true)) {
                    break; // the helper failed
                }
            }
        } catch (...) {
            queue.stop(std::current_exception());
        }
        queue.stop();
    };
    inParallel(helper, taker);
    if (const std::exception_ptr failure = queue.failure())
        std::rethrow_exception(failure);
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

#include "common/MappingGuard.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace brevaro {

namespace {

// What the signal handler reads: only lock-free atomics.
struct Slot
{
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0}; // 0 while the slot watches nothing
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> changed{false};
};

std::array<Slot, 32> slots;
std::atomic<bool> anyPageGone{false};
// Set once, before any guard: read by the handler as it stands.
QByteArray exitMessage;
std::atomic<int> exitCode{-1};
struct sigaction previous;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const auto pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    for (Slot &slot : slots) {
        const std::uintptr_t begin = slot.begin.load();
        if (begin == 0 || address < begin || address >= slot.end.load())
            continue;
        if (const int code = exitCode.load(); code >= 0) {
            // Two threads may meet gone pages at once: one says so and ends the process.
            static std::atomic<bool> exiting{false};
            while (exiting.exchange(true))
                ::pause();
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, exitMessage.constData(), size_t(exitMessage.size()));
            ::_exit(code);
        }
        void *page = reinterpret_cast<void *>(address & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        slot.changed.store(true);
        anyPageGone.store(true);
        // The read is made again and finds zeros.
        return;
    }
    // Not a guarded range: whatever handled the signal before does so now.
    ::sigaction(SIGBUS, &previous, nullptr);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
        previous.sa_handler != SIG_IGN)
        previous.sa_handler(signal);
    else if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction)
        previous.sa_sigaction(signal, info, context);
}

void installHandler()
{
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous);
}

} // namespace

MappingGuard::MappingGuard(const void *begin, qint64 size)
{
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    for (int i = 0; i < int(slots.size()); ++i) {
        if (slots[i].taken.exchange(true))
            continue;
        slots[i].changed.store(false);
        slots[i].end.store(from + std::uintptr_t(size));
        slots[i].begin.store(from);
        m_slot = i;
        return;
    }
}

MappingGuard::~MappingGuard()
{
    if (m_slot < 0)
        return;
    slots[m_slot].begin.store(0);
    slots[m_slot].taken.store(false);
}

bool MappingGuard::changed() const
{
    return m_slot >= 0 && slots[m_slot].changed.load();
}

void MappingGuard::exitOnChange(const QByteArray &message, int code)
{
    exitMessage = message;
    exitCode.store(code);
}

bool MappingGuard::anyChanged()
{
    return anyPageGone.load();
}

} // namespace brevaro

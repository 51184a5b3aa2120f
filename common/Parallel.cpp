#include "common/Parallel.h"

#include <exception>
#include <system_error>
#include <thread>

namespace brevaro {

void inParallel(const std::function<void()> &first, const std::function<void()> &second)
{
    std::exception_ptr firstFailure, secondFailure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                first();
            } catch (...) {
                firstFailure = std::current_exception();
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the same work, one part after the other.
        first();
        second();
        return;
    }
    try {
        second();
    } catch (...) {
        secondFailure = std::current_exception();
    }
    worker.join();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    if (secondFailure)
        std::rethrow_exception(secondFailure);
}

} // namespace brevaro

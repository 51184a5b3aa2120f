#pragma once

#include <QByteArrayView>
#include <functional>

namespace brevaro {

// Runs first on another thread (one kept for the next call) and second on this
// one, and returns when both are done. An exception from either (memory running out) comes out
// here, after both have ended; when no thread can be started, the two run one
// after the other.
void inParallel(const std::function<void()> &first, const std::function<void()> &second);

// Makes count pieces and hands them over in order: make(i) runs on this thread and on a helper
// at once, take(i) on this thread for i = 0, 1, ... as soon as piece i is made, with at most
// window pieces made and not yet taken (make(i) may keep piece i in slot i % window). take
// returning false stops the work: no piece after it is handed over. An exception from make or
// take comes out here once the helper has stopped. With one piece, or no thread to be had,
// make(i) and take(i) run one after the other on this thread, the plain order.
void inOrder(size_t count, size_t window, const std::function<void(size_t)> &make,
             const std::function<bool(size_t)> &take);

// The first place of byte c in bytes, or -1; a large block is searched in two halves at once,
// which also shares the first touch of a freshly mapped file between two threads.
qsizetype indexOfByte(QByteArrayView bytes, char c);

} // namespace brevaro

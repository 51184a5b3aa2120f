#pragma once

#include <QByteArrayView>
#include <functional>

namespace brevaro {

// Runs first on another thread (one kept for the next call) and second on this
// one, and returns when both are done. An exception from either (memory running out) comes out
// here, after both have ended; when no thread can be started, the two run one
// after the other.
void inParallel(const std::function<void()> &first, const std::function<void()> &second);

// The first place of byte c in bytes, or -1; a large block is searched in two halves at once,
// which also shares the first touch of a freshly mapped file between two threads.
qsizetype indexOfByte(QByteArrayView bytes, char c);

} // namespace brevaro

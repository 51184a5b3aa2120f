#pragma once

#include <QtGlobal>

namespace brevaro {

// Bytes this process can still take before the machine runs short: the least of the memory the
// system has available, what the process's control group still allows and what its
// address-space limit still leaves. Reads the system's figures anew on every call.
qint64 availableMemory();

} // namespace brevaro

#pragma once

#include <QByteArray>
#include <cstddef>
#include <vector>

namespace brevaro {

// Asks the system to back a large block that has not been touched yet with large pages. Where
// each first touch of a small page is costly (virtual machines), filling hundreds of megabytes
// otherwise spends most of its time in page faults. Does nothing where there is no such advice.
void preferLargePages(void *data, std::size_t bytes);

// The same for what a container has reserved; call it right after reserving.
inline void preferLargePages(QByteArray &bytes)
{
    if (bytes.capacity() > 0)
        preferLargePages(bytes.data(), std::size_t(bytes.capacity()));
}

template <class T> void preferLargePages(std::vector<T> &items)
{
    preferLargePages(items.data(), items.capacity() * sizeof(T));
}

} // namespace brevaro

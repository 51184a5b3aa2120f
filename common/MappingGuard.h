#pragma once

#include <QByteArray>

namespace brevaro {

// Keeps reads of a mapped file from killing the process when the file shrinks meanwhile: a
// page past the file's new end, which would raise SIGBUS, is replaced by a page of zeros, and
// the change is noted. Destroy the guard before the range is unmapped.
class MappingGuard
{
public:
    MappingGuard(const void *begin, qint64 size);
    ~MappingGuard();
    MappingGuard(const MappingGuard &) = delete;
    MappingGuard &operator=(const MappingGuard &) = delete;

    // Whether the range is watched; a process watches only a few ranges at once.
    bool active() const { return m_slot >= 0; }
    // Whether a page of the range was gone when it was read.
    bool changed() const;
    // Whether any guarded range of the process has had a page gone.
    static bool anyChanged();
    // From then on a page gone ends the process at once: the message goes to standard error
    // and the process exits with the code. For a program that reads one input and can only
    // stop when it changes; code that walks a text twice may not meet what it met before.
    static void exitOnChange(const QByteArray &message, int exitCode);

private:
    int m_slot = -1;
};

} // namespace brevaro

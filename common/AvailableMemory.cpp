/*
 * Turns three system figures into one number of bytes by taking their minimum. A figure that is
 * absent, unreadable or without a limit becomes Unlimited, the largest qint64, and so drops out;
 * if all three do, the result is Unlimited itself.
 */
#include "common/AvailableMemory.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <limits>
#include <sys/resource.h>

namespace brevaro {

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

QByteArray readSmallFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// The value of "Name: N kB" in a /proc file, in bytes.
qint64 procField(const QByteArray &text, const char *name)
{
    const qsizetype at = text.indexOf(name);
    if (at < 0)
        return Unlimited;
    bool ok = false;
    // "MemAvailable:   2048 kB" leaves "2048" after trimming and splitting, which gives 2048 *
    // 1024 = 2097152 bytes.
    const qint64 kb = text.mid(at + qstrlen(name)).trimmed().split(' ').value(0).toLongLong(&ok);
    return ok ? kb * 1024 : Unlimited;
}

// What the cgroup (v2) of the process still allows.
qint64 groupRoom()
{
    const QByteArray self = readSmallFile("/proc/self/cgroup");
    const qsizetype at = self.indexOf("0::");
    if (at < 0)
        return Unlimited;
    // The line "0::/a" leads to the folder /sys/fs/cgroup/a.
    const QByteArray group = "/sys/fs/cgroup" + self.mid(at + 3).split('\n').value(0);
    bool okMax = false, okCurrent = false;
    const qint64 max =
        readSmallFile((group + "/memory.max").constData()).trimmed().toLongLong(&okMax);
    const qint64 current =
        readSmallFile((group + "/memory.current").constData()).trimmed().toLongLong(&okCurrent);
    // A group without a limit holds the word "max" in memory.max, which does not parse and so
    // counts as Unlimited. Usage above the limit gives 0, not a negative room.
    return okMax && okCurrent ? std::max<qint64>(max - current, 0) : Unlimited;
}

qint64 addressSpaceRoom()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    const qint64 used = procField(readSmallFile("/proc/self/status"), "VmSize:");
    return used == Unlimited ? Unlimited : std::max<qint64>(qint64(limit.rlim_cur) - used, 0);
}

} // namespace

qint64 availableMemory()
{
    return std::min({procField(readSmallFile("/proc/meminfo"), "MemAvailable:"), groupRoom(),
                     addressSpaceRoom()});
}

} // namespace brevaro

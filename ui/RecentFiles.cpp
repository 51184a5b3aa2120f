/*
 * Keeps a short list of absolute file paths, newest first, by removing a path before putting it in
 * front.
 */
#include "ui/RecentFiles.h"

#include <QFileInfo>

namespace brevaro {

namespace {

// One file under two spellings ("a/../b.txt", "b.txt") is one entry.
QString canonical(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

void RecentFiles::setPaths(const QStringList &paths)
{
    m_paths.clear();
    // Goes backwards because add() puts each path first: a, b, c are added as c, b, a and end up
    // as a, b, c.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        if (!it->isEmpty())
            add(*it);
    }
}

void RecentFiles::add(const QString &path)
{
    const QString file = canonical(path);
    m_paths.removeAll(file);
    m_paths.prepend(file);
    while (m_paths.size() > Limit)
        m_paths.removeLast();
}

void RecentFiles::remove(const QString &path)
{
    m_paths.removeAll(canonical(path));
}

} // namespace brevaro

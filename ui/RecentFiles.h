#pragma once

#include <QString>
#include <QStringList>

namespace brevaro {

// The files loaded last, the latest first, each once.
class RecentFiles
{
public:
    static constexpr int Limit = 8;

    const QStringList &paths() const { return m_paths; }
    void setPaths(const QStringList &paths);
    // Puts the file first, dropping an earlier copy and whatever passes the limit.
    void add(const QString &path);
    void remove(const QString &path);

private:
    QStringList m_paths;
};

} // namespace brevaro

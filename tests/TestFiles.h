#pragma once

// Whole-file helpers shared by the suites; a failed write shows in the
// caller's QVERIFY.

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

#pragma once

// Helpers shared by the suites: whole files, encoded texts, a limit on the
// size of written files. A failed write shows in the caller's QVERIFY.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringEncoder>

// Sanitizer builds reserve far more address space than a memory limit of a test allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BREVARO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BREVARO_SANITIZED 1
#endif
#endif

#if __has_include(<sys/resource.h>)
#include <csignal>
#include <sys/resource.h>
#define BREVARO_HAS_FILE_SIZE_LIMIT 1
#endif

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

// A text in an encoding Qt knows, with its byte-order mark when asked.
inline QByteArray encoded(const QString &text, const char *encoding, bool bom = false)
{
    QStringEncoder enc(encoding,
                       bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    const QByteArray bytes = enc.encode(text);
    Q_ASSERT(!enc.hasError());
    return bytes;
}

#ifdef BREVARO_CONVERT
// One run of brevaro-convert: its exit code (-1 when it crashed) and what it wrote.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

inline Run convert(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(BREVARO_CONVERT), arguments);
    p.waitForFinished(60000);
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
#endif

#ifdef BREVARO_HAS_FILE_SIZE_LIMIT
// Limits the size of files this process writes, so that a write fails part
// way with EFBIG (the signal that would end the process is ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool applied() const { return m_applied; }

    // The same for a child process, before it starts its program.
    static void applyHere(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_applied = false;
};
#endif

#ifdef QT_WIDGETS_LIB
#include "ui/Desktop.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"

#include <QTemporaryDir>
#include <memory>

// What the window suites set up around each test function: a fresh folder for Settings.ini and
// the files a test writes; message boxes recorded, file dialogs scripted and the desktop
// recorded, so that nothing waits for a user. A suite derives from it beside QObject and calls
// these from its init() and cleanup().
class WindowTestScratch
{
protected:
    // False when no folder could be made.
    bool setUpWindowTest()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        m_settingsPath = m_dir->filePath(QStringLiteral("Settings.ini"));
        brevaro::MessageBoxes::setRecording(true);
        brevaro::FileDialogs::setScripted(true);
        brevaro::Desktop::setRecording(true);
        return true;
    }
    void tearDownWindowTest()
    {
        brevaro::MessageBoxes::setRecording(false);
        brevaro::FileDialogs::setScripted(false);
        brevaro::Desktop::setRecording(false);
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settingsPath;
};
#endif

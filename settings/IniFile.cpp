#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brevaro {

namespace {

// Settings take a few hundred bytes; more than this is no settings file.
constexpr qint64 MaxFileSize = 4 << 20;

// Longest value a profile-file reader takes back (a buffer of 2048 characters with the end mark).
constexpr qsizetype maxValueLength = 2047;

QStringView trimmed(QStringView s)
{
    while (!s.isEmpty() && s.front().unicode() <= 32)
        s = s.sliced(1);
    while (!s.isEmpty() && s.back().unicode() <= 32)
        s.chop(1);
    return s;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// The name of a section header line, or nothing when the line is not one.
std::optional<QStringView> sectionOf(QStringView line)
{
    const QStringView t = trimmed(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    QStringView name = t.sliced(1);
    const qsizetype close = name.indexOf(u']');
    if (close >= 0)
        name.truncate(close);
    return trimmed(name);
}

struct KeyLine
{
    QStringView name;
    QStringView value; // as it stands after "=", untrimmed
};

// A key line is any line with "=" that is neither a comment nor a section header.
std::optional<KeyLine> keyLineOf(QStringView line)
{
    const QStringView t = trimmed(line);
    if (t.startsWith(u';') || t.startsWith(u'['))
        return std::nullopt;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine{trimmed(line.first(eq)), line.sliced(eq + 1)};
}

// One line: valid UTF-8 is UTF-8, anything else Windows-1251, the code page older copies of the
// file were written in. Line by line, so that a value typed in either keeps its letters.
QString decodeLine(QByteArrayView line, QStringDecoder &cp1251)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(line);
    if (!utf8.hasError())
        return text;
    if (!cp1251.isValid())
        return QString::fromLatin1(line);
    return cp1251(line);
}

// The text as it must stand after "=" to be read back unchanged: surrounding spaces and one pair
// of enclosing quotes are removed on reading, so such a value is wrapped in double quotes.
QString storedText(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    const bool needsQuotes = first.unicode() <= 32 || last.unicode() <= 32 ||
                             (value.size() >= 2 && isQuote(first) && last == first);
    return needsQuotes ? u'"' + value + u'"' : value;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The failure names the file and, on a line of its own, the reason.
SaveResult failure(const QString &path, const QString &reason)
{
    QString message = QStringLiteral("Не удалось записать файл настроек «%1»")
                          .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    if (!reason.isEmpty())
        message += u'\n' + reason;
    return Unexpected{message};
}

// Held while a save reads, changes and writes the file, so that another process saving at the
// same time keeps this one's keys and this one keeps its. The lock file stays: removing it
// would let a third process lock a new one while the second still holds the old.
class SaveLock
{
public:
    explicit SaveLock(const QString &target)
        : m_fd(::open(QFile::encodeName(target + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        // A folder that takes no lock file takes no saved file either: the save says why.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SaveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SaveLock(const SaveLock &) = delete;
    SaveLock &operator=(const SaveLock &) = delete;

private:
    int m_fd;
};

// Where the file's bytes live: a link stands for its target, which may not exist yet.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

} // namespace

bool holdsLineBreak(QStringView value)
{
    return value.contains(u'\n') || value.contains(u'\r');
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    const qsizetype firstLf = rest.indexOf('\n');
    if (firstLf >= 0 && (firstLf == 0 || rest[firstLf - 1] != '\r'))
        ini.m_lineEnd = QStringLiteral("\n");
    // CR LF, LF and a lone CR each end a line: a CR kept inside a value could never be written
    // back. One pass, each line decoded on its own.
    QStringDecoder cp1251("windows-1251");
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r')
            ++end;
        ini.m_lines.append(decodeLine(rest.first(end), cp1251));
        if (end + 1 < rest.size() && rest[end] == '\r' && rest[end + 1] == '\n')
            ++end;
        rest = rest.sliced(std::min(end + 1, rest.size()));
    }
    return ini;
}

Expected<IniFile> IniFile::read(const QString &path)
{
    const QFileInfo info(resolvedPath(path));
    if (!info.exists() && !info.isSymLink())
        return IniFile();
    // A FIFO or a device would block or never end: only a regular file is read.
    if (!info.isFile())
        return Unexpected{QStringLiteral("это не обычный файл (канал или устройство)")};
    // Settings take a few hundred bytes; a file many times larger is something else.
    if (info.size() > MaxFileSize)
        return Unexpected{
            QStringLiteral("файл больше %1 МБ — это не файл настроек").arg(MaxFileSize >> 20)};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected{systemErrorText(errno)};
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return Unexpected{file.errorString()};
    if (bytes.size() > MaxFileSize)
        return Unexpected{
            QStringLiteral("файл больше %1 МБ — это не файл настроек").arg(MaxFileSize >> 20)};
    return fromBytes(bytes);
}

qsizetype IniFile::find(QStringView section, QStringView key) const
{
    bool inside = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (const auto name = sectionOf(m_lines[i])) {
            inside = sameName(*name, section);
            continue;
        }
        if (!inside)
            continue;
        const auto kl = keyLineOf(m_lines[i]);
        if (kl && sameName(kl->name, key))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const qsizetype i = find(section, key);
    if (i < 0)
        return std::nullopt;
    QStringView v = trimmed(keyLineOf(m_lines[i])->value);
    if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    if (v.size() > maxValueLength) {
        v.truncate(maxValueLength);
        if (v.back().isHighSurrogate())
            v.chop(1);
    }
    return v.toString();
}

bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // A line break would split the line and could not be read back.
    if (holdsLineBreak(value))
        return false;
    const QString stored = storedText(value);
    const qsizetype i = find(section, key);
    if (i >= 0) {
        m_lines[i] = keyLineOf(m_lines[i])->name.toString() + u'=' + stored;
        return true;
    }
    qsizetype after = -1;
    for (qsizetype j = 0; j < m_lines.size(); ++j) {
        if (const auto name = sectionOf(m_lines[j])) {
            if (after >= 0)
                break;
            if (sameName(*name, section))
                after = j;
        } else if (after >= 0 && keyLineOf(m_lines[j])) {
            after = j;
        }
    }
    if (after < 0) {
        m_lines.append(u'[' + section + u']');
        after = m_lines.size() - 1;
    }
    m_lines.insert(after + 1, key + u'=' + stored);
    return true;
}

void IniFile::removeKey(QStringView section, QStringView key)
{
    for (qsizetype i; (i = find(section, key)) >= 0;)
        m_lines.removeAt(i);
}

QByteArray IniFile::toUtf8() const
{
    QString text;
    for (const QString &line : m_lines)
        text += line + m_lineEnd;
    return text.toUtf8();
}

SaveResult updateIniFile(const QString &path, const std::function<bool(IniFile &)> &edit)
{
    const QString target = resolvedPath(path);
    if (QFileInfo(target).isDir())
        return failure(path, QStringLiteral("это папка"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    const SaveLock lock(target);
    // What cannot be read cannot be kept; leave the file rather than overwrite it.
    Expected<IniFile> ini = IniFile::read(path);
    if (!ini)
        return failure(path, ini.error());
    if (!edit(*ini))
        return failure(path, {});
    const SaveResult saved = writeOutput(target, ini->toUtf8());
    if (!saved)
        return failure(path, saved.error());
    return SaveResult::success();
}

} // namespace brevaro

#include "settings/SettingsFile.h"

#include "settings/IntegerText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>

#include <optional>
#include <utility>

namespace brevaro {

namespace {

const QString sectionName = QStringLiteral("Options");

// Longest value the old program could read back (its buffer held 2048 characters with the end
// mark).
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

bool isOurSection(QStringView name)
{
    return name.compare(sectionName, Qt::CaseInsensitive) == 0;
}

// Lines of the file without their line ends, and the line end the file uses.
struct IniText
{
    QStringList lines;
    QString lineEnd = QStringLiteral("\r\n");

    // Index of the first line of the key, searching the sections "Options" in file order,
    // or -1.
    qsizetype find(QStringView key) const
    {
        bool inside = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (const auto section = sectionOf(lines[i])) {
                inside = isOurSection(*section);
                continue;
            }
            if (!inside)
                continue;
            const auto kl = keyLineOf(lines[i]);
            if (kl && kl->name.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    std::optional<QString> value(QStringView key) const
    {
        const qsizetype i = find(key);
        if (i < 0)
            return std::nullopt;
        QStringView v = trimmed(keyLineOf(lines[i])->value);
        if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front())
            v = v.sliced(1, v.size() - 2);
        if (v.size() > maxValueLength) {
            v.truncate(maxValueLength);
            if (v.back().isHighSurrogate())
                v.chop(1);
        }
        return v.toString();
    }

    // Replaces the first line of the key, or adds the key after the last key line of the first
    // section "Options", adding that section at the end of the file when there is none.
    void set(const QString &key, const QString &storedValue)
    {
        const qsizetype i = find(key);
        if (i >= 0) {
            lines[i] = keyLineOf(lines[i])->name.toString() + u'=' + storedValue;
            return;
        }
        qsizetype after = -1;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            if (const auto section = sectionOf(lines[j])) {
                if (after >= 0)
                    break;
                if (isOurSection(*section))
                    after = j;
            } else if (after >= 0 && keyLineOf(lines[j])) {
                after = j;
            }
        }
        if (after < 0) {
            lines.append(QLatin1Char('[') + sectionName + QLatin1Char(']'));
            after = lines.size() - 1;
        }
        lines.insert(after + 1, key + u'=' + storedValue);
    }

    QByteArray toUtf8() const
    {
        QString text;
        for (const QString &line : lines)
            text += line + lineEnd;
        return text.toUtf8();
    }
};

// Valid UTF-8 (with or without a byte order mark) is read as UTF-8; anything else as
// Windows-1251, the code page the old Windows program wrote.
QString decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    if (!cp1251.isValid())
        return QString::fromLatin1(bytes);
    return cp1251(bytes);
}

IniText parse(const QByteArray &bytes)
{
    IniText ini;
    const QString text = decode(bytes);
    const qsizetype firstLf = text.indexOf(u'\n');
    if (firstLf >= 0 && (firstLf == 0 || text[firstLf - 1] != u'\r'))
        ini.lineEnd = QStringLiteral("\n");
    // A lone CR ends a line too: kept inside a value it could never be written back.
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');
    ini.lines = unified.split(u'\n');
    if (ini.lines.constLast().isEmpty())
        ini.lines.removeLast();
    return ini;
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

void loadInteger(int &field, const IniText &ini, QStringView key)
{
    if (const auto text = ini.value(key)) {
        if (const auto number = readIntegerText(*text))
            field = *number;
    }
}

void loadText(QString &field, const IniText &ini, QStringView key)
{
    if (auto text = ini.value(key))
        field = std::move(*text);
}

SaveResult failure(const QString &path, const QString &reason = {})
{
    QString message = QStringLiteral("Unable to write to %1")
                          .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    if (!reason.isEmpty())
        message += QStringLiteral(": ") + reason;
    return {false, message};
}

} // namespace

QString settingsFilePath()
{
    const QString besideProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/Settings.ini");
    if (QFileInfo::exists(besideProgram) ||
        QFileInfo(QCoreApplication::applicationDirPath()).isWritable())
        return besideProgram;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/Settings.ini");
}

void LoadSettings(ConversionSettings &settings, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const IniText ini = parse(file.readAll());
    loadInteger(settings.Format, ini, u"Format");
    loadText(settings.KB, ini, u"KB");
    loadText(settings.KS, ini, u"KS");
    loadText(settings.Znak, ini, u"Znak");
    loadInteger(settings.SY, ini, u"SY");
    loadInteger(settings.KV, ini, u"KV");
    loadInteger(settings.Number, ini, u"Number");
}

SaveResult SaveSettings(const ConversionSettings &settings, const QString &path)
{
    const std::pair<QString, QString> keys[] = {
        {QStringLiteral("Format"), QString::number(settings.Format)},
        {QStringLiteral("KB"), storedText(settings.KB)},
        {QStringLiteral("KS"), storedText(settings.KS)},
        {QStringLiteral("Znak"), storedText(settings.Znak)},
        {QStringLiteral("KV"), QString::number(settings.KV)},
        {QStringLiteral("SY"), QString::number(settings.SY)},
        {QStringLiteral("Number"), QString::number(settings.Number)},
    };
    // A line break would split the line and could not be read back.
    for (const auto &[key, value] : keys) {
        if (value.contains(u'\n') || value.contains(u'\r'))
            return failure(path, QStringLiteral("the value of \"%1\" holds a line break").arg(key));
    }

    IniText ini;
    QFile existing(path);
    if (existing.exists()) {
        // What cannot be read cannot be kept; leave the file rather than overwrite it.
        if (!existing.open(QIODevice::ReadOnly))
            return failure(path);
        ini = parse(existing.readAll());
        existing.close();
    }
    for (const auto &[key, value] : keys)
        ini.set(key, value);

    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!saveFileAtomically(path, ini.toUtf8()).ok)
        return failure(path);
    return {};
}

} // namespace brevaro

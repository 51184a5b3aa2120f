#include "print/PrintSettings.h"

#include "common/IntegerText.h"
#include "settings/IniFile.h"

#include <algorithm>
#include <cmath>

namespace brevaro {

namespace {

const QString Section = QStringLiteral("Print");

struct PaperEntry
{
    PrintSettings::Paper paper;
    QPageSize::PageSizeId id;
    const char *name;
};

constexpr PaperEntry Papers[] = {
    {PrintSettings::Paper::A4, QPageSize::A4, "A4"},
    {PrintSettings::Paper::A5, QPageSize::A5, "A5"},
    {PrintSettings::Paper::A3, QPageSize::A3, "A3"},
    {PrintSettings::Paper::Letter, QPageSize::Letter, "Letter"},
};

std::optional<double> readNumber(QStringView text)
{
    QString t = text.trimmed().toString();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<bool> readFlag(QStringView text)
{
    const std::optional<int> n = readIntegerText(text.toString());
    if (!n)
        return std::nullopt;
    return *n != 0;
}

QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

void PrintSettings::clamp()
{
    columns = std::clamp(columns, MinColumns, MaxColumns);
    halfPoints = std::clamp(halfPoints, MinHalfPoints, MaxHalfPoints);
    marginMm = std::clamp(marginMm, MinMarginMm, MaxMarginMm);
    lineSpacing = std::clamp(lineSpacing, MinLineSpacing, MaxLineSpacing);
    fitPages = std::clamp(fitPages, 0, MaxFitPages);
}

QPageSize::PageSizeId pageSizeId(PrintSettings::Paper paper)
{
    for (const PaperEntry &e : Papers) {
        if (e.paper == paper)
            return e.id;
    }
    return QPageSize::A4;
}

QString paperName(PrintSettings::Paper paper)
{
    for (const PaperEntry &e : Papers) {
        if (e.paper == paper)
            return QLatin1String(e.name);
    }
    return QStringLiteral("A4");
}

std::optional<PrintSettings::Paper> paperFromName(QStringView name)
{
    for (const PaperEntry &e : Papers) {
        if (name.trimmed().compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.paper;
    }
    return std::nullopt;
}

QStringList paperNames()
{
    QStringList names;
    for (const PaperEntry &e : Papers)
        names.append(QLatin1String(e.name));
    return names;
}

std::optional<int> halfPointsFromText(QStringView text)
{
    const std::optional<double> points = readNumber(text);
    if (!points)
        return std::nullopt;
    const double half = *points * 2;
    if (half != std::floor(half) || half < PrintSettings::MinHalfPoints ||
        half > PrintSettings::MaxHalfPoints)
        return std::nullopt;
    return int(half);
}

QString halfPointsText(int halfPoints)
{
    return halfPoints % 2 ? QStringLiteral("%1.5").arg(halfPoints / 2)
                          : QString::number(halfPoints / 2);
}

QString halfPointsShown(int halfPoints)
{
    return halfPointsText(halfPoints).replace(u'.', u',');
}

QString decimalShown(double value)
{
    return QString::number(value).replace(u'.', u',');
}

void readPrintSettings(PrintSettings &s, const IniFile &ini)
{
    const auto text = [&ini](const char16_t *key) { return ini.value(Section, key); };
    if (const auto v = text(u"Paper")) {
        if (const auto paper = paperFromName(*v))
            s.paper = *paper;
    }
    const struct
    {
        const char16_t *key;
        bool &field;
    } flags[] = {{u"Landscape", s.landscape},
                 {u"ColumnRules", s.columnRules},
                 {u"Zebra", s.zebra},
                 {u"Header", s.header}};
    for (const auto &f : flags) {
        if (const auto v = text(f.key)) {
            if (const auto flag = readFlag(*v))
                f.field = *flag;
        }
    }
    const struct
    {
        const char16_t *key;
        int &field;
    } integers[] = {{u"Columns", s.columns}, {u"FitPages", s.fitPages}};
    for (const auto &i : integers) {
        if (const auto v = text(i.key)) {
            if (const auto n = readIntegerText(*v))
                i.field = *n;
        }
    }
    if (const auto v = text(u"Margin")) {
        if (const auto n = readNumber(*v))
            s.marginMm = *n;
    }
    if (const auto v = text(u"LineSpacing")) {
        if (const auto n = readNumber(*v))
            s.lineSpacing = *n;
    }
    if (const auto v = text(u"FontSize")) {
        // A size between the steps is taken to the half point below it.
        if (const auto n = readNumber(*v))
            s.halfPoints = int(std::clamp(std::floor(*n * 2), -1.0, 1000.0));
    }
    if (const auto v = text(u"Font"))
        s.fontFamily = v->trimmed();
    s.clamp();
}

void LoadPrintSettings(PrintSettings &settings, const QString &path)
{
    const Expected<IniFile> ini = IniFile::read(path);
    if (ini)
        readPrintSettings(settings, *ini);
}

SaveResult SavePrintSettings(const PrintSettings &s, const QString &path)
{
    const std::pair<QString, QString> keys[] = {
        {QStringLiteral("Paper"), paperName(s.paper)},
        {QStringLiteral("Landscape"), QString::number(int(s.landscape))},
        {QStringLiteral("Margin"), numberText(s.marginMm)},
        {QStringLiteral("Columns"), QString::number(s.columns)},
        {QStringLiteral("ColumnRules"), QString::number(int(s.columnRules))},
        {QStringLiteral("Font"), s.fontFamily},
        {QStringLiteral("FontSize"), halfPointsText(s.halfPoints)},
        {QStringLiteral("LineSpacing"), numberText(s.lineSpacing)},
        {QStringLiteral("Zebra"), QString::number(int(s.zebra))},
        {QStringLiteral("Header"), QString::number(int(s.header))},
        {QStringLiteral("FitPages"), QString::number(s.fitPages)},
    };
    return updateIniFile(path, [&keys](IniFile &ini) {
        for (const auto &[key, value] : keys) {
            // A font name cannot hold a line break; one that does is not stored.
            if (!ini.setValue(Section, key, value))
                ini.removeKey(Section, key);
        }
        return true;
    });
}

} // namespace brevaro

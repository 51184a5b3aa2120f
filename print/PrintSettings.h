#pragma once

#include "common/OutputWriter.h"

#include <QPageSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace brevaro {

class IniFile;

// How the crib list is laid out on paper. Sizes are in points (1/72 inch) unless named
// otherwise; the type size is kept in half points so that it only takes the sizes offered.
struct PrintSettings
{
    enum class Paper
    {
        A4,
        A5,
        A3,
        Letter
    };

    static constexpr int MinColumns = 1;
    static constexpr int MaxColumns = 10;
    static constexpr int MinHalfPoints = 6; // 3 pt
    static constexpr int MaxHalfPoints = 72;
    static constexpr double MinMarginMm = 0;
    static constexpr double MaxMarginMm = 50;
    static constexpr double MinLineSpacing = 0.8;
    static constexpr double MaxLineSpacing = 2.0;
    static constexpr int MaxFitPages = 9999;

    Paper paper = Paper::A4;
    bool landscape = false;
    double marginMm = 10;
    int columns = 4;
    bool columnRules = true;
    // Empty: the default narrow family.
    QString fontFamily;
    int halfPoints = 12;
    double lineSpacing = 1.0;
    bool zebra = false;
    bool header = true;
    // 0: the type size above is used; otherwise the largest size with which the rows fit into
    // this many pages.
    int fitPages = 0;

    // Brings every field into its range.
    void clamp();

    bool operator==(const PrintSettings &) const = default;
};

QPageSize::PageSizeId pageSizeId(PrintSettings::Paper paper);
QString paperName(PrintSettings::Paper paper);
// "A4", "a5", "Letter"...; nothing for other names.
std::optional<PrintSettings::Paper> paperFromName(QStringView name);
QStringList paperNames();

// A type size given as text: "5", "5.5" or "5,5" points, whole or half. Nothing for other
// texts or sizes out of range.
std::optional<int> halfPointsFromText(QStringView text);
QString halfPointsText(int halfPoints);
// The same with the decimal comma, for messages: "5,5".
QString halfPointsShown(int halfPoints);
// A number for messages, with the decimal comma: "0,8".
QString decimalShown(double value);

// The section "Print" of Settings.ini. Keys that are missing or unreadable leave their fields
// as they were; values out of range are brought into it.
void readPrintSettings(PrintSettings &settings, const IniFile &ini);
void LoadPrintSettings(PrintSettings &settings, const QString &path);
// Writes the section "Print", keeping everything else of the file as it was.
SaveResult SavePrintSettings(const PrintSettings &settings, const QString &path);

} // namespace brevaro

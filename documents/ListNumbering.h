#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <string>
#include <vector>

namespace brevaro {

// How a list level writes its number.
enum class NumberFormat
{
    Decimal,
    DecimalZero, // 01, 02, ... 10
    LowerLatin,
    UpperLatin,
    LowerRussian,
    UpperRussian,
    LowerRoman,
    UpperRoman,
    Bullet,
    None
};

// Word's w:numFmt values; anything unknown counts in decimal.
NumberFormat wordNumberFormat(QStringView value);
// ODF's style:num-format ("1", "a", "A", "i", "I", "а, б, .." and so on).
NumberFormat odfNumberFormat(QStringView value);

// How letters count on past the end of the alphabet.
enum class LetterCounting
{
    Word,           // aa, bb .. zz, aaa; Russian letters without ё, й, ъ, ы and ь
    LibreOffice,    // aa, ab .. az, ba; Russian letters without ё, й, ъ and ь
    LibreOfficeSync // aa, bb .. zz, aaa (style:num-letter-sync); LibreOffice's Russian letters
};

// n as the format writes it, letters counted on as counting says. Roman numerals past 3999 and
// numbers below 1 in letter formats fall back to decimal.
QString formatNumber(qint64 n, NumberFormat format, LetterCounting counting = LetterCounting::Word);

constexpr int MaxListLevels = 9;

// One level of a list: where it starts, how its number looks and the text around it.
// The pattern holds %1 .. %9 for the numbers of levels 1 .. 9, as Word's lvlText does.
struct ListLevel
{
    NumberFormat format = NumberFormat::Decimal;
    QString pattern;
    qint64 start = 1;
    // Numbers of every level in decimal ("legal" numbering).
    bool legal = false;
    // What stands between the number and the text (a tab or a space reads as one space).
    QString suffix = QStringLiteral(" ");
    LetterCounting letters = LetterCounting::Word;
};

using ListLevels = std::array<ListLevel, MaxListLevels>;

// The running numbers of one list. A level's number goes on from its last value; a new item
// at a level makes the deeper levels start over.
class ListCounters
{
public:
    // Moves level on and returns its new number.
    qint64 advance(int level, const ListLevels &levels);
    // The next item at level starts from value.
    void restartAt(int level, qint64 value);
    // The text of an item at level: the pattern with the numbers filled in.
    QString label(int level, const ListLevels &levels) const;
    // The numbers that label() fills in, by level; 0 for the levels its pattern does not show.
    // Equal numbers give an equal label.
    std::array<qint64, MaxListLevels> shownNumbers(int level, const ListLevels &levels) const;
    // The number that level shows in the labels of its own items and deeper ones.
    qint64 shown(int level, const ListLevels &levels) const
    {
        return m_set[size_t(level)] ? m_value[size_t(level)] : levels[size_t(level)].start;
    }

private:
    std::array<qint64, MaxListLevels> m_value{};
    std::array<bool, MaxListLevels> m_set{};
    std::array<qint64, MaxListLevels> m_restart{};
    std::array<bool, MaxListLevels> m_restartSet{};
};

// The label of an item at one level, made quickly where the level's pattern shows exactly one
// number: the text around it is kept in UTF-8 and only the number is written each time. A
// document numbers hundreds of thousands of paragraphs.
class QuickLabel
{
public:
    QuickLabel() = default;
    QuickLabel(const ListLevels &levels, int level);
    bool usable() const { return m_usable; }
    // label() with the level's suffix, in UTF-8, into out (whose room is kept); false where the
    // number's text is empty and label() is to decide.
    bool write(const ListCounters &counters, const ListLevels &levels, std::string &out);

private:
    bool m_usable = false;
    QByteArray m_before, m_after;
    int m_ref = 0;
    NumberFormat m_format = NumberFormat::Decimal;
    LetterCounting m_letters = LetterCounting::Word;
    std::vector<QByteArray> m_texts; // of the small numbers in other formats than decimal
};

// Longest pattern or bullet kept: a number's text is bounded however the document sets it.
constexpr int MaxPatternLength = 64;

} // namespace brevaro

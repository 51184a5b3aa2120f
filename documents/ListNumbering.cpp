/*
 * Turns list positions into the labels readers see. The two lookup functions map format names of
 * Word and ODF to a NumberFormat, and formatNumber writes one number in it. ListCounters holds the
 * running number of each level: advance moves it for an item, after which label or shownNumbers
 * reads it without changing it. QuickLabel splits a pattern with a single number once, so that
 * write only has to put the number between two ready pieces of text.
 */
#include "documents/ListNumbering.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace brevaro {

namespace {

// Without ё, й, ъ, ы and ь, so the tenth item is к. The count below is the divisor that picks the
// letter and must equal the length of both strings.
const char16_t LowerRussianLetters[] = u"абвгдежзиклмнопрстуфхцчшщэюя";
const char16_t UpperRussianLetters[] = u"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЭЮЯ";
constexpr int RussianLetterCount = 28;
// LibreOffice's Russian letters keep ы.
const char16_t LibreOfficeLowerRussian[] = u"абвгдежзиклмнопрстуфхцчшщыэюя";
const char16_t LibreOfficeUpperRussian[] = u"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЫЭЮЯ";
constexpr int LibreOfficeRussianCount = 29;

// a..z, aa..zz, aaa..: the letter repeated once per round of the alphabet.
QString letters(qint64 n, const char16_t *alphabet, int size)
{
    // Needs n of at least 1, which formatNumber checks. With 26 letters, 28 gives index 1 and
    // repeat 2, so "bb". A label that would grow past MaxPatternLength is written in digits
    // instead.
    const qint64 index = (n - 1) % size;
    const qint64 repeat = (n - 1) / size + 1;
    if (repeat > MaxPatternLength)
        return QString::number(n);
    return QString(qsizetype(repeat), QChar(alphabet[index]));
}

// a..z, aa, ab .. az, ba ..: the letters as digits of a number without a zero.
QString positionalLetters(qint64 n, const char16_t *alphabet, int size)
{
    // Taking 1 off before each division is what does without a zero: 28 gives b from 27 % 26, then
    // n becomes 1 and gives a, so "ab". If n is not used up when the length limit stops the loop,
    // the number is written in digits.
    QString out;
    for (; n > 0 && out.size() <= MaxPatternLength; n = (n - 1) / size)
        out.prepend(QChar(alphabet[(n - 1) % size]));
    return n > 0 ? QString::number(n) : out;
}

// Takes the largest value that still fits, again and again. The pairs such as 900 and 4 stand in
// the table in falling order, so 1994 becomes m, cm, xc, iv. The caller keeps n within 1 to 3999.
QString roman(qint64 n, bool upper)
{
    static const struct
    {
        int value;
        const char *text;
    } digits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                  {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                  {5, "v"},    {4, "iv"},   {1, "i"}};
    QString out;
    for (const auto &d : digits) {
        while (n >= d.value) {
            out += QLatin1String(d.text);
            n -= d.value;
        }
    }
    return upper ? out.toUpper() : out;
}

} // namespace

// The match is exact and case-sensitive; a name not in the table counts as decimal, so such a list
// still gets numbers.
NumberFormat wordNumberFormat(QStringView value)
{
    static const struct
    {
        const char *name;
        NumberFormat format;
    } names[] = {
        {"decimal", NumberFormat::Decimal},
        {"decimalZero", NumberFormat::DecimalZero},
        {"lowerLetter", NumberFormat::LowerLatin},
        {"upperLetter", NumberFormat::UpperLatin},
        {"russianLower", NumberFormat::LowerRussian},
        {"russianUpper", NumberFormat::UpperRussian},
        {"lowerRoman", NumberFormat::LowerRoman},
        {"upperRoman", NumberFormat::UpperRoman},
        {"bullet", NumberFormat::Bullet},
        {"none", NumberFormat::None},
    };
    for (const auto &n : names) {
        if (value == QLatin1String(n.name))
            return n.format;
    }
    return NumberFormat::Decimal;
}

// Only the first character decides, except for "01", and an empty value means no number. The
// letters а and А further down are Cyrillic and differ from the Latin a and A above, though they
// look the same.
NumberFormat odfNumberFormat(QStringView value)
{
    if (value.isEmpty())
        return NumberFormat::None;
    switch (value.front().unicode()) {
    case u'a':
        return NumberFormat::LowerLatin;
    case u'A':
        return NumberFormat::UpperLatin;
    case u'i':
        return NumberFormat::LowerRoman;
    case u'I':
        return NumberFormat::UpperRoman;
    case u'а':
        return NumberFormat::LowerRussian;
    case u'А':
        return NumberFormat::UpperRussian;
    default:
        return value.startsWith(u"01") ? NumberFormat::DecimalZero : NumberFormat::Decimal;
    }
}

// A number the format cannot express leaves the switch and is written in plain digits: letters
// need at least 1, Roman numerals 1 to 3999. None and Bullet give an empty string.
QString formatNumber(qint64 n, NumberFormat format, LetterCounting counting)
{
    const auto count = counting == LetterCounting::LibreOffice ? positionalLetters : letters;
    const bool word = counting == LetterCounting::Word;
    switch (format) {
    case NumberFormat::None:
    case NumberFormat::Bullet:
        return {};
    case NumberFormat::DecimalZero:
        return n >= 0 && n < 10 ? QLatin1Char('0') + QString::number(n) : QString::number(n);
    case NumberFormat::LowerLatin:
    case NumberFormat::UpperLatin:
        if (n < 1)
            break;
        return count(n,
                     format == NumberFormat::LowerLatin ? u"abcdefghijklmnopqrstuvwxyz"
                                                        : u"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                     26);
    case NumberFormat::LowerRussian:
    case NumberFormat::UpperRussian:
        if (n < 1)
            break;
        // The alphabets differ in length, so the same item differs too: 29 is "аа" in Word's
        // counting and "я" in LibreOffice's.
        if (word)
            return letters(
                n, format == NumberFormat::LowerRussian ? LowerRussianLetters : UpperRussianLetters,
                RussianLetterCount);
        return count(n,
                     format == NumberFormat::LowerRussian ? LibreOfficeLowerRussian
                                                          : LibreOfficeUpperRussian,
                     LibreOfficeRussianCount);
    case NumberFormat::LowerRoman:
    case NumberFormat::UpperRoman:
        if (n < 1 || n > 3999)
            break;
        return roman(n, format == NumberFormat::UpperRoman);
    case NumberFormat::Decimal:
        break;
    }
    return QString::number(n);
}

// Counts one item at level and gives its number. A pending restart comes first and is used up;
// otherwise a running level goes up by one, stopping at the largest qint64, and a level not
// running begins at its start. With all starts at 1, items at levels 0, 1, 1, 0, 1 get 1, 1, 2, 2,
// 1.
qint64 ListCounters::advance(int level, const ListLevels &levels)
{
    level = std::clamp(level, 0, MaxListLevels - 1);
    if (m_restartSet[level]) {
        m_value[level] = m_restart[level];
        m_restartSet[level] = false;
    } else if (m_set[level] && m_value[level] < std::numeric_limits<qint64>::max()) {
        ++m_value[level];
    } else if (!m_set[level]) {
        m_value[level] = levels[level].start;
    }
    m_set[level] = true;
    // An item ends the lists below it, so they begin anew next time. A restart already pending at
    // a deeper level is kept.
    for (int deeper = level + 1; deeper < MaxListLevels; ++deeper)
        m_set[deeper] = false;
    return m_value[level];
}

// Only notes the value: the shown number stays as it is until the next advance at this level, and
// a later call before that replaces the value.
void ListCounters::restartAt(int level, qint64 value)
{
    level = std::clamp(level, 0, MaxListLevels - 1);
    m_restart[level] = value;
    m_restartSet[level] = true;
}

// Each early return leaves the label not usable: for bullets, for patterns with no number or
// several, and for a number of a deeper level. For the pattern "(%2)" at level 1 with a space as
// suffix, m_ref is 1, m_before "(" and m_after ") ".
QuickLabel::QuickLabel(const ListLevels &levels, int level)
{
    level = std::clamp(level, 0, MaxListLevels - 1);
    const ListLevel &own = levels[size_t(level)];
    if (own.format == NumberFormat::Bullet || own.format == NumberFormat::None)
        return;
    const QString &p = own.pattern;
    qsizetype at = -1;
    for (qsizetype i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == u'%' && p[i + 1] >= u'1' && p[i + 1] <= u'9') {
            if (at >= 0)
                return; // more than one number
            at = i++;
        }
    }
    if (at < 0)
        return;
    m_ref = p[at + 1].unicode() - u'1';
    if (m_ref > level)
        return;
    // The same choice of format as in ListCounters::label, and the two must stay in step. A bullet
    // level has no number text of its own, so its number is shown in digits.
    m_format = own.legal && m_ref < level ? NumberFormat::Decimal : levels[size_t(m_ref)].format;
    m_letters = levels[size_t(m_ref)].letters;
    if (m_format == NumberFormat::Bullet)
        m_format = NumberFormat::Decimal;
    m_before = p.first(at).toUtf8();
    m_after = (p.sliced(at + 2) + own.suffix).toUtf8();
    m_usable = true;
}

// The format was taken from the levels given to the constructor, so the same levels belong here.
// When the number has no text the result is false and out is not to be used.
bool QuickLabel::write(const ListCounters &counters, const ListLevels &levels, std::string &out)
{
    const qint64 n = counters.shown(m_ref, levels);
    char digits[24];
    QByteArrayView number;
    if (m_format == NumberFormat::Decimal) {
        number =
            QByteArrayView(digits, std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    } else if (n >= 0 && n < 256) {
        if (m_texts.size() <= size_t(n))
            m_texts.resize(size_t(n) + 1);
        QByteArray &text = m_texts[size_t(n)];
        if (text.isNull())
            text = formatNumber(n, m_format, m_letters).toUtf8();
        number = text;
    } else {
        const QByteArray text = formatNumber(n, m_format, m_letters).toUtf8();
        out.assign(m_before.constData(), size_t(m_before.size()));
        out.append(text.constData(), size_t(text.size()));
        out.append(m_after.constData(), size_t(m_after.size()));
        return !text.isEmpty();
    }
    if (number.isEmpty())
        return false;
    out.assign(m_before.constData(), size_t(m_before.size()));
    out.append(number.data(), size_t(number.size()));
    out.append(m_after.constData(), size_t(m_after.size()));
    return true;
}

// Gives the values label would put in, before formatting; levels the pattern does not name stay 0.
// With counters 4, 7, 2 and the pattern "%1.%3" at level 2 the result begins 4, 0, 2.
std::array<qint64, MaxListLevels> ListCounters::shownNumbers(int level,
                                                             const ListLevels &levels) const
{
    level = std::clamp(level, 0, MaxListLevels - 1);
    std::array<qint64, MaxListLevels> shown{};
    const ListLevel &own = levels[level];
    if (own.format == NumberFormat::Bullet || own.format == NumberFormat::None)
        return shown;
    const QString &p = own.pattern;
    for (qsizetype i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == u'%' && p[i + 1] >= u'1' && p[i + 1] <= u'9') {
            const int ref = p[i + 1].unicode() - u'1';
            if (ref <= level)
                shown[ref] = m_set[ref] ? m_value[ref] : levels[ref].start;
        }
    }
    return shown;
}

// Call it after advance for the item. With counters 2 and 3, "%1.%2." at level 1 gives "2.3.", and
// if level 0 is upper Roman, "II.3." unless the level is legal. A bullet's pattern is returned as
// it stands, and a % without a digit from 1 to 9 after it is copied as text.
QString ListCounters::label(int level, const ListLevels &levels) const
{
    level = std::clamp(level, 0, MaxListLevels - 1);
    const ListLevel &own = levels[level];
    if (own.format == NumberFormat::Bullet || own.format == NumberFormat::None)
        return own.pattern;
    QString out;
    const QString &p = own.pattern;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] == u'%' && i + 1 < p.size() && p[i + 1] >= u'1' && p[i + 1] <= u'9') {
            const int ref = p[i + 1].unicode() - u'1';
            ++i;
            // Deeper levels than the item's own show nothing; a shallower level that never
            // had an item shows its start.
            if (ref > level)
                continue;
            const qint64 value = m_set[ref] ? m_value[ref] : levels[ref].start;
            NumberFormat format =
                own.legal && ref < level ? NumberFormat::Decimal : levels[ref].format;
            if (format == NumberFormat::Bullet)
                format = NumberFormat::Decimal;
            out += formatNumber(value, format, levels[ref].letters);
            continue;
        }
        out += p[i];
    }
    return out;
}

} // namespace brevaro

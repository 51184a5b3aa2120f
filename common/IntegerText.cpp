/*
 * Parses in one pass from left to right: spaces, sign, base prefix, then digits gathered in 64
 * bits and checked against the 32-bit range after each one.
 */
#include "common/IntegerText.h"

#include <cstdint>

namespace brevaro {

namespace {

int digitValue(char16_t c, int base)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    return v < base ? v : -1;
}

} // namespace

std::optional<int> readIntegerText(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "0x", is no number.
    if (i >= n)
        return std::nullopt;
    // The magnitude may reach 2^31 for the most negative value; stop as soon as it
    // cannot fit, so long runs of digits never overflow.
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    // "-0x80000000" reaches exactly 2^31, the limit for a negative number, and gives -2147483648;
    // without the minus the limit is 2147483647 and the same digits are refused.
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text[i].unicode(), base);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    // Negated while still 64 bits wide, since 2^31 does not fit an int.
    return int(negative ? -value : value);
}

} // namespace brevaro

#include "text/UpperCase.h"

#include <array>
#include <unicode/uchar.h>

namespace brevaro {

char32_t simpleUpperCase(char32_t c)
{
    // ASCII needs no table; the first two thousand characters (Latin, Greek, Cyrillic) come
    // from one made once, as they are asked for on every key.
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    constexpr char32_t TableEnd = 0x800;
    static const auto table = [] {
        std::array<char16_t, TableEnd> upper{};
        for (char32_t x = 0; x < TableEnd; ++x)
            upper[x] = char16_t(u_toupper(UChar32(x)));
        return upper;
    }();
    if (c < TableEnd)
        return table[c];
    return char32_t(u_toupper(UChar32(c)));
}

} // namespace brevaro

#include "conversion/UpperCase.h"

#include <unicode/uchar.h>

namespace brevaro {

char32_t simpleUpperCase(char32_t c)
{
    // ASCII needs no table.
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    return char32_t(u_toupper(UChar32(c)));
}

} // namespace brevaro

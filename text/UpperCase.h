#pragma once

namespace brevaro {

// The simple Unicode upper-case mapping of one character: one character for
// one, so letters whose full mapping is longer (the Greek letters with
// ypogegrammeni) still get their capital.
char32_t simpleUpperCase(char32_t c);

} // namespace brevaro

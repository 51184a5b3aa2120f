#pragma once

#include "engine/RowList.h"

namespace brevaro {

struct SortOptions
{
    // From this many rows, they are dealt into buckets and sorted by two threads; below it a
    // second thread costs more than it saves.
    qsizetype parallelMinimum = 100000;
};

// Ascending order by Windows-1251 codes (characters that code page lacks come
// after all of those, by code point); a prefix sorts first.
void SortRows(RowList &rows);
void SortRows(RowList &rows, const SortOptions &options);

// The sort key of one character, written at out (room for MaxSortKeyLength
// bytes); returns the new end. The key is the character's Windows-1251 code
// when that code page has it, else something after all of those, by code
// point; keys compare as bytes ('я', 0xFF, is written 0xFF 0x00 so that the
// others can follow it as 0xFF 0x01 and three bytes of code point).
char *writeSortKey(char32_t c, char *out);
inline constexpr int MaxSortKeyLength = 5;

} // namespace brevaro

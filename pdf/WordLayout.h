#pragma once

#include "pdf/PageLines.h"

#include <QString>
#include <vector>

namespace brevaro {

// A word of a page's text layer; y grows downwards.
struct PageWord
{
    QString text;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool bold = false;
    bool spaceAfter = false;
};

// The words of one page as lines in reading order: words on one baseline make a line; the
// columns of a page are found from the vertical gaps that run through it and read one after
// another, a line across them (a heading, in column -1) between the parts above and below it.
PlacedPage layOutWords(std::vector<PageWord> words, double pageWidth, int number);

} // namespace brevaro

#pragma once

#include "print/PageLayout.h"

class QPainter;

namespace brevaro {

// Paints one page of a layout: the header with the title and "стр. N из M", the rules between
// the columns, the shading of every other row and the rows themselves. The painter's unit is
// the point, its origin the paper's top left corner; the device may be a PDF writer, a printer
// or the screen.
void paintPage(QPainter &painter, const PageLayout &layout, int page, const QString &title);

// The scale from points to the device's pixels.
qreal pointScale(const QPainter &painter);

} // namespace brevaro

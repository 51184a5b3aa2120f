#include "print/PrinterOutput.h"

#include "print/PagePainter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace brevaro {

void applyToPrinter(QPrinter &printer, const PrintSettings &settings)
{
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(
        QPageSize(pageSizeId(settings.paper)),
        settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
}

bool printLayout(QPrinter &printer, const PageLayout &layout, const QString &title)
{
    int first = 0, last = layout.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, last);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() - 1 : last, first, last);
    }
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer.newPage();
        painter.resetTransform();
        const qreal scale = pointScale(painter);
        painter.scale(scale, scale);
        paintPage(painter, layout, page, title);
    }
    return painter.end();
}

} // namespace brevaro

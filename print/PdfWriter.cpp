#include "print/PdfWriter.h"

#include "print/PagePainter.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace brevaro {

SaveResult writePdf(const QString &path, const PageLayout &layout, const QString &title)
{
    // The document is made in memory and then saved in one piece: the PDF engine does not
    // report a failed write, so written straight to a file it could leave a cut document.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("Brevaro"));
        pdf.setTitle(title);
        const PrintSettings &s = layout.settings();
        pdf.setPageLayout(QPageLayout(QPageSize(pageSizeId(s.paper)),
                                      s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf))
            return Unexpected{QStringLiteral("PDF не создан")};
        for (int page = 0; page < layout.pageCount(); ++page) {
            if (page > 0)
                pdf.newPage();
            painter.resetTransform();
            const qreal scale = pointScale(painter);
            painter.scale(scale, scale);
            paintPage(painter, layout, page, title);
        }
        painter.end();
    }
    buffer.close();
    return saveFileAtomically(path, bytes);
}

} // namespace brevaro

#include "print/PdfWriter.h"

#include "print/PagePainter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace brevaro {

SaveResult writePdf(const QString &path, const PageLayout &layout, const QString &title)
{
    QSaveFile file(path);
    // Unbuffered, so that a failed write is seen by commit() rather than lost in a flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Unexpected{file.errorString()};
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Brevaro"));
        pdf.setTitle(title);
        const PrintSettings &s = layout.settings();
        pdf.setPageLayout(QPageLayout(QPageSize(pageSizeId(s.paper)),
                                      s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            file.cancelWriting();
            return Unexpected{QStringLiteral("PDF не создан")};
        }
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
    if (!file.commit())
        return Unexpected{file.errorString()};
    return SaveResult::success();
}

} // namespace brevaro

#include "print/PagePainter.h"

#include "print/PrintFont.h"

#include <QPaintDevice>
#include <QPainter>

namespace brevaro {

namespace {

// Glyphs are drawn this many times larger on a painter scaled down by as much: a PDF takes the
// widths of its embedded glyphs from the first size they are drawn at, rounded to whole
// pixels, which at a few pixels would be far from the widths the layout used.
constexpr qreal TextScale = 100;

const QColor ShadeColor(0xeb, 0xeb, 0xeb);
const QColor RuleColor(0x80, 0x80, 0x80);

void drawText(QPainter &painter, Typeface &face, QStringView text, bool bold, qreal sizePt,
              QPointF origin)
{
    for (const QGlyphRun &run : face.glyphRuns(text, bold, sizePt * TextScale, origin * TextScale))
        painter.drawGlyphRun(QPointF(), run);
}

// The title shortened in its middle to fit width, when it does not.
QString elided(Typeface &face, const QString &title, qreal widthEm)
{
    if (face.em(title, false) <= widthEm)
        return title;
    const QString ellipsis = QStringLiteral("…");
    for (qsizetype keep = title.size() - 1; keep > 0; --keep) {
        const QString t = title.left((keep + 1) / 2) + ellipsis + title.right(keep / 2);
        if (face.em(t, false) <= widthEm)
            return t;
    }
    return ellipsis;
}

} // namespace

qreal pointScale(const QPainter &painter)
{
    return painter.device()->logicalDpiY() / 72.0;
}

void paintPage(QPainter &painter, const PageLayout &layout, int page, const QString &title)
{
    const PageGeometry &g = layout.geometry();
    const PrintSettings &s = layout.settings();
    const std::vector<PageLayout::Line> lines = layout.pageLines(page);
    Typeface face(layout.family());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::NoPen);

    int usedColumns = 0;
    for (const PageLayout::Line &line : lines)
        usedColumns = std::max(usedColumns, line.column + 1);
    if (s.zebra) {
        painter.setBrush(ShadeColor);
        for (const PageLayout::Line &line : lines) {
            if (line.row % 2)
                painter.drawRect(QRectF(g.columnLeft(line.column), g.lineTop(line.line),
                                        g.columnWidth, g.lineHeight));
        }
    }
    painter.setBrush(Qt::NoBrush);
    if (s.columnRules && usedColumns > 1) {
        painter.setPen(QPen(RuleColor, 0.3));
        for (int c = 1; c < usedColumns; ++c) {
            const qreal x = g.columnLeft(c) - g.gap / 2;
            painter.drawLine(QPointF(x, g.body.top()), QPointF(x, g.body.bottom()));
        }
    }

    const qreal headerSize = g.headerFontPt;
    if (!g.header.isEmpty()) {
        painter.setPen(QPen(Qt::black, 0.4));
        const qreal y = g.header.bottom() + headerSize * 0.3;
        painter.drawLine(QPointF(g.header.left(), y), QPointF(g.header.right(), y));
    }

    // Text last, on the painter scaled for it; the header first, so that text read out of the
    // page starts with it.
    painter.scale(1 / TextScale, 1 / TextScale);
    painter.setPen(Qt::black);
    if (!g.header.isEmpty()) {
        const qreal baseline = g.header.top() +
                               (g.header.height() - headerSize * face.lineEm()) / 2 +
                               headerSize * face.ascentEm();
        const QString pageText =
            QStringLiteral("стр. %1 из %2").arg(page + 1).arg(layout.pageCount());
        const qreal pageWidth = face.em(pageText, false) * headerSize;
        const qreal titleWidth = g.header.width() - pageWidth - 2 * headerSize;
        if (titleWidth > 0)
            drawText(painter, face, elided(face, title, titleWidth / headerSize), false, headerSize,
                     QPointF(g.header.left(), baseline));
        drawText(painter, face, pageText, false, headerSize,
                 QPointF(g.header.right() - pageWidth, baseline));
    }
    for (const PageLayout::Line &line : lines) {
        const qreal baseline = g.lineTop(line.line) + g.baseline;
        if (!line.bold.isEmpty())
            drawText(painter, face, line.bold, true, g.fontPt, QPointF(line.boldX, baseline));
        if (!line.regular.isEmpty())
            drawText(painter, face, line.regular, false, g.fontPt,
                     QPointF(line.regularX, baseline));
    }
    painter.restore();
}

} // namespace brevaro

/*
 * Shows a layout's pages in a scrolling column, scaled to the viewport and the zoom. Positions all
 * come from pageSize: page p starts at Spacing plus p steps, a step being the page height plus
 * Spacing, and the scroll range, current page and painting rely on the same sum. Whatever changes
 * the page size must therefore clear the kept images, update the scroll bars and only then set the
 * scroll position. Painting asks pageImage for each visible page, which draws it once and keeps
 * the picture.
 */
#include "ui/PagePreview.h"

#include "print/PageLayout.h"
#include "print/PagePainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace brevaro {

namespace {

constexpr int Spacing = 12; // around and between the pages, in pixels
// At this many pictures the next new page empties the whole store instead of dropping the oldest
// one.
constexpr int KeptImages = 8;

} // namespace

PagePreview::PagePreview(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("preview"));
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    viewport()->setPalette(p);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(40);
    setMinimumSize(240, 240);
}

void PagePreview::setPageLayout(std::shared_ptr<const PageLayout> layout, const QString &title)
{
    // Read before the layout is replaced, since the scroll value only makes sense with the old
    // page size. From page index 9, a new layout of 4 pages ends up at index 3.
    const int page = currentPage();
    m_layout = std::move(layout);
    m_title = title;
    m_images.clear();
    updateScrollBars();
    // Stay on the page shown, or the last one when there are fewer now.
    if (m_layout)
        verticalScrollBar()->setValue(std::min(page, pageCount() - 1) *
                                      (pageSize().height() + Spacing));
    viewport()->update();
}

int PagePreview::pageCount() const
{
    return m_layout ? m_layout->pageCount() : 0;
}

void PagePreview::setZoom(Zoom zoom)
{
    if (zoom == m_zoom)
        return;
    // currentPage divides by the page height, so it must be asked before the zoom changes.
    const int page = currentPage();
    m_zoom = zoom;
    m_images.clear();
    // The range comes first because a scroll bar cuts setValue to the range it has.
    updateScrollBars();
    verticalScrollBar()->setValue(page * (pageSize().height() + Spacing));
    viewport()->update();
}

int PagePreview::currentPage() const
{
    if (!m_layout)
        return 0;
    // The next page counts as current once the view is within a third of a step of it: with a step
    // of 600, a value of 399 is still page 0 and 400 is page 1.
    const int step = pageSize().height() + Spacing;
    return std::clamp((verticalScrollBar()->value() + step / 3) / std::max(step, 1), 0,
                      pageCount() - 1);
}

QSize PagePreview::pageSize() const
{
    if (!m_layout)
        return {};
    const QSizeF paper = m_layout->geometry().paper;
    // For a paper of 210 by 297 and a viewport of 444 by 618, the room is 420 by 594 and the whole
    // page gets a scale of 2. PageWidth150 makes that 3, a page of 630 by 891.
    const QSize room = viewport()->size() - QSize(2 * Spacing, 2 * Spacing);
    qreal scale = room.width() / paper.width();
    if (m_zoom == Zoom::WholePage)
        scale = std::min(scale, room.height() / paper.height());
    else if (m_zoom == Zoom::PageWidth150)
        scale *= 1.5;
    else if (m_zoom == Zoom::PageWidth200)
        scale *= 2;
    else if (m_zoom == Zoom::PageWidth300)
        scale *= 3;
    // A viewport smaller than the margins gives a zero or negative scale; the floor keeps the page
    // at least one pixel each way.
    scale = std::max(scale, 0.05);
    return QSize(std::max(1, int(paper.width() * scale)), std::max(1, int(paper.height() * scale)));
}

void PagePreview::updateScrollBars()
{
    const QSize page = pageSize();
    // Three pages 588 high take 3 * 600 + 12 = 1812 pixels; a viewport of 612 then scrolls from 0
    // to 1200.
    const int height = m_layout ? pageCount() * (page.height() + Spacing) + Spacing : 0;
    const int width = m_layout ? page.width() + 2 * Spacing : 0;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

void PagePreview::resizeEvent(QResizeEvent *event)
{
    const int page = currentPage();
    QAbstractScrollArea::resizeEvent(event);
    m_images.clear();
    updateScrollBars();
    verticalScrollBar()->setValue(page * (pageSize().height() + Spacing));
}

// Pictures are found by page number alone, not by size, so one kept across a change of size would
// be returned at the old size.
QImage PagePreview::pageImage(int page, QSize size)
{
    const auto found = m_images.constFind(page);
    if (found != m_images.constEnd())
        return *found;
    const qreal ratio = devicePixelRatioF();
    // On a screen with ratio 2, a page of 400 by 600 gets 800 by 1200 pixels, while painting still
    // uses 400 by 600.
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        // The painter ends with this block, before the image is copied into the store.
        QPainter painter(&image);
        const qreal scale = size.width() / m_layout->geometry().paper.width();
        painter.scale(scale, scale);
        paintPage(painter, *m_layout, page, m_title);
    }
    if (m_images.size() >= KeptImages)
        m_images.clear();
    m_images.insert(page, image);
    return image;
}

void PagePreview::paintEvent(QPaintEvent *event)
{
    if (!m_layout)
        return;
    QPainter painter(viewport());
    const QSize page = pageSize();
    const int step = page.height() + Spacing;
    const int top = verticalScrollBar()->value();
    // A page narrower than the view is centred; a wider one starts at Spacing and moves with the
    // horizontal bar.
    const int left = std::max(Spacing, (viewport()->width() - page.width()) / 2) -
                     horizontalScrollBar()->value();
    // Skips the pages above the view without a loop: with a step of 600 and top at 1300, painting
    // starts at page 2.
    const int first = std::max(0, (top - Spacing) / step);
    const QRect dirty = event->rect();
    for (int p = first; p < pageCount(); ++p) {
        const QRect rect(left, Spacing + p * step - top, page.width(), page.height());
        if (rect.top() > viewport()->height())
            break;
        // Leaving out pages outside the dirty area also spares drawing their pictures.
        if (!rect.intersects(dirty))
            continue;
        // The shadow goes first, so the page covers all but its right and bottom edges.
        painter.fillRect(rect.translated(3, 3), QColor(0x50, 0x50, 0x50));
        painter.drawImage(rect.topLeft(), pageImage(p, page));
    }
}

} // namespace brevaro

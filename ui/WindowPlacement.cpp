/*
 * Computes a window's size and position within a screen's available area and applies them.
 * placeInside is pure arithmetic on rectangles; fitIntoScreen gathers its input from the live
 * widgets (screen, frame, centre) and then sets the limits, size and position in that order.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace brevaro {

Placement placeInside(const QRect &area, QSize designMinimum, QSize wanted, const QMargins &frame,
                      std::optional<QPoint> centre)
{
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Kept at 1x1 or more, so a frame larger than the area cannot give an empty or negative size.
    const QSize room = (area.size() - frameSize).expandedTo(QSize(1, 1));
    Placement p;
    p.minimum = designMinimum.boundedTo(room);
    // The minimum is already cut to the room, so the second bound cannot push the size below it.
    const QSize size = wanted.expandedTo(p.minimum).boundedTo(room);
    const QSize outer = size + frameSize;
    const QPoint middle = centre.value_or(area.center());
    // QRect::right() is left + width - 1, hence the + 1. In an area 0 to 1919, an outer width of
    // 800 centred on 1900 gives 1500, clamped to 1120. The max() keeps the bounds in order, as
    // std::clamp requires, when the frame alone is wider than the area.
    const int x = std::clamp(middle.x() - outer.width() / 2, area.left(),
                             std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(middle.y() - outer.height() / 2, area.top(),
                             std::max(area.top(), area.bottom() + 1 - outer.height()));
    p.geometry = QRect(QPoint(x + frame.left(), y + frame.top()), size);
    return p;
}

namespace {

QMargins frameOf(const QWidget *w)
{
    if (!w || !w->isVisible())
        return {};
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

void fitIntoScreen(QWidget *window, QSize designMinimum, const QWidget *over)
{
    const QWidget *anchor = over ? over->window() : nullptr;
    QScreen *screen = anchor ? anchor->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QMargins frame = frameOf(window);
    if (frame.isNull())
        frame = frameOf(anchor);
    const std::optional<QPoint> centre =
        anchor ? std::optional<QPoint>(anchor->frameGeometry().center()) : std::nullopt;
    // Read before the limits are changed below, which would alter the answer.
    const bool fixed = window->minimumSize() == window->maximumSize();
    const Placement p =
        placeInside(screen->availableGeometry(), designMinimum, window->size(), frame, centre);
    // A dialog of fixed size stays fixed, only smaller where it must be.
    if (fixed)
        window->setFixedSize(p.geometry.size());
    else
        window->setMinimumSize(p.minimum);
    // Comes after the minimum is set, because resize() does not go below the minimum size.
    window->resize(p.geometry.size());
    // move() places the frame's corner.
    window->move(p.geometry.topLeft() - QPoint(frame.left(), frame.top()));
}

} // namespace brevaro

#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace brevaro {

// Where a window goes so that all of it, frame included, lies in the screen's available area.
struct Placement
{
    QSize minimum;  // the design minimum, or less where the area is smaller
    QRect geometry; // the client area: size and position
};

// designMinimum: the least size the window is laid out for; wanted: the size it would take;
// frame: the window manager's frame around the client area; centre: where the window is centred
// (the area's centre when none). The window is moved into the area, never above or left of it.
Placement placeInside(const QRect &area, QSize designMinimum, QSize wanted, const QMargins &frame,
                      std::optional<QPoint> centre = std::nullopt);

// Applies placeInside to a window on the screen it is on (or is to be shown on), centred on
// `over` when given, else on the screen. Before the window has a frame of its own, the frame of
// `over` (or none) is taken as the likely one.
void fitIntoScreen(QWidget *window, QSize designMinimum, const QWidget *over = nullptr);

} // namespace brevaro

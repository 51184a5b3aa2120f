/*
 * Turns a Picture value into a QIcon by drawing its SVG resource into one pixmap for each of a
 * fixed set of sizes. The resource is looked up by path, so the resources have to be registered
 * before the renderer opens it; the first call sees to that.
 */
#include "ui/Pictures.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures live in a static library, whose resources are not registered by themselves.
static void initPictures()
{
    // Stays outside the namespace, because the macro declares a function that must be found at
    // global scope.
    Q_INIT_RESOURCE(pictures);
}

namespace brevaro {

namespace {

QString resourceOf(Picture picture)
{
    switch (picture) {
    case Picture::Open:
        return QStringLiteral(":/pictures/open.svg");
    case Picture::Save:
        return QStringLiteral(":/pictures/save.svg");
    case Picture::Convert:
        return QStringLiteral(":/pictures/convert.svg");
    case Picture::Settings:
        return QStringLiteral(":/pictures/settings.svg");
    case Picture::About:
        return QStringLiteral(":/pictures/about.svg");
    case Picture::Help:
        return QStringLiteral(":/pictures/help.svg");
    case Picture::HomePage:
        return QStringLiteral(":/pictures/homepage.svg");
    case Picture::Mail:
        return QStringLiteral(":/pictures/mail.svg");
    case Picture::Stop:
        return QStringLiteral(":/pictures/stop.svg");
    case Picture::Program:
        return QStringLiteral(":/pictures/brevaro.svg");
    }
    return {};
}

} // namespace

QIcon pictureIcon(Picture picture)
{
    // A static initializer runs once, on the first call, and the comma expression gives it a value
    // to keep.
    static const bool registered = (initPictures(), true);
    Q_UNUSED(registered);
    // Rendered here rather than through an icon plugin, which may be missing.
    QSvgRenderer renderer(resourceOf(picture));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 33, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace brevaro

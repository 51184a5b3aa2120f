// Renders the program's icon, drawn as SVG, into the PNG files of the icon theme's fixed sizes:
//   brevaro-render-icon SVG FOLDER SIZE...
// writes FOLDER/<size>x<size>/apps/<name of SVG>.png for each size. Exit code 1 on any failure.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char *argv[])
{
    // No window is shown: the offscreen platform is enough, and a build machine has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: brevaro-render-icon SVG FOLDER SIZE...\n");
        return 1;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "brevaro-render-icon: %s is no SVG picture\n",
                     qPrintable(arguments.at(1)));
        return 1;
    }
    const QString name = QFileInfo(arguments.at(1)).completeBaseName() + QStringLiteral(".png");
    for (const QString &sizeText : arguments.mid(3)) {
        const int size = sizeText.toInt();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "brevaro-render-icon: no size %s\n", qPrintable(sizeText));
            return 1;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        if (!QDir().mkpath(folder) || !image.save(folder + u'/' + name)) {
            std::fprintf(stderr, "brevaro-render-icon: %s/%s not written\n", qPrintable(folder),
                         qPrintable(name));
            return 1;
        }
    }
    return 0;
}

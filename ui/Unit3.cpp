#include "ui/Unit3.h"

#include "ui/Pictures.h"
#include "ui/WindowPlacement.h"

#include <QLabel>

namespace brevaro {

TForm3::TForm3(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowIcon(pictureIcon(Picture::About));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(242, 83);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(40, 0, 33, 33);
    Image1->setPixmap(pictureIcon(Picture::Program).pixmap(33, 33));

    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    const auto addLabel = [&](const char *name, const QString &text, int x, int y) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setFont(bold);
        label->move(x, y);
        label->adjustSize();
        return label;
    };
    Label1 = addLabel("Label1", QStringLiteral("Brevaro"), 80, 8);
    Label2 =
        addLabel("Label2", QStringLiteral("Версия ") + QStringLiteral(BREVARO_VERSION), 15, 32);
    Label3 = addLabel("Label3", QStringLiteral("© Разработчики Brevaro"), 5, 56);
    // The design's size, or more where a larger font needs it.
    setFixedSize(
        QSize(242, 83).expandedTo(QSize(childrenRect().right() + 6, childrenRect().bottom() + 6)));
}

void TForm3::showCentred()
{
    fitIntoScreen(this, size(), parentWidget());
    // Blocks the main window, but returns at once: a run under way goes on to its end and shows
    // its result.
    open();
}

} // namespace brevaro

#include "ui/Unit3.h"

#include "ui/Pictures.h"
#include "ui/WindowPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brevaro {

TForm3::TForm3(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowIcon(pictureIcon(Picture::About));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(33, 33);
    Image1->setPixmap(pictureIcon(Picture::Program).pixmap(33, 33));

    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    const auto addLabel = [&](const char *name, const QString &text) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setFont(bold);
        return label;
    };
    Label1 = addLabel("Label1", QStringLiteral("Brevaro"));
    Label2 = addLabel("Label2", QStringLiteral("Версия ") + QStringLiteral(BREVARO_VERSION));
    Label3 = addLabel("Label3", QStringLiteral("© Разработчики Brevaro"));
    // The design's arrangement, with room around the text: the picture beside the name, the
    // two lines under them, centred.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 16);
    layout->setSpacing(6);
    auto *name = new QHBoxLayout;
    name->addStretch(1);
    name->addWidget(Image1);
    name->addSpacing(8);
    name->addWidget(Label1);
    name->addStretch(1);
    layout->addLayout(name);
    for (QLabel *line : {Label2, Label3}) {
        line->setAlignment(Qt::AlignHCenter);
        layout->addWidget(line);
    }
    // The design's size, or more where the text and its margins need it.
    setFixedSize(QSize(242, 83).expandedTo(layout->sizeHint()));
}

void TForm3::showCentred()
{
    fitIntoScreen(this, size(), parentWidget());
    // Blocks the main window, but returns at once: a run under way goes on to its end and shows
    // its result.
    open();
}

} // namespace brevaro

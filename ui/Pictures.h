#pragma once

#include <QIcon>

namespace brevaro {

// The program's own pictures, drawn as SVG and rendered at the sizes the windows use.
enum class Picture
{
    Open,
    Save,
    Convert,
    Settings,
    About,
    Help,
    HomePage,
    Mail,
    Stop,
    Program
};

QIcon pictureIcon(Picture picture);

} // namespace brevaro

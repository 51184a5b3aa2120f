#pragma once

#include <QString>

namespace brevaro {

// The text with the system's English reasons for a failed file operation (what strerror gives,
// and Qt passes on untranslated: "File name too long", "Invalid argument") put in Russian.
QString inRussian(QString text);

} // namespace brevaro

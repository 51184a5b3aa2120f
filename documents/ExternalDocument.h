#pragma once

#include "common/Expected.h"

#include <QByteArray>
#include <QString>

namespace brevaro {

// The text of an old Word (.doc) or an RTF document as catdoc gives it, in UTF-8, one paragraph
// a line. catdoc runs as a program of its own with the file as one argument, no shell between;
// when it is not installed the error says which package to install. shown names the file in
// messages.
Expected<QByteArray> readWithCatdoc(const QString &path, const QString &shown);

} // namespace brevaro

#pragma once

#include "engine/TestText.h"

#include <QString>
#include <QStringList>

namespace brevaro {

// One test as its lines, numbered from 0.
using TestBlock = QStringList;

qint64 CountTests(const TestText &text);
// Test n (from 1), lines joined by CR LF. A number past the last test gives the
// last test when no empty line follows it, else the empty text; so does a
// number of 0 or below.
QString ReadTestBlock(const TestText &text, qint64 n);
// The same on a file (detected encoding): 0 tests and the empty text when the
// file cannot be read.
qint64 CountTests(const QString &fileName);
QString ReadTestBlock(const QString &fileName, qint64 n);
// A block's text split at its CR LF pairs.
TestBlock splitTestBlock(const QString &blockText);

} // namespace brevaro

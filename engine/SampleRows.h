#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"

#include <QString>
#include <QStringList>

namespace brevaro {

// What the first tests of a text turn into under settings that are still being edited.
struct SampleRows
{
    QStringList rows; // key "=" answer, in file order; empty when there is a problem
    QString problem;  // Russian, naming the test and its first line; empty when all converted
    qint64 test = 0;  // the test the run would stop at, counted from 1; 0 when none
    qint64 line = 0;  // its first line, counted from 1
    // A test that runs on past maxBytes, converted from its lines before them; 0 when none.
    qint64 cutTest = 0;
};

// The most of a text a sample reads. A few tests take a few kilobytes; a text that is not split
// into tests is not read to its end again on every change of a value.
inline constexpr qsizetype SampleBytes = 256 * 1024;

// Converts at most maxTests tests from the start of the text by the rules of the run, reading
// no further than those tests and the first maxBytes of the text. The rows are not ordered, so
// each stays beside its neighbours in the file.
SampleRows sampleRows(const TestText &text, const ConversionSettings &settings, int maxTests,
                      qsizetype maxBytes = SampleBytes);

} // namespace brevaro

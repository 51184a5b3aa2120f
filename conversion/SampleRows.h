#pragma once

#include "conversion/TestText.h"
#include "settings/ConversionSettings.h"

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
};

// Converts at most maxTests tests from the start of the text by the rules of the run, reading
// no further than those tests. The rows are not ordered, so each stays beside its neighbours in
// the file.
SampleRows sampleRows(const TestText &text, const ConversionSettings &settings, int maxTests);

} // namespace brevaro

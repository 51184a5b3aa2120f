#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace brevaro {

// A test of a later file that repeats one met before, left out.
struct RepeatedTest
{
    QString file;
    qint64 line = 0; // its first line in its file, from 1
    QString firstFile;
    qint64 firstLine = 0; // where the test it repeats stands
};

struct JoinedBanks
{
    // The tests of all the files in their order, repeats left out, as UTF-8 with the origin of
    // every line.
    TestText text;
    std::vector<RepeatedTest> repeats;
    qint64 files = 0;
};
using JoinResult = Expected<JoinedBanks, TestText::Failure>;

// Loads each file as one bank is loaded and makes one bank of them, in the order given. A test
// of a later file with the same question (its number aside) and the same right answers as one
// before it in another file is kept once, the first one met. The first file that does not load
// gives its error.
JoinResult loadBanks(const QStringList &paths, const TestText::LoadOptions &options,
                     const ConversionSettings &settings);

// The Russian note on the repeats left out, for a status bar or a warning; empty with none.
QString repeatsNote(const JoinedBanks &banks);

} // namespace brevaro

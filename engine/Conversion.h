#pragma once

#include "engine/ConversionResult.h"
#include "engine/ConversionSettings.h"
#include "engine/TestReader.h"
#include "engine/TestText.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace brevaro {

// Per-test rules on decoded text; characters are code points. They throw
// ConversionError where a test cannot be converted.
qint64 CountWords(QStringView question);
qint64 FindNthSpace(QStringView question, qint64 k);
// upperCaseIn: the file's encoding, which decides which capitals exist.
QString BuildAbbreviation(const TestBlock &block, const ConversionSettings &settings,
                          const TextEncoding &upperCaseIn = TextEncoding::utf8());
QString CollectAnswer(const TestBlock &block, const ConversionSettings &settings);
QString MakeRow(const QString &key, const QString &answer);

// Called once per test, before it is converted, with the number of tests
// reached so far and the number in the text.
using ProgressCallback = std::function<void(qint64 test, qint64 testCount)>;

struct RunOptions
{
    // In a run in two parts, called from both threads at once.
    ProgressCallback progress;
    // Convert a large text in two parts on two threads; the rows are the same.
    bool inTwoParts = false;
    // Smaller texts are converted in one part: a thread costs more than it saves there.
    qsizetype twoPartMinimumBytes = 16 * 1024 * 1024;
    // The number of tests when the caller counted them already; -1 when not.
    qint64 knownTestCount = -1;
    // Set from another thread to end the run at the next test.
    const std::atomic<bool> *cancel = nullptr;
    // Leave out a test that cannot be converted and go on, instead of stopping there.
    bool skipFaulty = false;
};

// A run in two parts once the text has minimumBytes.
inline RunOptions inTwoParts(qsizetype minimumBytes = RunOptions().twoPartMinimumBytes)
{
    RunOptions options;
    options.inTwoParts = true;
    options.twoPartMinimumBytes = minimumBytes;
    return options;
}

// Converts every test of the text under the settings, reading the text once.
ConversionResult ConvertTests(const TestText &text, const ConversionSettings &settings,
                              const RunOptions &options = {});
// The same, letting the text go as soon as the rows are made, before they are ordered: the
// memory of a large file is free again by then.
ConversionResult ConvertTests(TestText &&text, const ConversionSettings &settings,
                              const RunOptions &options = {});

} // namespace brevaro

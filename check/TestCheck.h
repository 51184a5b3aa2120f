#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"

#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace brevaro {

// One fault of a test bank, found without converting it.
struct TestProblem
{
    enum class Kind
    {
        Error,  // the run stops at this test
        Warning // the run goes on, but the row is not what the bank means
    };
    Kind kind = Kind::Warning;
    qint64 test = 0; // counted from 1; 0 when the problem is not one test's
    qint64 line = 0; // counted from 1; 0 when there is no line to point at
    QString text;    // Russian

    friend bool operator==(const TestProblem &, const TestProblem &) = default;
};

struct CheckResult
{
    std::vector<TestProblem> problems; // by line
    qint64 testCount = 0;
    qint64 errors = 0;
    qint64 warnings = 0;
    bool cancelled = false;
};

struct CheckOptions
{
    // Called now and then with the number of tests checked so far.
    std::function<void(qint64 test)> progress;
    // Set from another thread to end the check at the next test.
    const std::atomic<bool> *cancel = nullptr;
    // Smaller texts are checked in one part: a thread costs more than it saves there.
    qsizetype twoPartMinimumBytes = 16 * 1024 * 1024;
    // The hash each test's key is kept as (qHash when null). Tests whose keys' hashes meet are
    // compared by their keys; a hash that gives every key the same value compares them all.
    size_t (*keyHash)(QByteArrayView key) = nullptr;
};

// Walks every test of the text under the settings, the way the run reads and converts them,
// without stopping at a faulty one, and lists what it finds.
CheckResult CheckTests(const TestText &text, const ConversionSettings &settings,
                       const CheckOptions &options = {});

// "ошибка" or "предупреждение".
QString problemKindText(TestProblem::Kind kind);
// A Russian summary, e.g. "тестов: 12, ошибок: 1, предупреждений: 3".
QString checkSummary(const CheckResult &result);

} // namespace brevaro

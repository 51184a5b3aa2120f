#pragma once

#include "engine/ConversionResult.h"
#include "engine/ConversionSettings.h"

#include <QByteArrayView>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brevaro {

// The tests of one part of a text, converted in order until one stops.
struct PartResult
{
    RowList rows;
    qint64 stoppedAt = 0;   // counted from 1 within the part; 0 when every test converted
    qint64 stoppedLine = 0; // the line of the stop (stopLine), counted from 1 within the part
    StopReason reason = StopReason::None;
    bool cancelled = false;
    std::vector<SkippedTest> skipped; // numbered within the part
};

// What a part reports and heeds while it runs.
struct PartContext
{
    // Called with the number of the part's test about to be converted.
    std::function<void(qint64)> onTest;
    const std::atomic<bool> *cancel = nullptr;
    // For sizing the rows: the tests and text they are for, when that is more than the part
    // (the first of two parts takes the rows of the second when both are done).
    qint64 expectedTests = 0;
    qsizetype expectedBytes = 0;
    bool skipFaulty = false;
};

// Converts the tests of a part of a text that comes in one or more windows, each ending between
// two tests: the tests are numbered and their lines counted on from one window to the next.
class PartRun
{
public:
    PartRun(const TextEncoding &encoding, const ConversionSettings &settings,
            const PartContext &context, PartResult &result);
    ~PartRun();
    // Converts the tests of the window; false once a test has stopped the part. validUtf8: the
    // window is valid UTF-8, so the rules may work on it in place.
    bool convert(QByteArrayView window, bool validUtf8);
    // Tests and lines of the windows so far.
    qint64 tests() const { return m_tests; }
    qint64 lines() const { return m_lines; }

private:
    struct Converters;
    template <class Converter> bool convertWith(Converter &converter, QByteArrayView window);

    const TextEncoding &m_encoding;
    const PartContext &m_context;
    PartResult &m_result;
    std::unique_ptr<Converters> m_converters;
    std::vector<QByteArrayView> m_testLines;
    qint64 m_tests = 0;
    qint64 m_lines = 0;
};

// Numbers the second part's skipped tests and its stop on from the first part's, when the first
// converted every test. linesInFirst is called only when they need it.
void numberOn(PartResult &first, const PartResult &second,
              const std::function<qint64()> &linesInFirst);
// The run's result from its one part or its joined parts: the rows are ordered unless a test
// stopped the run.
ConversionResult finishRun(PartResult &&part, qint64 testCount);

} // namespace brevaro

#pragma once

#include "engine/ConversionError.h"
#include "engine/RowList.h"

#include <vector>

namespace brevaro {

// What a run gives: its rows, and where and why it stopped if it did.
struct ConversionResult
{
    enum class Status
    {
        Done,             // rows are sorted
        Stopped,          // rows so far, in file order; see stoppedAtTest and reason
        Cancelled,        // asked to stop: rows so far, in file order
        UnsupportedFormat // Format is neither 0 nor 1: nothing was done
    };
    Status status = Status::Done;
    RowList rows;
    qint64 testCount = 0;
    qint64 stoppedAtTest = 0; // counted from 1
    qint64 stoppedAtLine = 0; // the line of its fault (stopLine), counted from 1
    StopReason reason = StopReason::None;
    // With RunOptions::skipFaulty: the tests left out, in file order; the rows are the others'.
    std::vector<SkippedTest> skipped;
};

} // namespace brevaro

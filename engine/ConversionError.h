#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>

namespace brevaro {

enum class StopReason
{
    None,
    NoQuestionLine,        // the test has no line Number - 1
    NoAnswerLine,          // the first-answer template needs line Number
    LetterLimitNotInteger, // KB
    WordLimitNotInteger,   // KS
};

// Russian text for a stop, e.g. for "тест 3: <reason>".
QString stopReasonText(StopReason reason);

// The line a stop points at, counted from 1, in the run, the check and the sample alike: the
// question line for a missing answer line (the answer should follow it), else the test's first.
qint64 stopLine(StopReason reason, qint64 firstLine, qsizetype lineCount, int questionNumber);

class ConversionError : public std::exception
{
public:
    explicit ConversionError(StopReason reason) : m_reason(reason) {}
    StopReason reason() const { return m_reason; }
    const char *what() const noexcept override { return "conversion stopped"; }

private:
    StopReason m_reason;
};

// A test left out of a run that skips faulty tests.
struct SkippedTest
{
    qint64 test = 0; // counted from 1
    qint64 line = 0; // the line of the fault (stopLine), counted from 1
    StopReason reason = StopReason::None;
};

} // namespace brevaro

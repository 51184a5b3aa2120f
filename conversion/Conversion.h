#pragma once

#include "conversion/RowList.h"
#include "conversion/TestText.h"
#include "settings/ConversionSettings.h"

#include <QString>
#include <atomic>
#include <exception>
#include <functional>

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

class ConversionError : public std::exception
{
public:
    explicit ConversionError(StopReason reason) : m_reason(reason) {}
    StopReason reason() const { return m_reason; }
    const char *what() const noexcept override { return "conversion stopped"; }

private:
    StopReason m_reason;
};

// Per-test rules on decoded text; characters are code points. They throw
// ConversionError where a test cannot be converted.
qint64 CountWords(QStringView question);
qint64 FindNthSpace(QStringView question, qint64 k);
// upperCaseIn: the file's encoding, which decides which capitals exist.
QString BuildAbbreviation(const TestBlock &block, const ConversionSettings &settings,
                          const TextEncoding &upperCaseIn = TextEncoding::utf8());
QString CollectAnswer(const TestBlock &block, const ConversionSettings &settings);
QString MakeRow(const QString &key, const QString &answer);

struct ConversionResult
{
    enum class Status
    {
        Done,              // rows are sorted
        Stopped,           // rows so far, in file order; see stoppedAtTest and reason
        UnsupportedFormat, // Format is neither 0 nor 1: nothing was done
        Cancelled          // rows so far, in file order; stoppedAtTest tests were converted
    };
    Status status = Status::Done;
    RowList rows;
    qint64 testCount = 0;
    qint64 stoppedAtTest = 0; // counted from 1
    StopReason reason = StopReason::None;
};

// Called once per test, before it is converted, with its number (from 1).
using ProgressCallback = std::function<void(qint64 test, qint64 testCount)>;

// Converts every test of the text under the settings, reading the text once.
// Without a progress callback a large text is converted in two parts at once.
// The run ends before the next test once *cancel is true (it may be set from any thread).
ConversionResult ConvertTests(const TestText &text, const ConversionSettings &settings,
                              const ProgressCallback &progress = {},
                              const std::atomic<bool> *cancel = nullptr);

namespace detail {
// The two-part conversion, for texts of at least minimumBytes; tests use a
// small minimum to compare it with the one-part run.
ConversionResult convertInTwoParts(const TestText &text, const ConversionSettings &settings,
                                   qsizetype minimumBytes,
                                   const std::atomic<bool> *cancel = nullptr);
} // namespace detail

} // namespace brevaro

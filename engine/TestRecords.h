#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestReader.h"
#include "engine/TestText.h"
#include "quizformats/QuizImport.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace brevaro {

// One option of a test: its own label ("а)", "1.", "a.") kept apart from its text, and whether
// it is a right one.
struct TestOption
{
    QString label; // empty when the line has none
    QString text;  // without the label and, on a right option, without the sign
    bool right = false;
    qint64 line = 0; // counted from 1
};

// A test as a record: the question as the run reads it (from its copy start), the other lines
// of the test after it as options, and the row the crib makes of it.
struct TestRecord
{
    qint64 test = 0; // counted from 1
    qint64 line = 0; // the test's first line, counted from 1
    qint64 questionLine = 0;
    QString question;
    std::vector<TestOption> options;
    QString key;    // the row's abbreviation
    QString answer; // the row's answer, as the crib has it
    int rightCount() const;
};

// A test that is kept with a fault, or left out: a warning.
struct RecordProblem
{
    qint64 test = 0; // counted from 1
    qint64 line = 0; // counted from 1
    QString text;    // Russian
};

struct RecordList
{
    std::vector<TestRecord> records;
    // Tests with no right option or with several under the first template are kept with a
    // warning; tests without a question line are left out with one.
    std::vector<RecordProblem> problems;
    qint64 testCount = 0;
};

// Every test of the text as a record, under the settings' template and lines.
RecordList readTestRecords(const TestText &text, const ConversionSettings &settings);
// One test as a record; nullopt when it has no question line. Its warnings go to problems.
std::optional<TestRecord> recordOf(const TestBlock &block, const ConversionSettings &settings,
                                   const TextEncoding &encoding, qint64 test, qint64 firstLine,
                                   std::vector<RecordProblem> *problems = nullptr);
// What makes two tests the same: the question without its number and the right answers, after
// normalising case, "ё" and spaces.
QString recordIdentity(const TestRecord &record);

// A line's own label and the text after it; the label is empty when the line has none.
struct LabelledLine
{
    QStringView label;
    QStringView text;
};
LabelledLine splitOptionLabel(QStringView line);

// How a bank in a learning system's format is laid out as tests, so that the rows come out as
// the settings make them of a typed bank.
inline QuizLayout quizLayoutFor(const ConversionSettings &settings)
{
    return QuizLayout{settings.Znak, settings.Format == ConversionSettings::AnswerFirst,
                      settings.Number};
}

// The question as repeats are found and identities made: without its number, in lower case,
// "ё" as "е", runs of spaces as one.
QString normalisedQuestion(QStringView question);
// The same for an answer: case, "ё" and spaces only.
QString normalisedText(QStringView text);

} // namespace brevaro

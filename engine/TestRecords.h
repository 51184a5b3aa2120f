#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestReader.h"
#include "engine/TestText.h"
#include "quizformats/QuizImport.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace brevaro {

// Bytes that stay where they are written for as long as the records that point into them.
class TextArena
{
public:
    // Blocks of blockBytes at least; from a large page on they are whole large pages.
    explicit TextArena(size_t blockBytes = 4 << 20) : m_blockBytes(blockBytes) {}

    // Room for n bytes; used() then says how many were written there. Inline: a large bank's
    // every line of a code page asks for room.
    char *room(size_t n)
    {
        if (n > m_left)
            startBlock(n);
        return m_at;
    }
    QByteArrayView used(char *at, size_t n)
    {
        m_at = at + n;
        m_left -= n;
        return {at, qsizetype(n)};
    }
    QByteArrayView copy(QByteArrayView bytes);
    // Forgets what was written and keeps the first block for what comes next: the texts of a
    // bank read a piece at a time stay in memory already touched.
    void reset();

private:
    void startBlock(size_t n);

    struct Free
    {
        void operator()(char *block) const { std::free(block); }
    };
    std::vector<std::unique_ptr<char, Free>> m_blocks;
    char *m_at = nullptr;
    size_t m_left = 0;
    size_t m_firstSize = 0;
    size_t m_blockBytes;
};

// One option of a test: its own label ("а)", "1.", "a.") kept apart from its text, and whether
// it is a right one. Texts are UTF-8.
struct TestOption
{
    QByteArrayView text; // without the label and, on a right option, without the sign
    // The label stands before the text in the same line: kept as where it starts, so that the
    // hundreds of thousands of options of a large bank take a third less memory.
    quint32 labelBefore = 0; // bytes from the label's start to the text's
    quint8 labelSize = 0;    // 0 when the line has none
    bool right = false;
    QByteArrayView label() const { return {text.data() - labelBefore, labelSize}; }
    // The label, one space and the text as the line has them, so that they are written in one
    // piece; empty where the line has no label or another space between them.
    QByteArrayView labelled() const
    {
        if (labelSize == 0 || labelBefore != quint32(labelSize) + 1u || text.data()[-1] != ' ')
            return {};
        return {text.data() - labelBefore, qsizetype(labelBefore) + text.size()};
    }
};

// A test as a record: the question as the run reads it (from its copy start), the other lines
// of the test after it as options, and the key of the row the crib makes of it. Texts are UTF-8.
struct TestRecord
{
    qint64 test = 0; // counted from 1
    qint64 line = 0; // the test's first line, counted from 1
    qint64 questionLine = 0;
    QByteArrayView question;
    size_t firstOption = 0; // in RecordList::options
    size_t optionCount = 0;
    QByteArrayView key; // the row's abbreviation; empty under a letter limit that is no number
    int rights = 0;     // right options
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
    std::vector<TestOption> options;
    // Tests with no right option are kept with a warning; tests without a question line are
    // left out with one.
    std::vector<RecordProblem> problems;
    qint64 testCount = 0;
    // Where the texts are: the bank's own text where it is UTF-8 already, else arenas; shared by
    // copies of the list.
    TestText text;
    std::vector<std::shared_ptr<TextArena>> arenas;

    std::span<const TestOption> optionsOf(const TestRecord &record) const
    {
        return {options.data() + record.firstOption, record.optionCount};
    }
    // The line of the record's k-th option, counted from 1: options are the lines after the
    // question.
    static qint64 optionLine(const TestRecord &record, size_t k)
    {
        return record.questionLine + 1 + qint64(k);
    }
};

// Every test of the text as a record, under the settings' template and lines; a text of
// twoPartMinimumBytes or more is read in two parts at once, with the same records.
RecordList readTestRecords(const TestText &text, const ConversionSettings &settings,
                           qsizetype twoPartMinimumBytes = 4 * 1024 * 1024);

// The text cut at test boundaries into pieces of about pieceBytes (a piece is longer where no
// boundary comes sooner), for reading a bank a piece at a time.
std::vector<QByteArrayView> recordPieces(const TestText &text, qsizetype pieceBytes);

// The tests of one piece of the text as records, read into list, which is emptied first and
// keeps its room: its tests, lines and problems count from the piece's start as if the piece
// were the whole text. Returns the piece's lines. Read whole, the pieces give the records of
// readTestRecords.
qint64 readRecordsInto(const TestText &text, const ConversionSettings &settings,
                       QByteArrayView piece, RecordList &list);

// How many records the text's tests make under the settings (those with a question line), found
// without reading them: what an export that needs the count first reads before the records.
qint64 countRecords(const TestText &text, const ConversionSettings &settings);

// What makes two tests the same: the question without its number and the right answers, after
// normalising case, "ё" and spaces.
QByteArray recordIdentity(const RecordList &list, const TestRecord &record);

// A line's own label and the text after it, both trimmed; the label is empty when the line has
// none. On UTF-8 bytes.
struct LabelledLine
{
    QByteArrayView label;
    QByteArrayView text;
};
LabelledLine splitOptionLabel(QByteArrayView line);

// The question as repeats are found and identities made: without its number, in lower case,
// "ё" as "е", runs of spaces as one. UTF-8 in and out.
QByteArray normalisedQuestion(QByteArrayView question);
void appendNormalisedQuestion(QByteArrayView question, QByteArray &out);
// The same for an answer: case, "ё" and spaces only.
// The fold is done on the bytes of ASCII and Russian letters, 16 bytes a step with vectors where
// the processor has them (Vectors) or a byte at a time (Bytes), and on QString for any other
// text (Characters), which is the plain twin of both: the tests compare the three ways.
enum class FoldWay
{
    Vectors,
    Bytes,
    Characters
};
QByteArray normalisedText(QByteArrayView text, FoldWay way = FoldWay::Vectors);
void appendNormalisedText(QByteArrayView text, QByteArray &out, FoldWay way = FoldWay::Vectors);

// How a bank in a learning system's format is laid out as tests, so that the rows come out as
// the settings make them of a typed bank.
inline QuizLayout quizLayoutFor(const ConversionSettings &settings)
{
    return QuizLayout{settings.Znak, settings.Format == ConversionSettings::AnswerFirst,
                      settings.Number};
}

} // namespace brevaro

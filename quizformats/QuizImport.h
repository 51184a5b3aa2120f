#pragma once

#include "common/Expected.h"
#include "text/LineOrigins.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace brevaro {

// Banks kept in learning systems' formats, read as tests.
enum class QuizFormat
{
    Auto, // by the name and the content
    Text, // a plain bank
    Gift,
    Aiken,
    MoodleXml
};

// "text", "gift", "aiken", "moodle-xml"; nullopt for another name, Auto for "auto".
std::optional<QuizFormat> quizFormatFromName(const QString &name);
// "GIFT", "Aiken", "Moodle XML"; empty for a plain bank.
QString quizFormatName(QuizFormat format);

// How the tests are laid out, so that the rows come out as for the same bank typed as text.
struct QuizLayout
{
    // The right options get this sign at their end (the "Znak" setting)...
    QString sign;
    // ...unless the right answer is the line after the question: it is put there instead.
    bool answerFirst = false;
    // The question stands on this line of its test; the lines before it hold the test's number.
    int questionLine = 1;
};

// The format of a file by its name (.gift) and its bytes (a root element <quiz>; a text whose
// every test ends with "ANSWER: X" after options with Latin capital labels). Text for any other.
QuizFormat detectQuizFormat(const QString &path, QByteArrayView bytes);
// The same from the start of the file alone: whether it may be one. Aiken is then only likely.
QuizFormat probeQuizFormat(const QString &path, QByteArrayView start);

struct ImportedBank
{
    QByteArray lines;     // UTF-8, tests separated by empty lines, lines ended by LF
    LineOrigins origins;  // the line of the file each line comes from
    QStringList warnings; // questions of other kinds, left out; Russian, with their line
    qint64 questions = 0; // multiple-choice questions read
};

// The file's multiple-choice questions as tests; shown names the file in messages. The error is
// a Russian message with the line.
Expected<ImportedBank> importQuiz(QuizFormat format, QByteArrayView bytes, const QString &shown,
                                  const QuizLayout &layout);

} // namespace brevaro

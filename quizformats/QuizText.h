#pragma once

#include "common/Expected.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

// What the readers of the learning systems' formats share.
namespace brevaro::quiz {

struct Choice
{
    QString text;
    bool right = false;
};

struct Question
{
    QString text;
    std::vector<Choice> choices;
    qint64 line = 0; // where it starts in the file, from 1
};

// What a reader found: the multiple-choice questions and, for the others, why they were left out.
struct Questions
{
    std::vector<Question> questions;
    QStringList warnings;
};

// A question or answer given as HTML as the text it shows: tags out, entities decoded, spaces
// as one.
QString htmlAsText(QStringView html);
// Runs of white space as one space, none at the ends.
QString simplified(QStringView text);
// The file's text: UTF-8 (a mark taken off), else its Russian code page.
QString decodedText(QByteArrayView bytes);

Expected<Questions> readGift(QStringView text, const QString &shown);
Expected<Questions> readAiken(QStringView text, const QString &shown);
Expected<Questions> readMoodleXml(QByteArrayView bytes, const QString &shown);
// Whether every test of the text ends with an ANSWER line after lettered options.
bool looksLikeAiken(QStringView text);

} // namespace brevaro::quiz

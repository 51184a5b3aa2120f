#pragma once

#include <QString>

namespace brevaro {

// The seven conversion settings. The field names are the Settings.ini keys.
// KB and KS stay texts: they are read as integers at each use, and a bad one
// stops a conversion rather than being refused here.
struct ConversionSettings
{
    enum Template
    {
        AnswerFirst = 0,
        AnswerMarked = 1
    };

    int Format = AnswerFirst;
    QString KB = QStringLiteral("7");
    QString KS = QStringLiteral("5");
    QString Znak = QStringLiteral("+");
    int KV = 1;
    int SY = 4;
    int Number = 1;

    bool hasKnownFormat() const { return Format == AnswerFirst || Format == AnswerMarked; }
    // The one Russian text for a Format that is neither 0 nor 1; empty when it is one of them.
    QString formatProblem() const;

    friend bool operator==(const ConversionSettings &, const ConversionSettings &) = default;
};

} // namespace brevaro

#pragma once

#include "settings/DocumentSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace brevaro {

// Character formatting as far as it decides whether an answer is marked. Unset fields leave
// the value of the level below (document defaults, paragraph style, character style).
struct TextFormat
{
    std::optional<bool> bold, underline, highlight, color, hidden;

    // Fields set in over replace those here.
    void apply(const TextFormat &over);
    bool has(MarkedBy marking) const;
};

// The document's text as it is being read, line by line, into UTF-8 lines joined by LF.
// Marked lines (every visible character in the chosen formatting) get the sign appended.
class DocumentLines
{
public:
    // Longest text kept: beyond it the document is refused rather than held in memory.
    static constexpr qsizetype MaxSize = 256 * 1024 * 1024;

    DocumentLines(MarkedBy marking, QString sign);

    // Text shown in the document; control characters become spaces.
    void append(QStringView text, const TextFormat &format);
    // Text of the document's own making (list numbers): it decides nothing about marking.
    void appendLabel(QStringView text);
    void endLine();
    // Ends the current line and adds an empty one unless the text so far already ends in one.
    void separate();
    bool overflowed() const { return m_out.size() + m_line.size() > MaxSize; }
    // The lines so far, with the current one ended when it holds anything.
    QByteArray take();

private:
    MarkedBy m_marking;
    QString m_sign;
    QString m_line;
    QByteArray m_out;
    bool m_started = false;
    bool m_lastEmpty = false;
    bool m_anyVisible = false;
    bool m_allMarked = true;
};

} // namespace brevaro

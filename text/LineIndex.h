#pragma once

#include <QByteArrayView>
#include <vector>

namespace brevaro {

// Where the lines of a text start, for showing any line at once. Only every 16th line's start
// is kept (a few bytes for sixteen lines of a file of millions); a line between is found by
// passing the line ends after it.
class LineIndex
{
public:
    // Below this, a second thread costs more than it saves.
    static constexpr qsizetype TwoPartMinimum = 8 * 1024 * 1024;

    LineIndex() = default;
    // A text of at least twoPartMinimum bytes is indexed by two threads at once.
    static LineIndex of(QByteArrayView text, qsizetype twoPartMinimum = TwoPartMinimum);

    qsizetype lineCount() const { return m_count; }
    // Where line i of text (the text indexed) starts; start(text, lineCount()) is the end of the
    // text. Line i spans up to start(i + 1), its line end included.
    qsizetype start(QByteArrayView text, qsizetype i) const;
    // Where the line after the one starting at begin starts: past its LF, or the end.
    qsizetype nextStart(QByteArrayView text, qsizetype begin) const;
    // The line that takes the most bytes with its line end, the first of them; -1 when there
    // are no lines.
    qsizetype longestLine() const { return m_longest; }

private:
    static constexpr qsizetype Every = 16;

    // The lines of one part of the text, from its first line on.
    struct Part
    {
        qsizetype firstLine = 0;
        std::vector<qsizetype> marks; // start of the part's lines 0, Every, 2 * Every, ...
    };
    static Part indexPart(QByteArrayView text, qsizetype begin, qsizetype end, qsizetype &lines,
                          qsizetype &longest, qsizetype &longestBytes);

    std::vector<Part> m_parts;
    qsizetype m_count = 0;
    qsizetype m_end = 0;
    qsizetype m_longest = -1;
};

} // namespace brevaro

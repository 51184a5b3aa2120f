#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace brevaro {

// Where the lines of a text made from other files come from: a bank made of several files, or
// one read from another format. Lines count from 1.
class LineOrigins
{
public:
    struct Origin
    {
        QString file; // as shown in messages
        qint64 line = 0;
    };

    // From line `from` of the text on, the lines come from line `sourceLine` of file; with
    // runs, one source line a text line, else all from that one line. Spans are added in the
    // order of the text.
    void add(qint64 from, const QString &file, qint64 sourceLine, bool runs);
    // Every span of other, its lines moved down by offset.
    void append(const LineOrigins &other, qint64 offset);

    Origin origin(qint64 line) const;
    bool isEmpty() const { return m_spans.empty(); }

private:
    struct Span
    {
        qint64 from;
        int file;
        qint64 sourceLine;
        bool runs;
    };
    QStringList m_files;
    std::vector<Span> m_spans;
};

} // namespace brevaro

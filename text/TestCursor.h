#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace brevaro {

// One line of an internal text: where it starts and ends, its line end not
// included. A line holding a lone CR still has it inside; the CR is dropped
// when the line is read (LineCursor::cleaned).
struct TextLine
{
    qsizetype begin = 0;
    qsizetype end = 0;
    bool loneCr = false;
};

// Walks the lines of an internal text. A line ends at LF or CR LF; a CR not
// followed by LF is dropped from the line and does not end it. A final LF
// does not start another line. A UTF-8 byte-order mark that starts a line is
// not part of it.
class LineCursor
{
public:
    explicit LineCursor(QByteArrayView text) : m_text(text) {}
    bool next(TextLine &line);
    // Offset of the next unread line.
    qsizetype position() const { return m_pos; }
    // Number of the line last read, counted from 1.
    qint64 lineNumber() const { return m_lineNumber; }
    // A line is empty when nothing is left of it once lone CRs are dropped;
    // one of spaces or tabs is not.
    bool isEmpty(const TextLine &line) const;
    QByteArrayView raw(const TextLine &line) const
    {
        return m_text.sliced(line.begin, line.end - line.begin);
    }

    // The line of text starting at begin, up to next (where the following
    // line starts, or the end of the text), its line end dropped.
    static TextLine lineAt(QByteArrayView text, qsizetype begin, qsizetype next);
    // A line with its lone CRs dropped.
    static QByteArray cleaned(QByteArrayView raw);
    // The same into a buffer of raw.size() bytes; returns the end of what was written.
    static char *copyCleaned(QByteArrayView raw, char *out);

private:
    // The first CR or LF at or after pos, or the end of the text.
    qsizetype nextBreak(qsizetype pos);

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    qint64 m_lineNumber = 0;
    // Where CR and LF are in the 64 bytes from m_blockStart, a bit a byte.
    qsizetype m_blockStart = -64;
    quint64 m_breaks = 0;
};

// Walks the tests of an internal text: maximal runs of non-empty lines.
class TestCursor
{
public:
    explicit TestCursor(QByteArrayView text) : m_lines(text) {}
    // The next test's lines, lone CRs dropped; the views stay valid until the
    // next call. False at the end of the text.
    bool next(std::vector<QByteArrayView> &lines);
    // Passes over the next test without collecting its lines.
    bool skip();
    // Number of the first line of the test last read, counted from 1.
    qint64 firstLine() const { return m_firstLine; }
    // Whether an empty line followed the test last read.
    bool closedByEmptyLine() const { return m_closed; }
    // Offset of the first line not read yet.
    qsizetype position() const { return m_lines.position(); }
    // Lines read so far: all the text's lines once next() or skip() has returned false.
    qint64 linesRead() const { return m_lines.lineNumber(); }

private:
    // Reads up to the next test's first line; false at the end of the text.
    bool startTest(TextLine &line);

    LineCursor m_lines;
    qint64 m_firstLine = 0;
    bool m_closed = false;
    QByteArray m_scratch;
};

// The start of the first empty line at or after the line that holds offset
// from, where a text can be cut between two tests; -1 when there is none.
qsizetype testBoundaryAfter(QByteArrayView text, qsizetype from);

} // namespace brevaro

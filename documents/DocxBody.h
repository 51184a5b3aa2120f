#pragma once

#include "documents/DocumentLines.h"
#include "documents/DocxDefinitions.h"
#include "documents/KnownContents.h"

#include <vector>

namespace brevaro::docx {

// Where the body reader puts the numbers of list paragraphs, and what it tells of its lines.
class LabelSink
{
public:
    // The paragraph whose line lines end in is in list numId at level: its number goes there
    // now, or a mark that stands for it until the numbers before are known.
    virtual void label(DocumentLines &lines, int numId, int level) = 0;
    // A paragraph's line has ended.
    virtual void lineEnded(const DocumentLines &) {}

protected:
    ~LabelSink() = default;
};

// Writes each number at once, counting on in defs.
class LabelsNow final : public LabelSink
{
public:
    explicit LabelsNow(Definitions &defs) : m_defs(defs) {}
    void label(DocumentLines &lines, int numId, int level) override
    {
        lines.appendLabel(m_defs.label(numId, level));
    }

private:
    Definitions &m_defs;
};

// Reads the body of word/document.xml, token by token, into lines.
class BodyReader
{
public:
    // Reads part, of which it expects about `expected` bytes of markup (all of it when -1).
    // skipRepeated: properties repeating ones read before are skipped (see KnownContents).
    BodyReader(XmlPart &part, Definitions &defs, const DocumentOptions &options, LabelSink &labels,
               bool skipRepeated = true, qint64 expected = -1);

    // Reads the part and gives its lines.
    Expected<QByteArray> read();
    // Reads on up to the end of the part, an error, or a cut where the part stops.
    Expected<void> readOn();
    Expected<QByteArray> take();

    // Whether the reading, asking for more of the part, stands where a reader that begins
    // afresh could go on: between paragraphs, outside fields, and not joining paragraphs.
    bool atRest() const
    {
        return m_mayStop && m_paragraphDepth == 0 && m_fields.empty() && !m_inText &&
               m_lines.lineEmpty() && !m_joined;
    }
    DocumentLines &lines() { return m_lines; }
    const DocumentLines &lines() const { return m_lines; }

private:
    struct RunProperties
    {
        TextFormat direct;
        QByteArray charStyle;
    };

    bool start();
    void end();
    void formatRun(const RunProperties &properties);
    // Text of the paragraph, shown unless its run is hidden.
    void show(XmlBytes t)
    {
        if (t.isEmpty() || m_run.hidden.value_or(false))
            return;
        if (m_breakPending) {
            m_breakPending = false;
            m_lines.endLine();
        }
        if (m_labelPending)
            labelNow();
        m_lines.append(t, m_run);
    }
    void labelNow();
    // Once the paragraph's properties are known: its formatting and its list number.
    void startParagraph();

    XmlPart &m_part;
    const XmlScanner &m_xml;
    Definitions &m_defs;
    LabelSink &m_labels;
    DocumentLines m_lines;
    KnownContents<ParagraphProperties> m_knownParagraphs;
    KnownContents<RunProperties> m_knownRuns;
    TextFormat m_paragraphFormat;
    TextFormat m_run;
    ParagraphProperties m_own; // read here when more properties add to those known
    // Of this paragraph: m_own, or one KnownContents keeps until the next paragraph's
    // properties are read.
    const ParagraphProperties *m_paragraph = nullptr;
    QByteArray m_knownStyle;
    TextFormat m_styleFormat;
    NumberingRef m_styleNumbering;
    bool m_styleKnown = false;
    std::vector<bool> m_fields; // open fields: whether their result has begun
    int m_fieldCodes = 0;       // open fields still in their code
    int m_paragraphDepth = 0;
    bool m_paragraphStarted = false;
    bool m_inText = false;
    // A page or column break ends the line only where text follows it in the paragraph.
    bool m_breakPending = false;
    // The paragraph mark is deleted or hidden: the paragraph's text, if any shows, runs on into
    // the next paragraph's line; else the paragraph takes no line.
    bool m_markGone = false;
    // The line holds the text of a paragraph whose mark is gone: it is that paragraph's, with its
    // number, and the paragraphs that follow up to a mark that stays show no number of their own.
    bool m_joined = false;
    // The number of a paragraph whose mark is gone, put in before its first text that shows.
    bool m_labelPending = false;
    NumberingRef m_pendingLabel;
    qsizetype m_textFrom = 0; // where the paragraph's (or the joined line's) text starts
    bool m_mayStop = false;   // in the loop of readOn(), where it asks for the next token
};

} // namespace brevaro::docx

#include "documents/DocxBody.h"

#include <algorithm>
#include <string_view>

namespace brevaro::docx {

namespace {

// Elements whose content is not shown as the document's text: deleted text of tracked changes,
// field codes, drawings and text boxes, properties. Asked of every element, so ordered by
// length first: most names are told apart by their length alone.
struct ShorterFirst
{
    constexpr bool operator()(std::string_view a, std::string_view b) const
    {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};
constexpr std::string_view LeftOut[] = {
    "del",       "pict",       "tcPr",        "trPr",        "sdtPr",        "tblPr",
    "object",    "sectPr",     "delText",     "drawing",     "fldData",      "tblGrid",
    "tblPrEx",   "moveFrom",   "sdtEndPr",    "endnotePr",   "instrText",    "pPrChange",
    "rPrChange", "footnotePr", "customXmlPr", "txbxContent", "delInstrText", "AlternateContent",
};
static_assert(std::is_sorted(std::begin(LeftOut), std::end(LeftOut), ShorterFirst()));

bool leftOut(XmlBytes name)
{
    return std::binary_search(std::begin(LeftOut), std::end(LeftOut),
                              std::string_view(name.data(), size_t(name.size())), ShorterFirst());
}

QString tooLarge()
{
    return QStringLiteral("текст документа слишком велик");
}

} // namespace

BodyReader::BodyReader(XmlPart &part, Definitions &defs, const DocumentOptions &options,
                       LabelSink &labels, bool skipRepeated, qint64 expected)
    : m_part(part), m_xml(part.xml()), m_defs(defs), m_labels(labels),
      m_lines(options.markedBy, options.sign), m_knownParagraphs(skipRepeated),
      m_knownRuns(skipRepeated)
{
    // The text is a small part of its markup: a quarter is ample for the most of documents.
    m_lines.reserve((expected < 0 ? part.declaredSize() : expected) / 4);
}

Expected<QByteArray> BodyReader::read()
{
    if (Expected<void> read = readOn(); !read)
        return Unexpected{read.error()};
    return take();
}

Expected<void> BodyReader::readOn()
{
    for (;;) {
        m_mayStop = true;
        const bool more = m_part.next();
        m_mayStop = false;
        if (!more)
            break;
        if (m_lines.overflowed())
            return Unexpected{tooLarge()};
        switch (m_xml.token()) {
        case XmlScanner::Token::StartElement:
            if (!start())
                return Unexpected{m_part.error()};
            break;
        case XmlScanner::Token::EndElement:
            end();
            break;
        case XmlScanner::Token::Characters:
            if (m_inText && m_fieldCodes == 0)
                show(m_xml.text());
            break;
        default:
            break;
        }
    }
    if (!m_part.error().isEmpty())
        return Unexpected{m_part.error()};
    return Expected<void>::success();
}

Expected<QByteArray> BodyReader::take()
{
    if (m_lines.overflowed())
        return Unexpected{tooLarge()};
    return m_lines.take();
}

bool BodyReader::start()
{
    const XmlBytes name = m_xml.name();
    if (leftOut(name))
        return m_part.skipElement();
    if (name == "p") {
        m_paragraphDepth = 1;
        m_paragraphStarted = false;
        m_paragraph = m_knownParagraphs.skipKnown(m_part);
        return true;
    }
    if (m_paragraphDepth == 0) {
        if (name == "tbl") {
            // A paragraph whose mark is gone does not run on into a table.
            m_lines.separate();
            m_joined = false;
        }
        return true;
    }
    if (name == "pPr") {
        if (m_paragraph) {
            // More properties of the same paragraph add to those read.
            m_own = *m_paragraph;
            m_paragraph = &m_own;
            return readParagraphProperties(m_part, m_own);
        }
        m_paragraph = m_knownParagraphs.read(
            m_part, [&](ParagraphProperties &p) { return readParagraphProperties(m_part, p); });
        return m_paragraph != nullptr;
    }
    startParagraph();
    if (name == "r") {
        m_run = m_paragraphFormat;
        if (const RunProperties *known = m_knownRuns.skipKnown(m_part))
            formatRun(*known);
    } else if (name == "rPr") {
        const RunProperties *read = m_knownRuns.read(m_part, [&](RunProperties &r) {
            return readRunFormat(m_part, r.direct, &r.charStyle);
        });
        if (!read)
            return false;
        formatRun(*read);
    } else if (name == "t") {
        m_inText = true;
    } else if (name == "tab" || name == "ptab") {
        if (m_fieldCodes == 0)
            show(" ");
    } else if (name == "noBreakHyphen") {
        if (m_fieldCodes == 0)
            show("-");
    } else if (name == "br" || name == "cr") {
        const XmlBytes type = m_xml.attribute("type");
        if (type == "page" || type == "column")
            m_breakPending = m_lines.size() > std::max(m_textFrom, m_lines.wholeLines());
        else
            m_lines.endLine();
    } else if (name == "fldChar") {
        const XmlBytes type = m_xml.attribute("fldCharType");
        // Between begin and separate stands the field's code, then its result up to end.
        if (type == "begin") {
            m_fields.push_back(false);
            ++m_fieldCodes;
        } else if (type == "separate" && !m_fields.empty() && !m_fields.back()) {
            m_fields.back() = true;
            --m_fieldCodes;
        } else if (type == "end" && !m_fields.empty()) {
            if (!m_fields.back())
                --m_fieldCodes;
            m_fields.pop_back();
        }
    }
    return true;
}

void BodyReader::end()
{
    const XmlBytes name = m_xml.name();
    if (name == "t") {
        m_inText = false;
    } else if (name == "p" && m_paragraphDepth > 0) {
        startParagraph();
        m_breakPending = false;
        m_labelPending = false;
        if (!m_markGone) {
            m_lines.endLine();
            m_joined = false;
        } else if (m_lines.size() > m_textFrom) {
            // Its text shows, its mark does not: the next paragraph's text follows on its line.
            m_joined = true;
        }
        m_paragraphDepth = 0;
        m_labels.lineEnded(m_lines);
    } else if (name == "tc") {
        // Nor out of its table cell.
        if (m_joined)
            m_lines.endLine();
        m_joined = false;
    } else if (name == "tr") {
        // Each row of a table is a test of its own.
        m_lines.endLine();
    }
}

void BodyReader::formatRun(const RunProperties &properties)
{
    m_run = m_paragraphFormat;
    if (!properties.charStyle.isEmpty())
        m_run.apply(m_defs.styleFormat(properties.charStyle));
    m_run.apply(properties.direct);
}

void BodyReader::labelNow()
{
    m_labelPending = false;
    m_labels.label(m_lines, *m_pendingLabel.numId, m_pendingLabel.ilvl.value_or(0));
    m_textFrom = m_lines.size();
}

void BodyReader::startParagraph()
{
    if (m_paragraphStarted)
        return;
    m_paragraphStarted = true;
    const QByteArrayView own = m_paragraph ? QByteArrayView(m_paragraph->style) : QByteArrayView();
    const QByteArrayView style = own.isEmpty() ? m_defs.defaultParagraphStyle : own;
    // Paragraphs mostly share their style with the one before: its resolution is kept.
    if (!m_styleKnown || style.size() != m_knownStyle.size() ||
        !sameBytes(style.data(), m_knownStyle.constData(), style.size())) {
        m_knownStyle = style.toByteArray();
        m_styleFormat = m_defs.defaults;
        m_styleFormat.apply(m_defs.styleFormat(m_knownStyle));
        m_styleNumbering = m_defs.styleNumbering(m_knownStyle);
        m_styleKnown = true;
    }
    m_paragraphFormat = m_styleFormat;
    m_run = m_paragraphFormat;
    m_markGone =
        m_paragraph && (m_paragraph->markDeleted ||
                        m_paragraph->markHidden.value_or(m_styleFormat.hidden.value_or(false)));
    if (!m_paragraph)
        m_markGone = m_styleFormat.hidden.value_or(false);
    // Joined on to the line of a paragraph before, whose number it shows (as Word shows paragraphs
    // merged, by the first one's properties).
    if (m_joined)
        return;
    m_textFrom = m_lines.size();

    NumberingRef ref = m_paragraph ? m_paragraph->numbering : NumberingRef();
    if (!ref.numId)
        ref.numId = m_styleNumbering.numId;
    if (!ref.ilvl)
        ref.ilvl = m_styleNumbering.ilvl;
    // numId 0 takes away the numbering a style would give.
    if (!ref.numId || *ref.numId == 0)
        return;
    // A paragraph whose mark is gone is numbered only when some of its text shows: otherwise
    // the whole paragraph is gone, its number with it.
    if (m_markGone) {
        m_pendingLabel = ref;
        m_labelPending = true;
        return;
    }
    m_labels.label(m_lines, *ref.numId, ref.ilvl.value_or(0));
    m_textFrom = m_lines.size();
}

} // namespace brevaro::docx

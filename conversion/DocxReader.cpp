/*
 * Turns a Word document into UTF-8 lines, walking the main part's XML once as a stream. Styles and
 * numbering are read beforehand into one Definitions object, because each paragraph looks up its
 * formatting and list number the moment its content begins. The body reader keeps the current
 * paragraph, run and field state and hands text with its formatting to DocumentLines, which does
 * the line building and marking. The helpers that read a property element consume it up to its end
 * tag and return false when the stream stops first; the reason then comes from the part's error().
 */
#include "conversion/DocxReader.h"

#include "conversion/DocumentLines.h"
#include "conversion/ListNumbering.h"
#include "conversion/XmlPart.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

namespace brevaro {

namespace {

const char *const MainPart = "word/document.xml";
const char *const StylesPart = "word/styles.xml";
const char *const NumberingPart = "word/numbering.xml";

// Styles based on styles: a chain longer than this is a loop or an attack.

QStringView attribute(const QXmlStreamReader &xml, QStringView name)
{
    // Names are compared without their prefix, so "val" finds w:val. Callers that keep a value
    // copy it with toString() before reading on.
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return a.value();
    }
    return {};
}

QStringView val(const QXmlStreamReader &xml)
{
    return attribute(xml, u"val");
}

// Tells a missing attribute from an empty one, which attribute() returns alike as empty text.
bool hasAttribute(const QXmlStreamReader &xml, QStringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return true;
    }
    return false;
}

// An on/off property: present means on unless its value says off.
bool onOff(const QXmlStreamReader &xml)
{
    if (!hasAttribute(xml, u"val"))
        return true;
    // So <w:b/> and w:val="1" are on and w:val="0" is off; an empty or unknown value counts as on.
    const QStringView v = val(xml);
    return !(v == u"0" || v == u"false" || v == u"off" || v == u"none");
}

// Empty for text that is missing, not a number or beyond the range of int, so each caller picks
// its own fallback.
std::optional<int> number(QStringView text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The result can index ListLevels without a further check: missing or unreadable text gives 0,
// "-3" gives 0, and too large a level gives the last one.
int level(QStringView text)
{
    return std::clamp(number(text).value_or(0), 0, MaxListLevels - 1);
}

// The two fields are filled separately, since a paragraph may state its level and leave the list
// to its style. An unset numId means "ask the style"; 0 means "no list".
struct NumberingRef
{
    std::optional<int> numId;
    std::optional<int> ilvl;
};

// Holds what the style itself states. Whatever it inherits is worked out through basedOn at
// lookup, so styles may stand in the part in any order.
struct Style
{
    bool paragraph = false;
    QString basedOn;
    TextFormat format;
    NumberingRef numbering;
};

// A list as paragraphs refer to it: a shared definition plus its own changes. Level overrides are
// applied in the order read, so a later one for the same level wins.
struct Num
{
    int abstractId = -1;
    std::vector<std::pair<int, qint64>> startOverrides;
    std::vector<std::pair<int, ListLevel>> levelOverrides;
    bool used = false;
};

// The parts besides the text itself, and the running state of the lists.
struct Definitions
{
    TextFormat defaults;
    QHash<QString, Style> styles;
    QString defaultParagraphStyle;
    QHash<QString, TextFormat> resolved;
    QHash<int, ListLevels> abstracts;
    QHash<int, Num> nums;
    // Keyed by the shared definition's id, not by numId.
    QHash<int, ListCounters> counters;

    TextFormat styleFormat(const QString &id)
    {
        // Covers the style and those it is based on, without the document defaults; the caller
        // lays the result over them.
        return resolvedStyleFormat(
            styles, id, [](const Style &s) { return s.basedOn; }, resolved);
    }

    NumberingRef styleNumbering(const QString &id) const
    {
        // Walks from the style towards its bases and keeps the nearest value of each field. If the
        // style gives ilvl 1 and its base gives numId 5 and ilvl 0, the result is numId 5, ilvl 1.
        // The depth limit ends a chain that loops back on itself.
        NumberingRef ref;
        QString next = id;
        for (int depth = 0; !next.isEmpty() && depth < MaxStyleDepth; ++depth) {
            const auto s = styles.constFind(next);
            if (s == styles.cend())
                break;
            if (!ref.numId)
                ref.numId = s->numbering.numId;
            if (!ref.ilvl)
                ref.ilvl = s->numbering.ilvl;
            next = s->basedOn;
        }
        return ref;
    }

    // The number of a paragraph in list numId at level, with what follows it; empty when the
    // paragraph is not numbered.
    QString label(int numId, int lvl)
    {
        // Each call counts one paragraph, so it must be made once per numbered paragraph and in
        // document order. The level has to be in range already; level() sees to that when the
        // reference is read.
        const auto n = nums.find(numId);
        if (n == nums.end())
            return {};
        const auto a = abstracts.constFind(n->abstractId);
        if (a == abstracts.cend())
            return {};
        // A copy, because the overrides belong to this list alone and must not reach others with
        // the same definition.
        ListLevels levels = *a;
        for (const auto &[l, def] : n->levelOverrides)
            levels[l] = def;
        // Lists sharing a definition share their numbers; a list that restarts says so by an
        // override, which takes effect where it is first used.
        ListCounters &c = counters[n->abstractId];
        // The restart happens once per list. Repeated for each paragraph, it would give them all
        // the same number.
        if (!n->used) {
            n->used = true;
            for (const auto &[l, start] : n->startOverrides)
                c.restartAt(l, start);
        }
        // The counter moves first, then the text is built from it. A level with a blank label is
        // therefore still counted, though nothing is shown for it.
        c.advance(lvl, levels);
        const QString text = c.label(lvl, levels);
        if (text.trimmed().isEmpty())
            return {};
        return text + levels[lvl].suffix;
    }
};

// Reads run properties (w:rPr) up to their end.
bool readRunFormat(XmlPart &part, TextFormat &format, QString *charStyle)
{
    QXmlStreamReader &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == u"rPr")
            return true;
        if (!xml.isStartElement())
            continue;
        // Properties that don't occur stay unset in format, which lets the value from the style
        // below show through. An explicit "off" is stored as false and does override the style.
        const QStringView name = xml.name();
        // The old formatting sits in an rPr of its own, whose end tag would otherwise be taken for
        // the end of this one.
        if (name == u"rPrChange")
            // What the formatting was before a tracked change.
            part.skipElement();
        else if (name == u"b")
            format.bold = onOff(xml);
        else if (name == u"u")
            format.underline = val(xml) != u"none";
        else if (name == u"highlight")
            format.highlight = val(xml) != u"none";
        else if (name == u"shd") {
            // Shading shares a field with highlight, so whichever comes later decides. Fill
            // "FFFF00" sets it, "FFFFFF" clears it, and "auto" or a missing fill leaves it as it
            // was.
            const QStringView fill = attribute(xml, u"fill");
            if (!fill.isEmpty() && fill != u"auto")
                format.highlight = fill.compare(u"FFFFFF", Qt::CaseInsensitive) != 0;
        } else if (name == u"color") {
            // Automatic and black text count as uncoloured. That is stored as false, so black set
            // on a run cancels a colour from its style.
            const QStringView c = val(xml);
            format.color = !(c.isEmpty() || c == u"auto" || c == u"000000");
        } else if (name == u"vanish")
            format.hidden = onOff(xml);
        else if (name == u"rStyle" && charStyle)
            *charStyle = val(xml).toString();
    }
    return false;
}

// Reads w:numPr up to its end.
bool readNumberingRef(XmlPart &part, NumberingRef &ref)
{
    QXmlStreamReader &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == u"numPr")
            return true;
        if (!xml.isStartElement())
            continue;
        // An unreadable level becomes 0, while an unreadable numId stays unset and leaves the
        // choice to the style.
        if (xml.name() == u"ilvl")
            ref.ilvl = level(val(xml));
        else if (xml.name() == u"numId")
            ref.numId = number(val(xml));
    }
    return false;
}

// Reads the paragraph properties of a style or a paragraph up to their end.
bool readParagraphProperties(XmlPart &part, NumberingRef &ref, QString *paragraphStyle)
{
    QXmlStreamReader &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == u"pPr")
            return true;
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"pStyle" && paragraphStyle) {
            *paragraphStyle = val(xml).toString();
        } else if (name == u"numPr") {
            if (!readNumberingRef(part, ref))
                return false;
        } else if (name == u"rPr" || name == u"pPrChange" || name == u"sectPr" || name == u"tabs") {
            // pPrChange holds an earlier pPr: its numPr would overwrite the current one and its
            // end tag would end this loop too soon. The rPr here formats the paragraph mark, not
            // the text.
            if (!part.skipElement())
                return false;
        }
    }
    return false;
}

Expected<void> readStyles(const ZipArchive &zip, Definitions &defs)
{
    // A document may do without styles; the defaults then stay unset and style lookups find
    // nothing.
    if (!zip.contains(StylesPart))
        return Expected<void>::success();
    Expected<ZipArchive::Part> opened = zip.openPart(StylesPart);
    if (!opened)
        return Unexpected{opened.error()};
    XmlPart part(std::move(*opened), QString::fromLatin1(StylesPart));
    QXmlStreamReader &xml = part.xml();
    // Points into defs.styles, where an insertion may move entries. Styles are inserted just at
    // the start of a w:style, which also sets this pointer anew.
    Style *current = nullptr;
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == u"style") {
            current = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"style") {
            const QString id = attribute(xml, u"styleId").toString();
            Style &s = defs.styles[id];
            // A repeated id replaces the earlier style whole instead of mixing with it.
            s = Style();
            s.paragraph = attribute(xml, u"type") == u"paragraph";
            const QStringView isDefault = attribute(xml, u"default");
            if (s.paragraph && (isDefault == u"1" || isDefault == u"true" || isDefault == u"on"))
                defs.defaultParagraphStyle = id;
            current = &s;
        } else if (name == u"basedOn" && current) {
            current->basedOn = val(xml).toString();
        } else if (name == u"rPr") {
            // Read into a fresh format and then applied, so several rPr elements add up and the
            // later one wins where both set a field.
            TextFormat f;
            if (!readRunFormat(part, f, nullptr))
                break;
            if (current)
                current->format.apply(f);
            else
                defs.defaults.apply(f); // w:docDefaults
        } else if (name == u"pPr" && current) {
            if (!readParagraphProperties(part, current->numbering, nullptr))
                break;
        } else if (name == u"tblStylePr" || name == u"latentStyles") {
            // A table style's conditional parts have an rPr of their own, which would otherwise be
            // applied to the whole style.
            if (!part.skipElement())
                break;
        }
    }
    // The loop ends alike at the end of the part, on a failure and on a break from a helper; the
    // error text tells them apart.
    if (!part.error().isEmpty())
        return Unexpected{part.error()};
    return Expected<void>::success();
}

QString bulletText(QStringView text)
{
    // Bullets of symbol fonts sit in the private use area; they read as a plain bullet.
    QString out;
    // For example, U+F0B7 becomes U+2022, while a "-" or "o" stays as it is.
    for (QChar c : text)
        out += c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF ? QChar(0x2022) : c;
    return out;
}

// Reads one w:lvl up to its end.
bool readLevel(XmlPart &part, ListLevel &l)
{
    QXmlStreamReader &xml = part.xml();
    while (part.next()) {
        // The bullet is converted at the end tag, when both format and pattern are known whichever
        // came first.
        if (xml.isEndElement() && xml.name() == u"lvl") {
            if (l.format == NumberFormat::Bullet)
                l.pattern = bulletText(l.pattern);
            return true;
        }
        if (!xml.isStartElement())
            continue;
        // A missing or unreadable start counts as 1. Word's tab and space after the number both
        // become one space; "nothing" leaves none.
        const QStringView name = xml.name();
        if (name == u"start")
            l.start = number(val(xml)).value_or(1);
        else if (name == u"numFmt")
            l.format = wordNumberFormat(val(xml));
        else if (name == u"lvlText")
            l.pattern = val(xml).left(MaxPatternLength).toString();
        else if (name == u"isLgl")
            l.legal = onOff(xml);
        else if (name == u"suff")
            l.suffix = val(xml) == u"nothing" ? QString() : QStringLiteral(" ");
        else if ((name == u"pPr" || name == u"rPr") && !part.skipElement())
            return false;
    }
    return false;
}

Expected<void> readNumbering(const ZipArchive &zip, Definitions &defs)
{
    if (!zip.contains(NumberingPart))
        return Expected<void>::success();
    Expected<ZipArchive::Part> opened = zip.openPart(NumberingPart);
    if (!opened)
        return Unexpected{opened.error()};
    XmlPart part(std::move(*opened), QString::fromLatin1(NumberingPart));
    QXmlStreamReader &xml = part.xml();
    // These two tell where a w:lvl belongs. Each is set at its element's start and cleared at its
    // end, before another insertion into the same hash could move the entry.
    ListLevels *abstract = nullptr;
    Num *num = nullptr;
    int overrideLevel = 0;
    while (part.next()) {
        if (xml.isEndElement()) {
            if (xml.name() == u"abstractNum")
                abstract = nullptr;
            else if (xml.name() == u"num")
                num = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"abstractNum") {
            const int id = number(attribute(xml, u"abstractNumId")).value_or(-1);
            abstract = &defs.abstracts[id];
            *abstract = ListLevels();
        } else if (name == u"num") {
            const int id = number(attribute(xml, u"numId")).value_or(-1);
            num = &defs.nums[id];
            *num = Num();
        } else if (name == u"abstractNumId" && num) {
            num->abstractId = number(val(xml)).value_or(-1);
        } else if (name == u"lvlOverride" && num) {
            // Kept for the startOverride inside this element, which carries no level itself.
            overrideLevel = level(attribute(xml, u"ilvl"));
        } else if (name == u"startOverride" && num) {
            num->startOverrides.emplace_back(overrideLevel, number(val(xml)).value_or(1));
        } else if (name == u"lvl") {
            ListLevel l;
            // Taken before readLevel(), which moves the reader past this element and its
            // attributes.
            const int at = level(attribute(xml, u"ilvl"));
            if (!readLevel(part, l))
                break;
            // Inside a w:num the level replaces one of the shared definition for that list; inside
            // an abstractNum it is the definition.
            if (num)
                num->levelOverrides.emplace_back(at, l);
            else if (abstract)
                (*abstract)[at] = l;
        }
    }
    if (!part.error().isEmpty())
        return Unexpected{part.error()};
    return Expected<void>::success();
}

// Elements whose content is not shown as the document's text: deleted text of tracked changes,
// field codes, drawings and text boxes, properties.
bool leftOut(QStringView name)
{
    // Names stand without prefix. moveFrom is here but moveTo is not, so text moved under change
    // tracking appears once, at its new place.
    static const char16_t *const names[] = {u"del",         u"moveFrom",     u"delText",
                                            u"instrText",   u"delInstrText", u"drawing",
                                            u"pict",        u"object",       u"AlternateContent",
                                            u"txbxContent", u"sectPr",       u"tblPr",
                                            u"tblGrid",     u"trPr",         u"tcPr",
                                            u"sdtPr",       u"sdtEndPr",     u"fldData",
                                            u"customXmlPr", u"footnotePr",   u"endnotePr",
                                            u"rPrChange",   u"pPrChange",    u"tblPrEx"};
    for (const char16_t *n : names) {
        if (name == QStringView(n))
            return true;
    }
    return false;
}

// Follows the body token by token. A paragraph's formatting and label wait until its first child
// other than pPr, or its end tag, since they depend on the style and numbering that pPr names. The
// part and definitions are held by reference and must outlive the reader.
class BodyReader
{
public:
    BodyReader(XmlPart &part, Definitions &defs, const DocumentOptions &options)
        : m_part(part), m_xml(part.xml()), m_defs(defs), m_lines(options.markedBy, options.sign)
    {
    }

    Expected<QByteArray> read()
    {
        while (m_part.next()) {
            // Tested before each token, so reading stops soon after the limit is passed instead of
            // at the end of the part.
            if (m_lines.overflowed())
                return Unexpected{QStringLiteral("текст документа слишком велик")};
            switch (m_xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (!start())
                    return failure();
                break;
            case QXmlStreamReader::EndElement:
                end();
                break;
            case QXmlStreamReader::Characters:
                // Text counts inside w:t alone, which drops the white space between elements, and
                // not while any open field is still in its code.
                if (m_inText && m_fieldCodes == 0)
                    m_lines.append(m_xml.text(), m_run);
                break;
            default:
                break;
            }
        }
        if (!m_part.error().isEmpty())
            return failure();
        return m_lines.take();
    }

private:
    Expected<QByteArray> failure() { return Unexpected{m_part.error()}; }

    bool start()
    {
        const QStringView name = m_xml.name();
        // Comes before all else, so it holds inside and outside paragraphs. The skipped element's
        // end tag doesn't reach end().
        if (leftOut(name))
            return m_part.skipElement();
        if (name == u"p") {
            m_paragraphDepth = 1;
            // Everything from the paragraph before is dropped here, or its style and list would
            // pass to a paragraph without pPr.
            m_paragraphStarted = false;
            m_paragraphStyle.clear();
            m_numbering = NumberingRef();
            return true;
        }
        // Body, rows and cells need no action; the reader simply goes into them until a paragraph
        // starts.
        if (m_paragraphDepth == 0) {
            if (name == u"tbl")
                m_lines.separate();
            return true;
        }
        // Must stay ahead of startParagraph(), which uses the style and numbering read here.
        if (name == u"pPr")
            return readParagraphProperties(m_part, m_numbering, &m_paragraphStyle);
        startParagraph();
        if (name == u"r") {
            // Each run begins from the paragraph's formatting, so direct formatting doesn't leak
            // from one run into the next.
            m_run = m_paragraphFormat;
        } else if (name == u"rPr") {
            TextFormat direct;
            QString charStyle;
            if (!readRunFormat(m_part, direct, &charStyle))
                return false;
            // Rebuilt from the bottom up: paragraph, character style, direct formatting. With a
            // bold paragraph style and w:b w:val="0" on the run, the text ends up not bold.
            m_run = m_paragraphFormat;
            if (!charStyle.isEmpty())
                m_run.apply(m_defs.styleFormat(charStyle));
            m_run.apply(direct);
        } else if (name == u"t") {
            m_inText = true;
        } else if (name == u"tab" || name == u"ptab") {
            // Tab stops defined in pPr don't arrive here; readParagraphProperties() has consumed
            // them.
            text(u" ");
        } else if (name == u"noBreakHyphen") {
            text(u"-");
        } else if (name == u"br" || name == u"cr") {
            // Every kind of break splits the line. The continuation gets no list number, as the
            // label is added once per paragraph.
            m_lines.endLine();
        } else if (name == u"fldChar") {
            const QStringView type = attribute(m_xml, u"fldCharType");
            // Between begin and separate stands the field's code, then its result up to end.
            if (type == u"begin") {
                // Fields nest. Two begins give a count of 2; the inner separate makes it 1, so the
                // inner result is still hidden as part of the outer code; the outer separate makes
                // it 0 and text shows again. The state is kept across paragraphs, since a field
                // may span several.
                m_fields.push_back(false);
                ++m_fieldCodes;
            } else if (type == u"separate" && !m_fields.empty() && !m_fields.back()) {
                m_fields.back() = true;
                --m_fieldCodes;
            } else if (type == u"end" && !m_fields.empty()) {
                // A field that ends without a separate is still counted as code; without this step
                // all later text would stay hidden.
                if (!m_fields.back())
                    --m_fieldCodes;
                m_fields.pop_back();
            }
        }
        return true;
    }

    void end()
    {
        const QStringView name = m_xml.name();
        if (name == u"t") {
            m_inText = false;
        } else if (name == u"p" && m_paragraphDepth > 0) {
            // A paragraph without content hasn't been started yet. It still takes its number, so
            // the following ones count on correctly.
            startParagraph();
            m_lines.endLine();
            m_paragraphDepth = 0;
        } else if (name == u"tr") {
            // Each row of a table is a test of its own.
            m_lines.endLine();
        }
    }

    void text(QStringView t)
    {
        if (m_fieldCodes == 0)
            m_lines.append(t, m_run);
    }

    // Once the paragraph's properties are known: its formatting and its list number.
    void startParagraph()
    {
        // A second pass would advance the list counter again and add another label.
        if (m_paragraphStarted)
            return;
        m_paragraphStarted = true;
        const QString &style =
            m_paragraphStyle.isEmpty() ? m_defs.defaultParagraphStyle : m_paragraphStyle;
        // Defaults first, then the style over them, as apply() lets the later one win.
        m_paragraphFormat = m_defs.defaults;
        m_paragraphFormat.apply(m_defs.styleFormat(style));
        m_run = m_paragraphFormat;

        NumberingRef ref = m_numbering;
        // The paragraph's own values win field by field: with ilvl 2 in the paragraph and numId 3
        // in its style, the label is that of list 3 at level 2.
        if (!ref.numId || !ref.ilvl) {
            const NumberingRef fromStyle = m_defs.styleNumbering(style);
            if (!ref.numId)
                ref.numId = fromStyle.numId;
            if (!ref.ilvl)
                ref.ilvl = fromStyle.ilvl;
        }
        // numId 0 takes away the numbering a style would give.
        if (ref.numId && *ref.numId != 0)
            m_lines.appendLabel(m_defs.label(*ref.numId, ref.ilvl.value_or(0)));
    }

    XmlPart &m_part;
    QXmlStreamReader &m_xml;
    Definitions &m_defs;
    DocumentLines m_lines;
    TextFormat m_paragraphFormat;
    TextFormat m_run;
    QString m_paragraphStyle;
    NumberingRef m_numbering;
    std::vector<bool> m_fields; // open fields: whether their result has begun
    int m_fieldCodes = 0;       // open fields still in their code
    // Used as a flag: 1 from a paragraph's start to its end, 0 elsewhere.
    int m_paragraphDepth = 0;
    bool m_paragraphStarted = false;
    bool m_inText = false;
};

} // namespace

Expected<QByteArray> readDocx(const ZipArchive &zip, const DocumentOptions &options)
{
    if (!zip.contains(MainPart))
        return Unexpected{QStringLiteral("в нём нет основной части %1 — это не документ Word")
                              .arg(QString::fromLatin1(MainPart))};
    // Lives until the body is read: the reader refers to it and changes its list counters as it
    // goes.
    Definitions defs;
    if (Expected<void> styles = readStyles(zip, defs); !styles)
        return Unexpected{styles.error()};
    if (Expected<void> numbering = readNumbering(zip, defs); !numbering)
        return Unexpected{numbering.error()};
    Expected<ZipArchive::Part> opened = zip.openPart(MainPart);
    if (!opened)
        return Unexpected{opened.error()};
    XmlPart part(std::move(*opened), QString::fromLatin1(MainPart));
    return BodyReader(part, defs, options).read();
}

} // namespace brevaro

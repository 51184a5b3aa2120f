/*
 * Turns an OpenDocument text into UTF-8 lines with the numbers of list items and headings written
 * out. One Definitions object collects the styles first: readOdt() fills it from styles.xml where
 * that part exists, then from the head of content.xml. readStyles() stops at office:body, and
 * BodyReader goes on from that point in the same part, so content.xml is read once and forward
 * only. BodyReader keeps a stack of frames for the formats of open elements and a stack of open
 * lists, whose nested levels share one set of counters. Text and numbers go into DocumentLines as
 * they are met, so the order of calls is the order of the output.
 */
#include "documents/OdtReader.h"

#include "documents/DocumentLines.h"
#include "documents/ListNumbering.h"
#include "documents/XmlPart.h"

#include <QHash>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace brevaro {

namespace {

const char *const MainPart = "content.xml";
const char *const StylesPart = "styles.xml";

// Runs of spaces written as one element (text:s) are bounded.
constexpr int MaxSpaceRun = 1000;

XmlBytes attribute(const XmlScanner &xml, XmlBytes name)
{
    return xml.attribute(name);
}

// Gives nothing for text that is empty, out of int's range or not wholly a number ("12pt"), so a
// caller's value_or() covers a missing and a malformed attribute alike.
std::optional<int> number(XmlBytes text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

struct Style
{
    QByteArray parent;
    QByteArray listStyle;
    TextFormat format;
};

// Sets only the fields whose attributes are present and leaves the others as they were, so a style
// that says nothing about a property does not switch it off.
void readTextProperties(const XmlScanner &xml, TextFormat &f)
{
    for (const XmlScanner::Attribute &a : xml.attributes()) {
        const XmlBytes name = a.name;
        const XmlBytes v = a.value;
        if (name == "font-weight") {
            const std::optional<int> weight = number(v);
            // Weights may be words or numbers: "bold" and "700" give true, while "normal" is no
            // number and "500" is below 600, so both give false.
            f.bold = v == "bold" || (weight && *weight >= 600);
        } else if (name == "text-underline-style") {
            f.underline = v != "none";
        } else if (name == "background-color") {
            // A white background counts as no highlight, so text painted white on purpose does not
            // stand out from text with no background.
            f.highlight = !(v == "transparent" || v.compare("#ffffff", Qt::CaseInsensitive) == 0);
        } else if (name == "color") {
            f.color = v != "#000000";
        } else if (name == "display") {
            f.hidden = v == "none";
        }
    }
}

struct Definitions
{
    QHash<QByteArray, Style> styles; // paragraph and text styles share the lookup
    TextFormat defaults;
    QHash<QByteArray, ListLevels> listStyles;
    // The chapter numbering of headings (text:outline-style).
    ListLevels outline;
    // Handed to every resolvedStyleFormat() call. readStyles() does not clear it when it replaces
    // a style, so formats are to be looked up only after both style passes, as BodyReader does.
    QHash<QByteArray, TextFormat> resolved;

    TextFormat styleFormat(const QByteArray &name)
    {
        if (name.isEmpty())
            return {};
        return resolvedStyleFormat(
            styles, name, [](const Style &s) { return s.parent; }, resolved);
    }

    // Climbs from the paragraph style through its parents, and the nearest one that names a list
    // style wins. An unknown parent ends the climb with an empty result, and the depth limit ends
    // it where styles name each other in a circle.
    QByteArray listStyleOf(const QByteArray &paragraphStyle) const
    {
        QByteArray next = paragraphStyle;
        for (int depth = 0; !next.isEmpty() && depth < MaxStyleDepth; ++depth) {
            const auto s = styles.constFind(next);
            if (s == styles.cend())
                break;
            if (!s->listStyle.isEmpty())
                return s->listStyle;
            next = s->parent;
        }
        return {};
    }
};

// One level of a list style (text:list-level-style-*), up to its end.
bool readListLevel(XmlPart &part, ListLevel &l, bool bullet)
{
    const XmlScanner &xml = part.xml();
    // Copied, because the loop below moves the scanner on while this name is still needed to
    // recognise the level's end.
    const QByteArray element = xml.name().toByteArray();
    // The document counts levels from 1, the arrays from 0. The level is needed here to bound how
    // many outer numbers the pattern may show.
    const int level = std::clamp(number(attribute(xml, "level")).value_or(1), 1, MaxListLevels) - 1;
    if (bullet) {
        l.format = NumberFormat::Bullet;
        l.pattern = QString::fromUtf8(attribute(xml, "bullet-char")).left(MaxPatternLength);
        if (l.pattern.isEmpty())
            l.pattern = QString(QChar(0x2022));
    } else {
        const QString format = QString::fromUtf8(attribute(xml, "num-format"));
        l.format = odfNumberFormat(format);
        // LibreOffice counts on past the alphabet with aa, ab unless told to repeat the letter;
        // its Russian formats say which in their name ("а, б, .., аа, бб, ... (ru)").
        const bool sync = attribute(xml, "num-letter-sync") == "true" ||
                          format.contains(u"аа, бб") || format.contains(u"Аа, Бб");
        l.letters = sync ? LetterCounting::LibreOfficeSync : LetterCounting::LibreOffice;
        l.start = number(attribute(xml, "start-value")).value_or(1);
        // How many levels the number shows, its own included. The clamp keeps the first reference
        // at %1 or later: level 2 asking for 5 gets 2.
        const int shown =
            std::clamp(number(attribute(xml, "display-levels")).value_or(1), 1, level + 1);
        QString numbers;
        // Writes references from the outermost shown level to this one. For text:level 3, level is
        // 2; with display-levels 2, ref runs from 2 + 2 - 2 = 2 to 3 and gives "%2.%3", to which a
        // suffix of "." adds the last dot.
        for (int ref = level + 2 - shown; ref <= level + 1; ++ref) {
            if (!numbers.isEmpty())
                numbers += u'.';
            numbers += u'%' + QString::number(ref);
        }
        l.pattern = QString::fromUtf8(attribute(xml, "num-prefix")).left(MaxPatternLength) +
                    numbers +
                    QString::fromUtf8(attribute(xml, "num-suffix")).left(MaxPatternLength);
        // A level without a number drops its prefix and suffix too, so no stray bracket or dot is
        // left as a label.
        if (l.format == NumberFormat::None)
            l.pattern.clear();
    }
    // Reads on to the level's own end tag, since the alignment element sits deeper inside it. Only
    // "nothing" removes the space after the number; other values give one space.
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == element)
            return true;
        if (xml.isStartElement() && xml.name() == "list-level-label-alignment")
            l.suffix =
                attribute(xml, "label-followed-by") == "nothing" ? QString() : QStringLiteral(" ");
    }
    return false;
}

// Styles of styles.xml or of content.xml's automatic styles. In content.xml the body follows
// them: reading stops at office:body, leaving the part there.
bool readStyles(XmlPart &part, Definitions &defs)
{
    const XmlScanner &xml = part.xml();
    // Points into the styles hash, as list may point into listStyles. An insertion can move a
    // hash's entries, so each pointer is dropped at its element's end tag, before the next style
    // is inserted.
    Style *current = nullptr;
    bool inDefault = false;
    ListLevels *list = nullptr;
    while (part.next()) {
        if (xml.isEndElement()) {
            const XmlBytes name = xml.name();
            if (name == "style" || name == "default-style") {
                current = nullptr;
                inDefault = false;
            } else if (name == "list-style" || name == "outline-style") {
                list = nullptr;
            }
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
        // Returns without reading past the start tag of office:body, which is where
        // BodyReader::read() expects the part to stand.
        if (name == "body")
            return true;
        if (name == "master-styles") {
            // Headers and footers are not part of the text.
            if (!part.skipElement())
                return false;
        } else if (name == "style") {
            const QByteArray styleName = attribute(xml, "name").toByteArray();
            Style &s = defs.styles[styleName];
            // A name met again is defined afresh: an automatic style in content.xml replaces one
            // of the same name from styles.xml instead of mixing with it.
            s = Style();
            s.parent = attribute(xml, "parent-style-name").toByteArray();
            s.listStyle = attribute(xml, "list-style-name").toByteArray();
            current = &s;
        } else if (name == "default-style") {
            // Only the paragraph family supplies the defaults; text properties of other default
            // styles find neither current nor inDefault set and are passed over.
            inDefault = attribute(xml, "family") == "paragraph";
        } else if (name == "text-properties") {
            if (current)
                readTextProperties(xml, current->format);
            else if (inDefault)
                readTextProperties(xml, defs.defaults);
        } else if (name == "list-style") {
            list = &defs.listStyles[attribute(xml, "name").toByteArray()];
            *list = ListLevels();
        } else if (name == "outline-style") {
            list = &defs.outline;
            *list = ListLevels();
        } else if (list &&
                   (name == "list-level-style-number" || name == "list-level-style-bullet" ||
                    name == "list-level-style-image" || name == "outline-level-style")) {
            // Worked out before readListLevel(), which moves the scanner past this element. Levels
            // deeper than 9 share the last slot, so the one read last stays there.
            const int level =
                std::clamp(number(attribute(xml, "level")).value_or(1), 1, MaxListLevels) - 1;
            ListLevel l;
            if (name == "list-level-style-image")
                l.format = NumberFormat::Bullet;
            // An image level takes the bullet path as well; with no bullet-char attribute it gets
            // the plain bullet U+2022.
            if (!readListLevel(part, l,
                               name != "list-level-style-number" && name != "outline-level-style"))
                return false;
            (*list)[level] = l;
        }
    }
    return part.error().isEmpty();
}

// Elements whose content is not the document's text: notes, comments, the record of tracked
// changes (the deleted text lives there), drawings, declarations.
bool leftOut(XmlBytes name)
{
    static constexpr QByteArrayView names[] = {"note",
                                               "annotation",
                                               "tracked-changes",
                                               "frame",
                                               "custom-shape",
                                               "sequence-decls",
                                               "variable-decls",
                                               "user-field-decls",
                                               "forms",
                                               "table-of-content-source",
                                               "alphabetical-index-source",
                                               "illustration-index-source",
                                               "dde-connection-decls",
                                               "shapes"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// An open list. The counters are shared because nested lists count in the same object, and a later
// list may go on with them after this one has closed.
struct List
{
    std::shared_ptr<ListCounters> counters;
    QByteArray style;
};

// Reads the body in one pass. It holds references to the part and the definitions, so both must
// outlive it.
class BodyReader
{
public:
    BodyReader(XmlPart &part, Definitions &defs, const DocumentOptions &options)
        : m_part(part), m_xml(part.xml()), m_defs(defs), m_lines(options.markedBy, options.sign)
    {
        // The text is a small part of its markup: a quarter is ample for the most of documents.
        m_lines.reserve(part.declaredSize() / 4);
    }

    Expected<QByteArray> read()
    {
        // The part stands at office:body.
        m_frames.push_back({Kind::Other, m_defs.defaults});
        while (m_part.next()) {
            if (m_lines.overflowed())
                return Unexpected{QStringLiteral("текст документа слишком велик")};
            switch (m_xml.token()) {
            case XmlScanner::Token::StartElement:
                if (!start())
                    return failure();
                break;
            case XmlScanner::Token::EndElement:
                end();
                break;
            case XmlScanner::Token::Characters:
                // Characters between paragraphs, such as the indentation of the markup, are
                // dropped.
                if (m_inParagraph > 0)
                    characters(m_xml.text());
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
    // What end() has to undo for an element. Header is kept apart from Item because the paragraphs
    // of a list header get no number.
    enum class Kind
    {
        Other,
        List,
        Item,
        Header,
        Paragraph
    };
    // One for each open element that was not skipped. The format is a full copy, so popping a
    // frame brings back the outer element's format.
    struct Frame
    {
        Kind kind;
        TextFormat format;
    };

    Expected<QByteArray> failure() { return Unexpected{m_part.error()}; }

    bool start()
    {
        const XmlBytes name = m_xml.name();
        // No frame is pushed on this path, so it relies on skipElement() taking the end tag as
        // well; otherwise end() would pop the frame of the enclosing element.
        if (leftOut(name))
            return m_part.skipElement();
        // Hidden sections and hidden text are not shown.
        if ((name == "section" && attribute(m_xml, "display") == "none") ||
            (name == "hidden-text" && attribute(m_xml, "is-hidden") == "true")) {
            // Remembered so that end() can tell a paragraph emptied by hiding from one that is
            // simply empty.
            m_hiddenText = true;
            return m_part.skipElement();
        }
        // A reference into the vector: it must not be used after the push_back() below, which may
        // move the frames.
        const Frame &parent = m_frames.back();
        Frame frame{Kind::Other, parent.format};
        if (name == "p" || name == "h") {
            frame.kind = Kind::Paragraph;
            const QByteArray style = attribute(m_xml, "style-name").toByteArray();
            // A paragraph starts from the defaults and its own style, not from the enclosing
            // element; spans, in contrast, build on the format around them.
            frame.format = m_defs.defaults;
            frame.format.apply(m_defs.styleFormat(style));
            // A count rather than a flag, so the end of an inner paragraph does not close the
            // outer one.
            ++m_inParagraph;
            m_atLineStart = true;
            // Only the first paragraph directly inside an item takes the item's number; later ones
            // are continuation text. A heading that comes first in an item gets the list's number
            // and leaves the chapter numbering alone.
            if (parent.kind == Kind::Item && m_itemPending) {
                m_itemPending = false;
                numberParagraph(style);
            } else if (name == "h" && attribute(m_xml, "is-list-header") != "true") {
                numberHeading();
            }
            m_textFrom = m_lines.size();
            // Cleared for each paragraph, so a hidden section met between paragraphs does not
            // affect the next one.
            m_hiddenText = false;
        } else if (m_inParagraph > 0) {
            if (name == "span" || name == "a")
                frame.format.apply(
                    m_defs.styleFormat(attribute(m_xml, "style-name").toByteArray()));
            else if (name == "s")
                spaces(std::clamp(number(attribute(m_xml, "c")).value_or(1), 1, MaxSpaceRun));
            else if (name == "tab")
                spaces(1);
            else if (name == "line-break") {
                // Splits the paragraph into two output lines; the fresh line start makes
                // characters() drop the spaces that follow the break.
                m_lines.endLine();
                m_atLineStart = true;
            }
        } else if (name == "table") {
            m_lines.separate();
        } else if (name == "list") {
            frame.kind = Kind::List;
            startList();
        } else if (name == "list-item" || name == "list-header") {
            frame.kind = name == "list-item" ? Kind::Item : Kind::Header;
            // Set here and used up by the item's first paragraph. If a nested list comes first,
            // its items take the flag over, and a paragraph after that list gets no number.
            m_itemPending = frame.kind == Kind::Item;
            // Applied at the item's start tag, before its paragraph calls advance(), so that this
            // very item shows the given value.
            const std::optional<int> startValue = number(attribute(m_xml, "start-value"));
            if (startValue && frame.kind == Kind::Item && !m_lists.empty())
                m_lists.back().counters->restartAt(listLevel(), *startValue);
        }
        m_frames.push_back(frame);
        return true;
    }

    void end()
    {
        const Kind kind = m_frames.back().kind;
        if (m_frames.size() > 1)
            m_frames.pop_back();
        // An empty paragraph still ends a line. Only one that held hidden text and added nothing
        // since m_textFrom is passed over.
        if (kind == Kind::Paragraph) {
            // A paragraph all of whose text is hidden is not shown at all.
            if (!m_hiddenText || m_lines.size() > m_textFrom)
                m_lines.endLine();
            --m_inParagraph;
        } else if (kind == Kind::List) {
            // Matches the push in startList(): both happen only for elements framed as Kind::List,
            // so the depth of m_lists stays equal to the nesting.
            if (!m_lists.empty())
                m_lists.pop_back();
        } else if (kind == Kind::Item) {
            m_itemPending = false;
        } else if (m_xml.name() == "table-row" && m_inParagraph == 0) {
            // Each row of a table is a test of its own.
            m_lines.endLine();
        }
    }

    // The depth of nesting from 0: one open list gives 0, two give 1, and ten or more stay at 8,
    // the last slot of the level arrays.
    int listLevel() const { return std::clamp(int(m_lists.size()) - 1, 0, MaxListLevels - 1); }

    void startList()
    {
        List list;
        list.style = attribute(m_xml, "style-name").toByteArray();
        // Sharing the counters lets an inner label such as "2.1" show the outer item's number. An
        // inner list without a style of its own takes the outer one's.
        if (!m_lists.empty()) {
            // A list inside a list item is that list's next level.
            list.counters = m_lists.back().counters;
            if (list.style.isEmpty())
                list.style = m_lists.back().style;
        } else {
            // An outermost list picks its counters in order: the list named by continue-list if
            // its id is known, then the latest outermost list of the same style if
            // continue-numbering is set, then new ones. With an unknown id the second choice is
            // still tried.
            const QByteArray continues = attribute(m_xml, "continue-list").toByteArray();
            if (!continues.isEmpty() && m_byId.contains(continues)) {
                list.counters = m_byId.value(continues);
            } else if (attribute(m_xml, "continue-numbering") == "true" &&
                       m_lastByStyle.contains(list.style)) {
                list.counters = m_lastByStyle.value(list.style);
            } else {
                list.counters = std::make_shared<ListCounters>();
            }
            const QByteArray id = attribute(m_xml, "id").toByteArray();
            if (!id.isEmpty())
                m_byId.insert(id, list.counters);
            // Recorded for continued lists too, so a third list can go on from the second. Nested
            // lists are entered in neither hash.
            m_lastByStyle.insert(list.style, list.counters);
        }
        m_lists.push_back(std::move(list));
    }

    void numberParagraph(const QByteArray &paragraphStyle)
    {
        if (m_lists.empty())
            return;
        const List &list = m_lists.back();
        // The list's own style comes first; the paragraph style and its parents are asked only
        // when no enclosing list named one. If the style is not defined, nothing is counted or
        // written.
        QByteArray style = list.style;
        if (style.isEmpty())
            style = m_defs.listStyleOf(paragraphStyle);
        const auto levels = m_defs.listStyles.constFind(style);
        if (levels == m_defs.listStyles.cend())
            return;
        const int level = listLevel();
        // Counts before the label is made, and even when the label turns out blank, so unnumbered
        // items still move the numbers on.
        list.counters->advance(level, *levels);
        const QString label = list.counters->label(level, *levels);
        if (label.trimmed().isEmpty())
            return;
        m_lines.appendLabel((label + (*levels)[level].suffix).toUtf8());
        m_atLineStart = false;
    }

    // A heading of the chapter numbering: its number, as the outline's level shows it.
    void numberHeading()
    {
        // A heading without an outline level counts as level 1, and levels past 9 count as 9.
        const int level =
            std::clamp(number(attribute(m_xml, "outline-level")).value_or(1), 1, MaxListLevels) - 1;
        // Left before advance(), unlike in numberParagraph(): a heading at an unnumbered level
        // neither moves the chapter counters on nor makes deeper levels start over.
        if (m_defs.outline[size_t(level)].format == NumberFormat::None)
            return;
        m_outline.advance(level, m_defs.outline);
        const QString label = m_outline.label(level, m_defs.outline);
        if (label.trimmed().isEmpty())
            return;
        m_lines.appendLabel((label + m_defs.outline[size_t(level)].suffix).toUtf8());
        m_atLineStart = false;
    }

    // Space, tab and line ends in the text run together as one space, and none starts a line;
    // soft hyphens only show where a line wraps.
    void characters(XmlBytes text)
    {
        // The innermost frame decides, so a visible span inside hidden text is shown if its style
        // says so.
        if (m_frames.back().format.hidden.value_or(false)) {
            m_hiddenText = true;
            return;
        }
        QByteArray &out = m_collapsed;
        // resize(0) keeps the buffer's memory for the next piece of text, where clear() would give
        // it up.
        out.resize(0);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // The soft hyphen U+00AD is the bytes C2 AD in UTF-8. Both are skipped and the space
            // flags stay as they are, so spaces on either side of it still join.
            if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xAD') {
                ++i;
                continue;
            }
            // At a line start, " a \n b" becomes "a b": the first space is dropped, the one after
            // "a" is written, and the line end and last space are dropped. The flags are members,
            // so a run split between spans also joins. Comparing single bytes is enough, as
            // multi-byte UTF-8 characters hold no bytes below 0x80.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (m_atLineStart || m_lastSpace)
                    continue;
                out += ' ';
                m_lastSpace = true;
            } else {
                out += c;
                m_lastSpace = false;
                m_atLineStart = false;
            }
        }
        m_lines.append(out, m_frames.back().format);
    }

    // Spaces asked for by an element are kept in full, even at a line start. Clearing m_lastSpace
    // also keeps an ordinary space that follows them.
    void spaces(int count)
    {
        m_lines.append(QByteArray(count, ' '), m_frames.back().format);
        m_lastSpace = false;
        m_atLineStart = false;
    }

    XmlPart &m_part;
    const XmlScanner &m_xml;
    Definitions &m_defs;
    DocumentLines m_lines;
    std::vector<Frame> m_frames;
    std::vector<List> m_lists;
    // Counters of outermost lists by xml id, for continue-list. The shared pointers keep them
    // alive after the list has closed.
    QHash<QByteArray, std::shared_ptr<ListCounters>> m_byId;
    QHash<QByteArray, std::shared_ptr<ListCounters>> m_lastByStyle;
    QByteArray m_collapsed;
    // One set for the whole document, apart from the counters of lists, so lists between headings
    // do not disturb the chapter numbers.
    ListCounters m_outline;
    qsizetype m_textFrom = 0;  // where the paragraph's text starts in the lines
    bool m_hiddenText = false; // the paragraph holds text that is hidden
    int m_inParagraph = 0;
    bool m_itemPending = false;
    bool m_atLineStart = true;
    bool m_lastSpace = false;
};

} // namespace

Expected<QByteArray> readOdt(const ZipArchive &zip, const DocumentOptions &options)
{
    if (!zip.contains(MainPart))
        return Unexpected{
            QStringLiteral("в нём нет основной части %1 — это не документ OpenDocument")
                .arg(QString::fromLatin1(MainPart))};
    // Shared by both parts: automatic styles in content.xml may name parents and list styles that
    // are defined in styles.xml.
    Definitions defs;
    // This part is optional; without it the body is read with the styles of content.xml alone. It
    // is read first, so that definitions in content.xml win where names meet.
    if (zip.contains(StylesPart)) {
        Expected<ZipArchive::Part> opened = zip.openPart(StylesPart);
        if (!opened)
            return Unexpected{opened.error()};
        opened->limitTo(ZipArchive::MaxDefinitionsSize);
        XmlPart styles(std::move(*opened), QString::fromLatin1(StylesPart));
        if (!readStyles(styles, defs))
            return Unexpected{styles.error()};
    }
    Expected<ZipArchive::Part> opened = zip.openPart(MainPart);
    if (!opened)
        return Unexpected{opened.error()};
    return readPart(std::move(*opened), QString::fromLatin1(MainPart),
                    [&](XmlPart &part) -> Expected<QByteArray> {
                        // Must run before BodyReader: it gathers the automatic styles and leaves
                        // the part at office:body.
                        if (!readStyles(part, defs))
                            return Unexpected{part.error()};
                        return BodyReader(part, defs, options).read();
                    });
}

} // namespace brevaro

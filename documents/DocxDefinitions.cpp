/*
 * Turns the style and numbering parts of a Word document into lookup tables, and from them gives a
 * paragraph's style formatting and the text of its list number. readDefinitions() fills the tables
 * first and then redirects linked numberings; label() and the style lookups rely on that being
 * done. The property readers share one loop over the XML tokens and are used both for styles here
 * and for the body. Numbering is stateful: label() moves counters kept per abstract numbering, so
 * it has to be called once per numbered paragraph, in document order.
 */
#include "documents/DocxDefinitions.h"

#include <algorithm>

namespace brevaro::docx {

namespace {

const char *const StylesPart = "word/styles.xml";
const char *const NumberingPart = "word/numbering.xml";

} // namespace

// value must not point into to itself, since resizing may move or cut those bytes before they are
// copied.
void assign(QByteArray &to, XmlBytes value)
{
    to.resize(value.size());
    std::copy(value.begin(), value.end(), to.data());
}

// The comparison is exact, so "False" or an empty val counts as on.
bool onOff(const XmlScanner &xml)
{
    if (!xml.hasAttribute("val"))
        return true;
    const XmlBytes v = val(xml);
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// Up to nine digits cannot overflow an int: 999999999 is below 2147483647. Signs, longer numbers
// and empty text go to toInt(), which reports what does not fit or is no number, and that becomes
// nullopt.
std::optional<int> number(XmlBytes text)
{
    // Mostly a digit or two: read at once; anything else as Qt reads it.
    if (text.size() > 0 && text.size() < 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // "42" gives 4, then 4 * 10 + 2 = 42.
        int n = 0;
        for (const char c : text)
            n = n * 10 + (c - '0');
        return n;
    }
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

namespace {

// The result indexes arrays of MaxListLevels entries without a further check, so it is forced into
// range here: unreadable text and negative numbers give 0, too large ones the deepest level.
int level(XmlBytes text)
{
    return std::clamp(number(text).value_or(0), 0, MaxListLevels - 1);
}

// Reads the children of the element whose start was just read, up to its end tag named end:
// child(name) for each start tag in it, false when reading is to stop. False on an error.
template <class Child> bool readChildren(XmlPart &part, const char *end, Child child)
{
    const XmlScanner &xml = part.xml();
    const QByteArrayView endName(end);
    // child also gets start tags nested deeper, unless it reads or skips their parent itself. The
    // end is found by name alone, without counting depth, so child must consume an inner element
    // that contains another one named end; otherwise the inner end tag would stop the loop early.
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == endName)
            return true;
        if (xml.isStartElement() && !child(xml.name()))
            return false;
    }
    return false;
}

} // namespace

TextFormat Definitions::styleFormat(const QByteArray &id)
{
    return resolvedStyleFormat(
        styles, id, [](const Style &s) { return s.basedOn; }, resolved);
}

// The two values are looked up separately, the nearest style that has one winning. A style with
// just ilvl 1, based on one with numId 5 and ilvl 0, gives numId 5 at level 1. MaxStyleDepth ends
// the walk when styles are based on one another in a circle.
NumberingRef Definitions::styleNumbering(const QByteArray &id) const
{
    NumberingRef ref;
    QByteArray next = id;
    for (int depth = 0; !next.isEmpty() && depth < MaxStyleDepth; ++depth) {
        const auto s = styles.constFind(next);
        if (s == styles.cend())
            break;
        // Tests whether a value is there, not what it is: a numId of 0 in the nearer style still
        // hides the one of its base.
        if (!ref.numId)
            ref.numId = s->numbering.numId;
        if (!ref.ilvl)
            ref.ilvl = s->numbering.ilvl;
        next = s->basedOn;
    }
    return ref;
}

// Copies member by member because the shortcut pointers must not be taken over. A member added to
// Definitions has to be added here too; the copy constructor also comes this way.
Definitions &Definitions::operator=(const Definitions &other)
{
    defaults = other.defaults;
    styles = other.styles;
    defaultParagraphStyle = other.defaultParagraphStyle;
    resolved = other.resolved;
    abstracts = other.abstracts;
    nums = other.nums;
    styleLinks = other.styleLinks;
    counters = other.counters;
    lists = other.lists;
    // The pointer would lead into the other object's lists, or to a node the assignment above has
    // freed. With it null, label() sets m_lastListId and m_lastCounters anew before using them.
    m_lastList = nullptr;
    return *this;
}

// Makes the same two lookups as findList() but creates no list and moves no counter, so it can be
// asked ahead of the numbering. The two must agree on which lists exist.
bool Definitions::hasList(int numId) const
{
    const auto n = nums.constFind(numId);
    return n != nums.cend() && abstracts.contains(n->abstractId);
}

// lvl must already be in range, as level() makes it. The view points into the list's own buffers
// and holds until a later call for the same list and level overwrites them, so the caller has to
// copy it before that. An unknown list gives an empty view and moves no counter.
QByteArrayView Definitions::label(int numId, int lvl)
{
    if (!m_lastList || m_lastListId != numId) {
        List *const list = findList(numId);
        if (!list)
            return {};
        m_lastListId = numId;
        m_lastList = list;
        // Keyed by the abstract numbering, not by numId, so lists of one definition count
        // together. Adding entries to an unordered_map does not move existing ones, so the pointer
        // stays good.
        m_lastCounters = &counters[list->abstractId];
    }
    List *const list = m_lastList;
    ListCounters &c = *m_lastCounters;
    // Comes before the text is made, and happens even when the text turns out empty, so that later
    // numbers still count this paragraph.
    c.advance(lvl, list->levels);
    Label &quick = list->labels[size_t(lvl)];
    if (list->quick[size_t(lvl)].usable() &&
        list->quick[size_t(lvl)].write(c, list->levels, quick.quickText)) {
        quick.made = false;
        return QByteArrayView(quick.quickText.data(), qsizetype(quick.quickText.size()));
    }
    // The answers of each question number alike ("а)", "б)"): their text is made once.
    const std::array<qint64, MaxListLevels> shown = c.shownNumbers(lvl, list->levels);
    Label &cached = list->labels[size_t(lvl)];
    // A list's levels do not change once findList() has built it, so equal numbers mean equal
    // text.
    if (!cached.made || cached.numbers != shown) {
        const QString text = c.label(lvl, list->levels);
        cached.made = true;
        cached.numbers = shown;
        // A blank label drops its suffix as well, so no stray space starts the line: "3." with the
        // suffix " " gives "3. ", but " " gives nothing.
        cached.text = text.trimmed().isEmpty() ? QByteArray()
                                               : (text + list->levels[size_t(lvl)].suffix).toUtf8();
    }
    return cached.text;
}

// Builds the list at its first use and gives the stored one from then on. Null when the list or
// its abstract numbering is not defined.
Definitions::List *Definitions::findList(int numId)
{
    if (const auto known = lists.find(numId); known != lists.end())
        return &known->second;
    const auto n = nums.find(numId);
    if (n == nums.end())
        return nullptr;
    const auto a = abstracts.constFind(n->abstractId);
    if (a == abstracts.cend())
        return nullptr;
    // Inserted after both lookups have succeeded, so that lists holds no half-filled entry for a
    // later call to find.
    List &list = lists[numId];
    list.levels = *a;
    for (const auto &[l, def] : n->levelOverrides)
        list.levels[size_t(l)] = def;
    // Lists sharing a definition share their numbers; a list that restarts says so by an
    // override, which takes effect where it is first used.
    list.abstractId = n->abstractId;
    // Made from the final levels, so this has to follow the overrides.
    for (int l = 0; l < MaxListLevels; ++l)
        list.quick[size_t(l)] = QuickLabel(list.levels, l);
    // Runs once per list, as known lists return above. If lists 1 and 2 share abstract 7 and list
    // 2 overrides the start of level 0 with 1, its first paragraph restarts that shared level;
    // going back and forth between the lists later does not restart it again.
    for (const auto &[l, start] : n->startOverrides)
        counters[n->abstractId].restartAt(l, start);
    return &list;
}

// Sets just the fields whose elements are there, leaving the others as the caller passed them. A
// null charStyle means a style reference is ignored. The skipped rPrChange holds an rPr of its
// own, whose end tag would otherwise end this reading.
bool readRunFormat(XmlPart &part, TextFormat &format, QByteArray *charStyle)
{
    const XmlScanner &xml = part.xml();
    return readChildren(part, "rPr", [&](XmlBytes name) {
        if (name == "rPrChange")
            // What the formatting was before a tracked change.
            part.skipElement();
        else if (name == "b")
            format.bold = onOff(xml);
        else if (name == "u")
            format.underline = val(xml) != "none";
        else if (name == "highlight")
            format.highlight = val(xml) != "none";
        else if (name == "shd") {
            // A missing or "auto" fill says nothing and leaves highlight as it was, while white
            // sets it to false explicitly.
            const XmlBytes fill = xml.attribute("fill");
            if (!fill.isEmpty() && fill != "auto")
                format.highlight = fill.compare("FFFFFF", Qt::CaseInsensitive) != 0;
        } else if (name == "color") {
            const XmlBytes c = val(xml);
            format.color = !(c.isEmpty() || c == "auto" || c == "000000");
        } else if (name == "vanish")
            format.hidden = onOff(xml);
        else if (name == "rStyle" && charStyle)
            *charStyle = val(xml).toByteArray();
        return true;
    });
}

namespace {

// Reads w:numPr up to its end.
bool readNumberingRef(XmlPart &part, NumberingRef &ref)
{
    const XmlScanner &xml = part.xml();
    // An unreadable numId leaves the list unset, whereas an unreadable ilvl becomes level 0.
    return readChildren(part, "numPr", [&](XmlBytes name) {
        if (name == "ilvl")
            ref.ilvl = level(val(xml));
        else if (name == "numId")
            ref.numId = number(val(xml));
        return true;
    });
}

// Reads the paragraph mark's formatting (w:pPr/w:rPr) up to its end.
bool readMarkFormat(XmlPart &part, ParagraphProperties &p)
{
    const XmlScanner &xml = part.xml();
    return readChildren(part, "rPr", [&](XmlBytes name) {
        // A mark deleted or moved away by a tracked change: a paragraph that shows nothing else
        // goes with it.
        if (name == "del" || name == "moveFrom")
            p.markDeleted = true;
        else if (name == "vanish")
            p.markHidden = onOff(xml);
        else if (name == "rPrChange" && !part.skipElement())
            return false;
        return true;
    });
}

} // namespace

// p is not cleared first: what the element does not mention keeps the caller's value, which
// readStyles() uses to carry numbering over.
bool readParagraphProperties(XmlPart &part, ParagraphProperties &p)
{
    const XmlScanner &xml = part.xml();
    return readChildren(part, "pPr", [&](XmlBytes name) {
        if (name == "pStyle") {
            assign(p.style, val(xml));
        } else if (name == "numPr") {
            if (!readNumberingRef(part, p.numbering))
                return false;
        } else if (name == "rPr") {
            if (!readMarkFormat(part, p))
                return false;
        } else if (name == "pPrChange" || name == "sectPr" || name == "tabs") {
            // pPrChange holds the former pPr, whose end tag would be taken for the end of this
            // one.
            if (!part.skipElement())
                return false;
        }
        return true;
    });
}

namespace {

void readStyles(XmlPart &part, Definitions &defs)
{
    const XmlScanner &xml = part.xml();
    Style *current = nullptr;
    // On a failure the loop just ends; the error stays with the part, where readIfThere() looks
    // for it.
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == "style") {
            current = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
        if (name == "style") {
            const QByteArray id = xml.attribute("styleId").toByteArray();
            Style &s = defs.styles[id];
            // A repeated id starts from scratch, so the last definition counts and nothing of the
            // earlier one mixes in.
            s = Style();
            s.paragraph = xml.attribute("type") == "paragraph";
            const XmlBytes isDefault = xml.attribute("default");
            if (s.paragraph && (isDefault == "1" || isDefault == "true" || isDefault == "on"))
                defs.defaultParagraphStyle = id;
            // Points into the hash, where an insertion may move entries. It stays good because
            // styles are inserted only here, and current is set again right after.
            current = &s;
        } else if (name == "basedOn" && current) {
            current->basedOn = val(xml).toByteArray();
        } else if (name == "rPr") {
            TextFormat f;
            if (!readRunFormat(part, f, nullptr))
                break;
            if (current)
                current->format.apply(f);
            else
                defs.defaults.apply(f); // w:docDefaults
        } else if (name == "pPr" && current) {
            // Reading the whole pPr here also consumes the paragraph mark's rPr, which would
            // otherwise reach the branch above and be taken for the style's text formatting.
            ParagraphProperties p;
            p.numbering = current->numbering;
            if (!readParagraphProperties(part, p))
                break;
            current->numbering = p.numbering;
        } else if (name == "tblStylePr" || name == "latentStyles") {
            // tblStylePr formats just parts of a table; its rPr and pPr would otherwise be applied
            // to the whole style.
            if (!part.skipElement())
                break;
        }
    }
}

QString bulletText(QStringView text)
{
    // Bullets of symbol fonts sit in the private use area; they read as a plain bullet.
    QString out;
    // The range lies within single UTF-16 units, so surrogate pairs pass unchanged. U+F0B7, for
    // instance, becomes U+2022.
    for (QChar c : text)
        out += c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF ? QChar(0x2022) : c;
    return out;
}

// Reads one w:lvl up to its end.
bool readLevel(XmlPart &part, ListLevel &l)
{
    const XmlScanner &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == "lvl") {
            // Done at the end tag, when both the format and the pattern are known, whichever came
            // first.
            if (l.format == NumberFormat::Bullet)
                l.pattern = bulletText(l.pattern);
            return true;
        }
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
        if (name == "start")
            l.start = number(val(xml)).value_or(1);
        else if (name == "numFmt")
            l.format = wordNumberFormat(QString::fromUtf8(val(xml)));
        else if (name == "lvlText")
            l.pattern = QString::fromUtf8(val(xml)).left(MaxPatternLength);
        else if (name == "isLgl")
            l.legal = onOff(xml);
        else if (name == "suff")
            l.suffix = val(xml) == "nothing" ? QString() : QStringLiteral(" ");
        else if ((name == "pPr" || name == "rPr") && !part.skipElement())
            return false;
    }
    return false;
}

// Keeps track of the abstractNum or num that is open, since elements such as lvl mean different
// things in each. Links between them are stored as ids and followed later, so the order of
// definitions does not matter.
void readNumbering(XmlPart &part, Definitions &defs)
{
    const XmlScanner &xml = part.xml();
    ListLevels *abstract = nullptr;
    int abstractId = -1;
    Num *num = nullptr;
    int overrideLevel = 0;
    while (part.next()) {
        if (xml.isEndElement()) {
            if (xml.name() == "abstractNum")
                abstract = nullptr;
            else if (xml.name() == "num")
                num = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
        if (name == "abstractNum") {
            const int id = number(xml.attribute("abstractNumId")).value_or(-1);
            abstract = &defs.abstracts[id];
            abstractId = id;
            *abstract = ListLevels();
        } else if (name == "num") {
            const int id = number(xml.attribute("numId")).value_or(-1);
            num = &defs.nums[id];
            *num = Num();
        } else if (name == "numStyleLink" && abstract) {
            defs.styleLinks.insert(abstractId, val(xml).toByteArray());
        } else if (name == "abstractNumId" && num) {
            num->abstractId = number(val(xml)).value_or(-1);
        } else if (name == "lvlOverride" && num) {
            // Remembered for the startOverride inside, which carries no level itself; a lvl inside
            // names its own.
            overrideLevel = level(xml.attribute("ilvl"));
        } else if (name == "startOverride" && num) {
            num->startOverrides.emplace_back(overrideLevel, number(val(xml)).value_or(1));
        } else if (name == "lvl") {
            ListLevel l;
            const int at = level(xml.attribute("ilvl"));
            if (!readLevel(part, l))
                break;
            if (num)
                num->levelOverrides.emplace_back(at, l);
            else if (abstract)
                (*abstract)[at] = l;
        }
    }
}

// An abstract numbering that names a numbering style takes the levels and the numbers of the
// one that style's list uses.
void followStyleLinks(Definitions &defs)
{
    // Changes the lists rather than the levels: if abstract 3 links to a style using list 5, and
    // list 5 uses abstract 8, lists on 3 move to 8 and share its counters. Chains work in either
    // order: with 8 linking on to 9, lists on 3 end at 9 whether 3 or 8 is handled first.
    for (auto link = defs.styleLinks.cbegin(); link != defs.styleLinks.cend(); ++link) {
        const auto style = defs.styles.constFind(link.value());
        if (style == defs.styles.cend() || !style->numbering.numId)
            continue;
        const auto num = defs.nums.constFind(*style->numbering.numId);
        // Nothing to move when the style's list already uses this same numbering, and no levels to
        // take when its target is undefined.
        if (num == defs.nums.cend() || num->abstractId == link.key() ||
            !defs.abstracts.contains(num->abstractId))
            continue;
        const int target = num->abstractId;
        for (Num &n : defs.nums) {
            if (n.abstractId == link.key())
                n.abstractId = target;
        }
    }
}

// Reads the named part by read(XmlPart &, Definitions &) when the archive holds it.
template <class Read>
Expected<void> readIfThere(const ZipArchive &zip, const char *name, Definitions &defs, Read read)
{
    // A document without styles or lists is valid: the tables just stay empty.
    if (!zip.contains(name))
        return Expected<void>::success();
    Expected<ZipArchive::Part> opened = zip.openPart(name);
    if (!opened)
        return Unexpected{opened.error()};
    // Set before the first read, so that the limit covers the whole part.
    opened->limitTo(ZipArchive::MaxDefinitionsSize);
    XmlPart part(std::move(*opened), QString::fromLatin1(name));
    read(part, defs);
    // The readers return nothing, so a failure shows only here. Entries read before it remain in
    // defs, which should not be used then.
    if (!part.error().isEmpty())
        return Unexpected{part.error()};
    return Expected<void>::success();
}

} // namespace

Expected<void> readDefinitions(const ZipArchive &zip, Definitions &defs)
{
    if (Expected<void> styles = readIfThere(zip, StylesPart, defs, readStyles); !styles)
        return styles;
    if (Expected<void> numbering = readIfThere(zip, NumberingPart, defs, readNumbering); !numbering)
        return numbering;
    // Needs the styles and the lists, so both parts must have been read, and it must run before
    // the first label(), because findList() keeps the abstract id it finds.
    followStyleLinks(defs);
    return Expected<void>::success();
}

} // namespace brevaro::docx

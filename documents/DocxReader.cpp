#include "documents/DocxReader.h"

#include "documents/DocumentLines.h"
#include "documents/KnownContents.h"
#include "documents/ListNumbering.h"
#include "documents/XmlPart.h"

#include <QHash>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brevaro {

namespace {

const char *const MainPart = "word/document.xml";
const char *const StylesPart = "word/styles.xml";
const char *const NumberingPart = "word/numbering.xml";

// Styles based on styles: a chain longer than this is a loop or an attack.

XmlBytes attribute(const XmlScanner &xml, XmlBytes name)
{
    return xml.attribute(name);
}

XmlBytes val(const XmlScanner &xml)
{
    return attribute(xml, "val");
}

// Copies value into to, keeping the room to had: no allocation once it is big enough.
void assign(QByteArray &to, XmlBytes value)
{
    to.resize(value.size());
    std::copy(value.begin(), value.end(), to.data());
}

// An on/off property: present means on unless its value says off.
bool onOff(const XmlScanner &xml)
{
    if (!xml.hasAttribute("val"))
        return true;
    const XmlBytes v = val(xml);
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

std::optional<int> number(XmlBytes text)
{
    // Mostly a digit or two: read at once; anything else as Qt reads it.
    if (text.size() > 0 && text.size() < 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = 0;
        for (const char c : text)
            n = n * 10 + (c - '0');
        return n;
    }
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

int level(XmlBytes text)
{
    return std::clamp(number(text).value_or(0), 0, MaxListLevels - 1);
}

struct NumberingRef
{
    std::optional<int> numId;
    std::optional<int> ilvl;
    bool operator==(const NumberingRef &) const = default;
};

struct Style
{
    bool paragraph = false;
    QByteArray basedOn;
    TextFormat format;
    NumberingRef numbering;
};

struct Num
{
    int abstractId = -1;
    std::vector<std::pair<int, qint64>> startOverrides;
    std::vector<std::pair<int, ListLevel>> levelOverrides;
};

// The parts besides the text itself, and the running state of the lists.
struct Definitions
{
    TextFormat defaults;
    QHash<QByteArray, Style> styles;
    QByteArray defaultParagraphStyle;
    QHash<QByteArray, TextFormat> resolved;
    QHash<int, ListLevels> abstracts;
    QHash<int, Num> nums;

    TextFormat styleFormat(const QByteArray &id)
    {
        return resolvedStyleFormat(
            styles, id, [](const Style &s) { return s.basedOn; }, resolved);
    }

    NumberingRef styleNumbering(const QByteArray &id) const
    {
        NumberingRef ref;
        QByteArray next = id;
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

    Definitions() = default;
    // A copy numbers on from where this one stands, on its own.
    Definitions(const Definitions &other) { *this = other; }
    Definitions &operator=(const Definitions &other)
    {
        defaults = other.defaults;
        styles = other.styles;
        defaultParagraphStyle = other.defaultParagraphStyle;
        resolved = other.resolved;
        abstracts = other.abstracts;
        nums = other.nums;
        counters = other.counters;
        lists = other.lists;
        m_lastList = nullptr;
        return *this;
    }

    // Whether list numId is defined, so that its paragraphs are numbered.
    bool hasList(int numId) const
    {
        const auto n = nums.constFind(numId);
        return n != nums.cend() && abstracts.contains(n->abstractId);
    }

    // The number of a paragraph in list numId at level, with what follows it, in UTF-8; empty
    // when the paragraph is not numbered.
    QByteArrayView label(int numId, int lvl)
    {
        if (!m_lastList || m_lastListId != numId) {
            List *const list = findList(numId);
            if (!list)
                return {};
            m_lastListId = numId;
            m_lastList = list;
            m_lastCounters = &counters[list->abstractId];
        }
        List *const list = m_lastList;
        ListCounters &c = *m_lastCounters;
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
        if (!cached.made || cached.numbers != shown) {
            const QString text = c.label(lvl, list->levels);
            cached.made = true;
            cached.numbers = shown;
            cached.text = text.trimmed().isEmpty()
                              ? QByteArray()
                              : (text + list->levels[size_t(lvl)].suffix).toUtf8();
        }
        return cached.text;
    }

private:
    struct Label
    {
        bool made = false;
        std::array<qint64, MaxListLevels> numbers{};
        QByteArray text;
        std::string quickText; // made anew for each number
    };
    // A list as its paragraphs use it: its levels with the overrides, its running numbers.
    struct List
    {
        ListLevels levels;
        int abstractId; // whose numbers it shares
        std::array<Label, MaxListLevels> labels;
        std::array<QuickLabel, MaxListLevels> quick;
    };

    List *findList(int numId)
    {
        if (const auto known = lists.find(numId); known != lists.end())
            return &known->second;
        const auto n = nums.find(numId);
        if (n == nums.end())
            return nullptr;
        const auto a = abstracts.constFind(n->abstractId);
        if (a == abstracts.cend())
            return nullptr;
        List &list = lists[numId];
        list.levels = *a;
        for (const auto &[l, def] : n->levelOverrides)
            list.levels[size_t(l)] = def;
        // Lists sharing a definition share their numbers; a list that restarts says so by an
        // override, which takes effect where it is first used.
        list.abstractId = n->abstractId;
        for (int l = 0; l < MaxListLevels; ++l)
            list.quick[size_t(l)] = QuickLabel(list.levels, l);
        for (const auto &[l, start] : n->startOverrides)
            counters[n->abstractId].restartAt(l, start);
        return &list;
    }

    std::unordered_map<int, ListCounters> counters;
    // Node-based: m_lastList stays valid as lists are added.
    std::unordered_map<int, List> lists;
    int m_lastListId = 0;
    List *m_lastList = nullptr;
    ListCounters *m_lastCounters = nullptr;
};

// Reads run properties (w:rPr) up to their end.
bool readRunFormat(XmlPart &part, TextFormat &format, QByteArray *charStyle)
{
    const XmlScanner &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == "rPr")
            return true;
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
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
            const XmlBytes fill = attribute(xml, "fill");
            if (!fill.isEmpty() && fill != "auto")
                format.highlight = fill.compare("FFFFFF", Qt::CaseInsensitive) != 0;
        } else if (name == "color") {
            const XmlBytes c = val(xml);
            format.color = !(c.isEmpty() || c == "auto" || c == "000000");
        } else if (name == "vanish")
            format.hidden = onOff(xml);
        else if (name == "rStyle" && charStyle)
            *charStyle = val(xml).toByteArray();
    }
    return false;
}

// Reads w:numPr up to its end.
bool readNumberingRef(XmlPart &part, NumberingRef &ref)
{
    const XmlScanner &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == "numPr")
            return true;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == "ilvl")
            ref.ilvl = level(val(xml));
        else if (xml.name() == "numId")
            ref.numId = number(val(xml));
    }
    return false;
}

// Reads the paragraph properties of a style or a paragraph up to their end.
bool readParagraphProperties(XmlPart &part, NumberingRef &ref, QByteArray *paragraphStyle)
{
    const XmlScanner &xml = part.xml();
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == "pPr")
            return true;
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
        if (name == "pStyle" && paragraphStyle) {
            assign(*paragraphStyle, val(xml));
        } else if (name == "numPr") {
            if (!readNumberingRef(part, ref))
                return false;
        } else if (name == "rPr" || name == "pPrChange" || name == "sectPr" || name == "tabs") {
            if (!part.skipElement())
                return false;
        }
    }
    return false;
}

Expected<void> readStyles(const ZipArchive &zip, Definitions &defs)
{
    if (!zip.contains(StylesPart))
        return Expected<void>::success();
    Expected<ZipArchive::Part> opened = zip.openPart(StylesPart);
    if (!opened)
        return Unexpected{opened.error()};
    XmlPart part(std::move(*opened), QString::fromLatin1(StylesPart));
    const XmlScanner &xml = part.xml();
    Style *current = nullptr;
    while (part.next()) {
        if (xml.isEndElement() && xml.name() == "style") {
            current = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const XmlBytes name = xml.name();
        if (name == "style") {
            const QByteArray id = attribute(xml, "styleId").toByteArray();
            Style &s = defs.styles[id];
            s = Style();
            s.paragraph = attribute(xml, "type") == "paragraph";
            const XmlBytes isDefault = attribute(xml, "default");
            if (s.paragraph && (isDefault == "1" || isDefault == "true" || isDefault == "on"))
                defs.defaultParagraphStyle = id;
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
            if (!readParagraphProperties(part, current->numbering, nullptr))
                break;
        } else if (name == "tblStylePr" || name == "latentStyles") {
            if (!part.skipElement())
                break;
        }
    }
    if (!part.error().isEmpty())
        return Unexpected{part.error()};
    return Expected<void>::success();
}

QString bulletText(QStringView text)
{
    // Bullets of symbol fonts sit in the private use area; they read as a plain bullet.
    QString out;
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

Expected<void> readNumbering(const ZipArchive &zip, Definitions &defs)
{
    if (!zip.contains(NumberingPart))
        return Expected<void>::success();
    Expected<ZipArchive::Part> opened = zip.openPart(NumberingPart);
    if (!opened)
        return Unexpected{opened.error()};
    XmlPart part(std::move(*opened), QString::fromLatin1(NumberingPart));
    const XmlScanner &xml = part.xml();
    ListLevels *abstract = nullptr;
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
            const int id = number(attribute(xml, "abstractNumId")).value_or(-1);
            abstract = &defs.abstracts[id];
            *abstract = ListLevels();
        } else if (name == "num") {
            const int id = number(attribute(xml, "numId")).value_or(-1);
            num = &defs.nums[id];
            *num = Num();
        } else if (name == "abstractNumId" && num) {
            num->abstractId = number(val(xml)).value_or(-1);
        } else if (name == "lvlOverride" && num) {
            overrideLevel = level(attribute(xml, "ilvl"));
        } else if (name == "startOverride" && num) {
            num->startOverrides.emplace_back(overrideLevel, number(val(xml)).value_or(1));
        } else if (name == "lvl") {
            ListLevel l;
            const int at = level(attribute(xml, "ilvl"));
            if (!readLevel(part, l))
                break;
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
bool leftOut(XmlBytes name)
{
    // Asked of every element: by length first, and the names compared inline.
    switch (name.size()) {
    case 3:
        return name == "del";
    case 4:
        return name == "pict" || name == "trPr" || name == "tcPr";
    case 5:
        return name == "tblPr" || name == "sdtPr";
    case 6:
        return name == "object" || name == "sectPr";
    case 7:
        return name == "delText" || name == "drawing" || name == "tblGrid" || name == "fldData" ||
               name == "tblPrEx";
    case 8:
        return name == "moveFrom" || name == "sdtEndPr";
    case 9:
        return name == "instrText" || name == "endnotePr" || name == "rPrChange" ||
               name == "pPrChange";
    case 10:
        return name == "footnotePr";
    case 11:
        return name == "txbxContent" || name == "customXmlPr";
    case 12:
        return name == "delInstrText";
    case 16:
        return name == "AlternateContent";
    default:
        return false;
    }
}

// How a reader numbers list paragraphs: at once, or by a mark for each number, to be put in
// once the numbers before are known (a reader from the middle of the body).
enum class Numbers
{
    Now,
    Later
};

class BodyReader;

// How far a piece's reader has come, for the thread of the first piece, which joins the piece on
// to its own lines while it is read.
struct PieceProgress
{
    std::mutex mutex; // held while the lines are copied from, and while they move
    std::condition_variable changed;
    BodyReader *reader = nullptr; // once the piece is read
    qsizetype lines = 0;          // bytes of whole lines read
    size_t numbers = 0;           // numbers marked in them
    bool ended = false;
};

class BodyReader
{
public:
    // Reads part, of which it expects about `expected` bytes of markup (all of it when -1).
    BodyReader(XmlPart &part, Definitions &defs, const DocumentOptions &options,
               Numbers numbers = Numbers::Now, qint64 expected = -1)
        : m_part(part), m_xml(part.xml()), m_defs(defs), m_lines(options.markedBy, options.sign),
          m_numbers(numbers)
    {
        // The text is a small part of its markup: a quarter is ample for the most of documents.
        m_lines.reserve((expected < 0 ? part.declaredSize() : expected) / 4);
    }

    Expected<QByteArray> read()
    {
        if (Expected<void> read = readOn(); !read)
            return Unexpected{read.error()};
        return take();
    }

    // Reads on up to the end of the part, an error, or a cut where the part stops.
    Expected<void> readOn()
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
                    m_lines.append(m_xml.text(), m_run);
                break;
            default:
                break;
            }
        }
        if (!m_part.error().isEmpty())
            return Unexpected{m_part.error()};
        return Expected<void>::success();
    }

    Expected<QByteArray> take()
    {
        if (m_lines.overflowed())
            return Unexpected{tooLarge()};
        return m_lines.take();
    }

    // Whether the reading, asking for more of the part, stands where a reader that begins
    // afresh could go on: between paragraphs and outside fields.
    bool atRest() const
    {
        return m_mayStop && m_paragraphDepth == 0 && m_fields.empty() && !m_inText &&
               m_lines.lineEmpty();
    }
    DocumentLines &lines() { return m_lines; }
    const DocumentLines &linesSoFar() const { return m_lines; }
    // The list and level of each number marked, in order.
    const std::vector<std::pair<int, int>> &laterNumbers() const { return m_later; }

    // Tells progress how far the reading has come, now and then, and when it has ended.
    void shareProgress(PieceProgress *progress)
    {
        m_progress = progress;
        m_lines.setGrowthLock(&progress->mutex);
        {
            const std::lock_guard lock(progress->mutex);
            progress->reader = this;
        }
        progress->changed.notify_all();
    }
    void publish(bool ended)
    {
        if (!m_progress)
            return;
        {
            // While the joining thread copies, the reading goes on: this is told next time.
            std::unique_lock lock(m_progress->mutex, std::defer_lock);
            if (ended)
                lock.lock();
            else if (!lock.try_lock())
                return;
            m_progress->lines = m_lines.wholeLines();
            m_progress->numbers = m_later.size();
            m_progress->ended = ended;
        }
        m_progress->changed.notify_all();
        m_published = m_lines.wholeLines();
    }

private:
    struct ParagraphProperties
    {
        NumberingRef numbering;
        QByteArray style;
    };
    struct RunProperties
    {
        TextFormat direct;
        QByteArray charStyle;
    };

    static QString tooLarge() { return QStringLiteral("текст документа слишком велик"); }

    bool start()
    {
        const XmlBytes name = m_xml.name();
        if (leftOut(name))
            return m_part.skipElement();
        if (name == "p") {
            m_paragraphDepth = 1;
            m_paragraphStarted = false;
            m_style = {};
            m_numbering = NumberingRef();
            if (const ParagraphProperties *known = m_knownParagraphs.skipKnown(m_part)) {
                m_numbering = known->numbering;
                m_style = known->style;
            }
            return true;
        }
        if (m_paragraphDepth == 0) {
            if (name == "tbl")
                m_lines.separate();
            return true;
        }
        if (name == "pPr") {
            if (m_numbering != NumberingRef() || !m_style.isEmpty()) {
                // More properties of the same paragraph add to those read.
                assign(m_paragraphStyle, XmlBytes(m_style));
                const bool read = readParagraphProperties(m_part, m_numbering, &m_paragraphStyle);
                m_style = m_paragraphStyle;
                return read;
            }
            const ParagraphProperties *read =
                m_knownParagraphs.read(m_part, [&](ParagraphProperties &p) {
                    return readParagraphProperties(m_part, p.numbering, &p.style);
                });
            if (!read)
                return false;
            m_numbering = read->numbering;
            // Kept there until the next paragraph's properties are read.
            m_style = read->style;
            return true;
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
            text(" ");
        } else if (name == "noBreakHyphen") {
            text("-");
        } else if (name == "br" || name == "cr") {
            m_lines.endLine();
        } else if (name == "fldChar") {
            const XmlBytes type = attribute(m_xml, "fldCharType");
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

    void end()
    {
        const XmlBytes name = m_xml.name();
        if (name == "t") {
            m_inText = false;
        } else if (name == "p" && m_paragraphDepth > 0) {
            startParagraph();
            m_lines.endLine();
            m_paragraphDepth = 0;
            if (m_progress && m_lines.wholeLines() - m_published >= PublishedStep)
                publish(false);
        } else if (name == "tr") {
            // Each row of a table is a test of its own.
            m_lines.endLine();
        }
    }

    void formatRun(const RunProperties &properties)
    {
        m_run = m_paragraphFormat;
        if (!properties.charStyle.isEmpty())
            m_run.apply(m_defs.styleFormat(properties.charStyle));
        m_run.apply(properties.direct);
    }

    void text(XmlBytes t)
    {
        if (m_fieldCodes == 0)
            m_lines.append(t, m_run);
    }

    // Once the paragraph's properties are known: its formatting and its list number.
    void startParagraph()
    {
        if (m_paragraphStarted)
            return;
        m_paragraphStarted = true;
        const QByteArrayView style = m_style.isEmpty() ? m_defs.defaultParagraphStyle : m_style;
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

        NumberingRef ref = m_numbering;
        if (!ref.numId || !ref.ilvl) {
            const NumberingRef &fromStyle = m_styleNumbering;
            if (!ref.numId)
                ref.numId = fromStyle.numId;
            if (!ref.ilvl)
                ref.ilvl = fromStyle.ilvl;
        }
        // numId 0 takes away the numbering a style would give.
        if (!ref.numId || *ref.numId == 0)
            return;
        if (m_numbers == Numbers::Now) {
            m_lines.appendLabel(m_defs.label(*ref.numId, ref.ilvl.value_or(0)));
        } else if (m_defs.hasList(*ref.numId)) {
            m_lines.appendLabelMark();
            if (m_progress && m_later.size() == m_later.capacity()) {
                // The joining thread reads them meanwhile.
                const std::lock_guard lock(m_progress->mutex);
                m_later.reserve(std::max<size_t>(4096, 2 * m_later.capacity()));
            }
            m_later.emplace_back(*ref.numId, ref.ilvl.value_or(0));
        }
    }

    XmlPart &m_part;
    const XmlScanner &m_xml;
    Definitions &m_defs;
    DocumentLines m_lines;
    KnownContents<ParagraphProperties> m_knownParagraphs;
    KnownContents<RunProperties> m_knownRuns;
    TextFormat m_paragraphFormat;
    TextFormat m_run;
    QByteArray m_paragraphStyle; // read here when not known
    QByteArrayView m_style;      // of this paragraph: m_paragraphStyle's, or a known one's
    NumberingRef m_numbering;
    QByteArray m_knownStyle;
    TextFormat m_styleFormat;
    NumberingRef m_styleNumbering;
    bool m_styleKnown = false;
    std::vector<bool> m_fields; // open fields: whether their result has begun
    int m_fieldCodes = 0;       // open fields still in their code
    int m_paragraphDepth = 0;
    bool m_paragraphStarted = false;
    bool m_inText = false;
    bool m_mayStop = false; // in the loop of readOn(), where it asks for the next token
    Numbers m_numbers;
    std::vector<std::pair<int, int>> m_later;
    // Lines are told of in steps: each tells the joining thread, which copies them at once.
    static constexpr qsizetype PublishedStep = 64 * 1024;
    PieceProgress *m_progress = nullptr;
    qsizetype m_published = 0;
};

// The names of the root and the body, as written, from the start of the part; empty when they
// are not there.
std::vector<QByteArray> rootAndBody(QByteArrayView head)
{
    XmlScanner xml;
    xml.addData(head);
    std::vector<QByteArray> names;
    while (names.size() < 2) {
        const XmlScanner::Token token = xml.next();
        if (token == XmlScanner::Token::StartElement)
            names.push_back(xml.qualifiedName().toByteArray());
        else if (token != XmlScanner::Token::Characters)
            return {};
    }
    if (xml.name() != "body")
        return {};
    return names;
}

// A stream of the main part, and where it stands.
struct Stream
{
    std::optional<ZipArchive::Part> part;
    qint64 at = -1;
};

// Reads the stream on up to the first paragraph tag at or past from and before until: the bytes
// read from the tag on, with at set to where it stands. Nothing when there is none.
std::optional<QByteArray> seekParagraph(Stream &stream, qint64 from, qint64 until,
                                        QByteArrayView tag, qint64 &at)
{
    QByteArray chunk(XmlPart::ChunkSize, Qt::Uninitialized);
    while (stream.at < until) {
        const qint64 n = stream.part->read(chunk.data(), std::min(chunk.size(), until - stream.at));
        if (n <= 0)
            return std::nullopt; // an error is the first reader's to find
        const QByteArrayView bytes(chunk.constData(), n);
        for (qsizetype found = bytes.indexOf(tag, std::max<qint64>(0, from - stream.at));
             found >= 0; found = bytes.indexOf(tag, found + 1)) {
            // A tag across two chunks is passed over: another will do.
            const qsizetype after = found + tag.size();
            if (after >= n)
                break;
            if (QByteArrayView(" \t\r\n>/").contains(bytes[after])) {
                at = stream.at + found;
                stream.at += n;
                return bytes.sliced(found).toByteArray();
            }
        }
        stream.at += n;
    }
    return std::nullopt;
}

// One piece of a body read in pieces, and its reader.
struct PieceRead
{
    explicit PieceRead(const Definitions &d) : defs(d) {}
    Definitions defs;
    std::optional<XmlPart> part;
    std::optional<BodyReader> reader;
    Expected<void> result = Expected<void>::success();

    // Reads the piece; the stream goes on with it when the piece ends at the next one.
    void read(PartPieces &pieces, int piece, Stream &stream, const Splitting &splitting)
    {
        if (splitting.beforeReading)
            splitting.beforeReading(piece);
        part->setStopAtCut([this] { return reader->atRest(); });
        result = reader->readOn();
        reader->publish(true);
        pieces.ended(piece);
        if (part->atCut()) {
            stream.part.emplace(part->takePart());
            stream.at = part->readSoFar();
        } else {
            stream = {};
        }
    }
};

// How much of the second piece was joined on to the first while it was read.
struct JoinedSoFar
{
    bool started = false;
    bool failed = false;
    qsizetype lines = 0;
    size_t numbers = 0;
};

// Joins the lines of the second piece on to first's as they are read, numbered on from first's,
// up to where its reader ends.
void joinWhileRead(BodyReader &first, Definitions &numbering, PieceProgress &progress,
                   JoinedSoFar &joined)
{
    std::unique_lock lock(progress.mutex);
    progress.changed.wait(lock, [&] { return progress.reader || progress.ended; });
    if (!progress.reader)
        return;
    joined.started = true;
    for (;;) {
        if (progress.lines > joined.lines) {
            const BodyReader &piece = *progress.reader;
            auto next = piece.laterNumbers().cbegin() + qsizetype(joined.numbers);
            const QByteArrayView lines(piece.linesSoFar().data() + joined.lines,
                                       progress.lines - joined.lines);
            if (!first.lines().appendMarked(lines, [&] {
                    const auto [list, level] = *next++;
                    return numbering.label(list, level);
                })) {
                joined.failed = true;
                return;
            }
            joined.lines = progress.lines;
            joined.numbers = size_t(next - piece.laterNumbers().cbegin());
        }
        if (progress.ended)
            return;
        progress.changed.wait(lock);
    }
}

// A large body is read in pieces by two threads at once (see PartPieces). Every piece but the
// first numbers its lists once the numbers before it are known. When a piece's reader finds the
// next one's start not between paragraphs of the body, it reads on; when a piece fails or a
// number would read otherwise than its mark, the body is read again by one reader.
Expected<QByteArray> readBodyInPieces(const ZipArchive &zip, ZipArchive::Part part,
                                      std::vector<QByteArray> inside, const Definitions &defs,
                                      const DocumentOptions &options, const Splitting &splitting)
{
    const QString name = QString::fromLatin1(MainPart);
    const QByteArray tag = '<' + inside.back().first(inside.back().indexOf(':') + 1) + 'p';
    // Declared in the order they depend on one another: a part goes before its archive.
    std::vector<std::unique_ptr<ZipArchive>> archives[2];
    PartPieces pieces(part.declaredSize(), XmlPart::ChunkSize, splitting.smallestPiece,
                      std::move(inside));
    std::array<std::unique_ptr<PieceRead>, PartPieces::MaxPieces> reads;
    PieceProgress progress;
    JoinedSoFar joined;

    // Splits pieces and reads them while any is worth it.
    const auto readPieces = [&](Stream &stream, std::vector<std::unique_ptr<ZipArchive>> &own) {
        while (const std::optional<PartPieces::Split> split = pieces.split(stream.at)) {
            // The reader before waits for the start, or for word that there is none.
            auto unfound = qScopeGuard([&] { pieces.notFound(split->piece); });
            if (split->reopen) {
                stream = {};
                Expected<ZipArchive> again = zip.reopen();
                if (!again || !again->sameEntry(zip, MainPart))
                    return;
                own.push_back(std::make_unique<ZipArchive>(std::move(*again)));
                Expected<ZipArchive::Part> opened = own.back()->openPart(MainPart);
                if (!opened)
                    return;
                stream.part.emplace(std::move(*opened));
                stream.at = 0;
            }
            qint64 at = 0;
            std::optional<QByteArray> start =
                seekParagraph(stream, split->from, split->until, tag, at);
            if (!start)
                return;
            unfound.dismiss();
            pieces.found(split->piece, at);
            PieceRead &r = *(reads[size_t(split->piece)] = std::make_unique<PieceRead>(defs));
            r.part.emplace(std::move(*stream.part), name, std::move(*start), at, pieces,
                           split->piece);
            r.reader.emplace(*r.part, r.defs, options, Numbers::Later, split->until - at);
            if (split->piece == 1)
                r.reader->shareProgress(&progress);
            r.read(pieces, split->piece, stream, splitting);
            // A piece that fails leaves the rest to the first reader.
            if (!r.result && !pieces.dropped(split->piece))
                pieces.dropAllButFirst();
        }
    };
    inParallel(
        [&] {
            // The first piece's thread waits no longer, however this one ends.
            const auto told = qScopeGuard([&] {
                {
                    const std::lock_guard lock(progress.mutex);
                    progress.ended = true;
                }
                progress.changed.notify_all();
            });
            Stream stream;
            readPieces(stream, archives[1]);
        },
        [&] {
            PieceRead &first = *(reads[0] = std::make_unique<PieceRead>(defs));
            Stream stream;
            first.part.emplace(std::move(part), name, pieces);
            first.reader.emplace(*first.part, first.defs, options);
            first.read(pieces, 0, stream, splitting);
            if (first.result)
                readPieces(stream, archives[0]);
            else
                pieces.dropAllButFirst();
            // With nothing left to read, the piece after this one is joined on as it is read.
            if (first.result && first.part->atCut()) {
                const std::vector<int> chain = pieces.chain();
                if (chain.size() > 1 && chain[1] == 1)
                    joinWhileRead(*first.reader, first.defs, progress, joined);
            }
        });

    PieceRead &first = *reads[0];
    // The first piece's error is the document's, with its true place.
    if (!first.result)
        return Unexpected{first.result.error()};
    const std::vector<int> chain = pieces.chain();
    bool whole = true;
    for (size_t i = 0; i < chain.size() && whole; ++i) {
        const PieceRead *r = reads[size_t(chain[i])].get();
        // Each piece ends where the next starts, the last at the end.
        whole = r && r->result && r->part->atCut() == (i + 1 < chain.size());
    }
    if (whole) {
        // The numbers run on from the first piece's; if a piece does not join, all is read
        // again.
        DocumentLines &lines = first.reader->lines();
        Definitions &numbering = first.defs;
        // What was joined on while the second piece was read belongs there.
        if (joined.started)
            whole = !joined.failed && chain.size() > 1 && chain[1] == 1;
        for (size_t i = 1; i < chain.size() && whole; ++i) {
            BodyReader &reader = *reads[size_t(chain[i])]->reader;
            const bool begun = i == 1 && joined.started;
            auto next = reader.laterNumbers().cbegin() + qsizetype(begun ? joined.numbers : 0);
            whole = lines.appendRest(
                std::move(reader.lines()),
                [&] {
                    const auto [list, level] = *next++;
                    return numbering.label(list, level);
                },
                begun ? joined.lines : 0);
            reads[size_t(chain[i])].reset();
        }
        if (whole)
            return first.reader->take();
    }
    reads = {};
    Expected<ZipArchive::Part> again = zip.openPart(MainPart);
    if (!again)
        return Unexpected{again.error()};
    return readPart(std::move(*again), name, [&](XmlPart &xml) {
        Definitions fresh = defs;
        return BodyReader(xml, fresh, options).read();
    });
}

// The names of the root and the body when the part is UTF-8 and its first chunk holds them.
std::vector<QByteArray> bodyStart(const ZipArchive &zip)
{
    Expected<ZipArchive::Part> part = zip.openPart(MainPart);
    if (!part)
        return {};
    QByteArray chunk(XmlPart::ChunkSize, Qt::Uninitialized);
    const qint64 n = part->read(chunk.data(), chunk.size());
    if (n <= 0)
        return {};
    const QByteArrayView head(chunk.constData(), n);
    return XmlPart::isUtf8(head) ? rootAndBody(head) : std::vector<QByteArray>();
}

} // namespace

Expected<QByteArray> readDocx(const ZipArchive &zip, const DocumentOptions &options,
                              const Splitting &splitting)
{
    if (!zip.contains(MainPart))
        return Unexpected{QStringLiteral("в нём нет основной части %1 — это не документ Word")
                              .arg(QString::fromLatin1(MainPart))};
    Definitions defs;
    if (Expected<void> styles = readStyles(zip, defs); !styles)
        return Unexpected{styles.error()};
    if (Expected<void> numbering = readNumbering(zip, defs); !numbering)
        return Unexpected{numbering.error()};
    Expected<ZipArchive::Part> opened = zip.openPart(MainPart);
    if (!opened)
        return Unexpected{opened.error()};
    if (opened->declaredSize() >= splitting.from) {
        if (std::vector<QByteArray> inside = bodyStart(zip); !inside.empty())
            return readBodyInPieces(zip, std::move(*opened), std::move(inside), defs, options,
                                    splitting);
    }
    return readPart(std::move(*opened), QString::fromLatin1(MainPart),
                    [&](XmlPart &part) { return BodyReader(part, defs, options).read(); });
}

} // namespace brevaro

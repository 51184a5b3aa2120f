#pragma once

#include "documents/DocumentLines.h"
#include "documents/ListNumbering.h"
#include "documents/XmlPart.h"
#include "documents/ZipArchive.h"

#include <QByteArray>
#include <QHash>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What a Word document's body refers to: its styles (word/styles.xml) and its lists
// (word/numbering.xml), and the readers of the properties a paragraph or a run carries.
namespace brevaro::docx {

inline XmlBytes val(const XmlScanner &xml)
{
    return xml.attribute("val");
}
// Copies value into to, keeping the room to had: no allocation once it is big enough.
void assign(QByteArray &to, XmlBytes value);
// An on/off property: present means on unless its value says off.
bool onOff(const XmlScanner &xml);
std::optional<int> number(XmlBytes text);

struct NumberingRef
{
    std::optional<int> numId;
    std::optional<int> ilvl;
    bool operator==(const NumberingRef &) const = default;
};

// What a paragraph's own properties (w:pPr) say.
struct ParagraphProperties
{
    NumberingRef numbering;
    QByteArray style;
    // The paragraph mark's formatting: deleted by a tracked change, hidden.
    bool markDeleted = false;
    std::optional<bool> markHidden;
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
    // Abstract numberings that take their levels from a numbering style (w:numStyleLink).
    QHash<int, QByteArray> styleLinks;

    TextFormat styleFormat(const QByteArray &id);
    NumberingRef styleNumbering(const QByteArray &id) const;

    Definitions() = default;
    // A copy numbers on from where this one stands, on its own.
    Definitions(const Definitions &other) { *this = other; }
    Definitions &operator=(const Definitions &other);

    // Whether list numId is defined, so that its paragraphs are numbered.
    bool hasList(int numId) const;
    // The number of a paragraph in list numId at level, with what follows it, in UTF-8; empty
    // when the paragraph is not numbered.
    QByteArrayView label(int numId, int lvl);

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

    List *findList(int numId);

    std::unordered_map<int, ListCounters> counters;
    // Node-based: m_lastList stays valid as lists are added.
    std::unordered_map<int, List> lists;
    int m_lastListId = 0;
    List *m_lastList = nullptr;
    ListCounters *m_lastCounters = nullptr;
};

// The readers of a run's (w:rPr) and a paragraph's (w:pPr) properties, from just after the start
// tag up to the end tag; false on an error of the part.
//
// What they give may depend only on the element's bytes and its depth: the body reader skips
// properties whose bytes repeat ones it read before at the same depth and takes what reading
// those gave (see KnownContents). A reader that also looked at what came before, at a setting or
// at state kept between calls would break that skip without a sign; such a rule belongs in the
// body reader, after the properties are read.
bool readRunFormat(XmlPart &part, TextFormat &format, QByteArray *charStyle);
bool readParagraphProperties(XmlPart &part, ParagraphProperties &properties);

// Reads word/styles.xml and word/numbering.xml, whichever the archive holds.
Expected<void> readDefinitions(const ZipArchive &zip, Definitions &defs);

} // namespace brevaro::docx

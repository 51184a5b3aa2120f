#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace brevaro {

// The narrow families with full Cyrillic tried, in this order, when none is asked for.
QStringList defaultFontFamilies();
bool fontFamilyInstalled(const QString &family);

struct ResolvedFont
{
    QString family;
    // Empty, or what was asked for and could not be had, in words for the user.
    QString notice;
};
// The family to print with: the one asked for when it is installed, else the first installed
// default, else the system's general family.
ResolvedFont resolveFontFamily(const QString &requested);

// A family's regular and bold faces as glyphs with their design advances. Text is set glyph by
// glyph from the character map, without kerning or ligatures, so its width is the plain sum of
// the advances: measured once per character, it is exact at every size and on every device,
// and the printed line is exactly as wide as the layout measured it. A character the family
// lacks is taken from a fallback family. One object serves one thread.
class Typeface
{
public:
    explicit Typeface(const QString &family);

    const QString &family() const { return m_family; }
    qreal em(QStringView text, bool bold);
    qreal spaceEm() const { return m_spaceEm; }
    // The height of a line set solid, and how far its baseline is from its top.
    qreal lineEm() const { return m_lineEm; }
    qreal ascentEm() const { return m_ascentEm; }

    // Breaks text that is wider than a line between its characters: the first piece fits
    // firstEm, each further one nextEm (a single character wider than that stands alone).
    // Returns each piece's length and width.
    std::vector<std::pair<qsizetype, qreal>> split(QStringView text, bool bold, qreal firstEm,
                                                   qreal nextEm);

    // The glyphs of text at sizePt, its baseline starting at origin; in the painter's units,
    // which are points.
    QList<QGlyphRun> glyphRuns(QStringView text, bool bold, qreal sizePt, QPointF origin);

private:
    struct Glyph
    {
        quint32 index;
        float advanceEm;
        int face; // 0 the family, 1 the fallback
    };
    Glyph glyph(char32_t c, bool bold);
    const QRawFont &sized(int face, bool bold, qreal sizePt);

    QString m_family;
    QRawFont m_faces[2][2]; // [bold][face], at the measuring size
    QRawFont m_sized[2][2];
    qreal m_sizedPt[2][2] = {{0, 0}, {0, 0}};
    QHash<char32_t, Glyph> m_glyphs[2];
    qreal m_spaceEm = 0.25, m_lineEm = 1.2, m_ascentEm = 1;
};

} // namespace brevaro

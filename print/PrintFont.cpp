#include "print/PrintFont.h"

#include <QFontDatabase>
#include <algorithm>

namespace brevaro {

namespace {

// The pixel size advances are read at; they are design advances, so any size would do.
constexpr int MeasurePixels = 1000;

QRawFont rawFont(const QString &family, bool bold)
{
    QFont font(family);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPixelSize(MeasurePixels);
    return QRawFont::fromFont(font);
}

// Steps through text by code point.
struct CodePoints
{
    QStringView text;
    qsizetype at = 0;
    bool hasNext() const { return at < text.size(); }
    char32_t next()
    {
        const QChar c = text[at++];
        if (c.isHighSurrogate() && at < text.size() && text[at].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[at++]);
        return c.unicode();
    }
};

QString fallbackFamily()
{
    const QString dejaVu = QStringLiteral("DejaVu Sans");
    return fontFamilyInstalled(dejaVu)
               ? dejaVu
               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

QStringList defaultFontFamilies()
{
    return {QStringLiteral("PT Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")};
}

bool fontFamilyInstalled(const QString &family)
{
    if (family.isEmpty())
        return false;
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.begin(), families.end(), [&](const QString &f) {
        return f.compare(family, Qt::CaseInsensitive) == 0;
    });
}

ResolvedFont resolveFontFamily(const QString &requested)
{
    ResolvedFont r;
    if (fontFamilyInstalled(requested)) {
        r.family = requested;
        return r;
    }
    for (const QString &family : defaultFontFamilies()) {
        if (fontFamilyInstalled(family)) {
            r.family = family;
            break;
        }
    }
    if (r.family.isEmpty())
        r.family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!requested.isEmpty()) {
        r.notice =
            QStringLiteral("шрифт «%1» не установлен, используется «%2»").arg(requested, r.family);
    } else if (!defaultFontFamilies().contains(r.family)) {
        r.notice = QStringLiteral("узкий шрифт «%1» не установлен (пакет fonts-paratype), "
                                  "используется «%2»")
                       .arg(defaultFontFamilies().constFirst(), r.family);
    }
    return r;
}

Typeface::Typeface(const QString &family) : m_family(family)
{
    const QString fallback = fallbackFamily();
    for (int bold = 0; bold < 2; ++bold) {
        m_faces[bold][0] = rawFont(family, bold);
        m_faces[bold][1] = rawFont(fallback, bold);
    }
    const QRawFont &regular = m_faces[0][0];
    const QRawFont &boldFace = m_faces[1][0];
    if (regular.isValid()) {
        m_lineEm = std::max(regular.ascent() + regular.descent(),
                            boldFace.isValid() ? boldFace.ascent() + boldFace.descent() : 0) /
                   MeasurePixels;
        m_ascentEm =
            std::max(regular.ascent(), boldFace.isValid() ? boldFace.ascent() : 0) / MeasurePixels;
    }
    m_spaceEm = glyph(U' ', false).advanceEm;
}

Typeface::Glyph Typeface::glyph(char32_t c, bool bold)
{
    QHash<char32_t, Glyph> &cache = m_glyphs[bold];
    const auto found = cache.constFind(c);
    if (found != cache.constEnd())
        return *found;
    // Tabs and other control characters show as spaces.
    if (c < 32 && c != U' ') {
        const Glyph space = glyph(U' ', bold);
        cache.insert(c, space);
        return space;
    }
    Glyph g{0, 0, 0};
    for (int face = 0; face < 2; ++face) {
        const QRawFont &font = m_faces[bold][face];
        if (!font.isValid() || !font.supportsCharacter(c))
            continue;
        const char32_t ucs4[1] = {c};
        QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(ucs4, 1));
        if (indexes.isEmpty() || indexes.constFirst() == 0)
            continue;
        QPointF advance;
        quint32 index = indexes.constFirst();
        font.advancesForGlyphIndexes(&index, &advance, 1, QRawFont::UseDesignMetrics);
        g = {index, float(advance.x() / MeasurePixels), face};
        break;
    }
    // A character neither family has shows as the family's missing-glyph box, with its width.
    if (g.index == 0 && m_faces[bold][0].isValid()) {
        quint32 missing = 0;
        QPointF advance;
        m_faces[bold][0].advancesForGlyphIndexes(&missing, &advance, 1, QRawFont::UseDesignMetrics);
        g.advanceEm = float(advance.x() / MeasurePixels);
    }
    cache.insert(c, g);
    return g;
}

qreal Typeface::em(QStringView text, bool bold)
{
    qreal width = 0;
    CodePoints it{text};
    while (it.hasNext())
        width += glyph(it.next(), bold).advanceEm;
    return width;
}

std::vector<std::pair<qsizetype, qreal>> Typeface::split(QStringView text, bool bold, qreal firstEm,
                                                         qreal nextEm)
{
    std::vector<std::pair<qsizetype, qreal>> pieces;
    qsizetype begin = 0;
    qreal width = 0, available = firstEm;
    CodePoints it{text};
    while (it.hasNext()) {
        const qsizetype at = it.at;
        const qreal w = glyph(it.next(), bold).advanceEm;
        if (at > begin && width + w > available) {
            pieces.emplace_back(at - begin, width);
            begin = at;
            width = 0;
            available = nextEm;
        }
        width += w;
    }
    if (text.size() > begin)
        pieces.emplace_back(text.size() - begin, width);
    return pieces;
}

const QRawFont &Typeface::sized(int face, bool bold, qreal sizePt)
{
    QRawFont &font = m_sized[bold][face];
    if (m_sizedPt[bold][face] != sizePt) {
        font = m_faces[bold][face];
        font.setPixelSize(sizePt);
        m_sizedPt[bold][face] = sizePt;
    }
    return font;
}

QList<QGlyphRun> Typeface::glyphRuns(QStringView text, bool bold, qreal sizePt, QPointF origin)
{
    QList<QGlyphRun> runs;
    QList<quint32> indexes;
    QList<QPointF> positions;
    int face = -1;
    const auto flush = [&] {
        if (indexes.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(sized(face, bold, sizePt));
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        runs.append(run);
        indexes.clear();
        positions.clear();
    };
    qreal x = origin.x();
    CodePoints it{text};
    while (it.hasNext()) {
        const Glyph g = glyph(it.next(), bold);
        if (g.face != face) {
            flush();
            face = g.face;
        }
        indexes.append(g.index);
        positions.append(QPointF(x, origin.y()));
        x += g.advanceEm * sizePt;
    }
    flush();
    return runs;
}

} // namespace brevaro

/*
 * Breaks rows into columns and pages and picks the type size. Token widths are measured once in
 * em; a layout turns its settings into a geometry, wraps each row to count its lines and records
 * where columns start. Page lines and row positions are later found by wrapping again from the
 * nearest recorded start, and since the same wrap routine serves them all, the breaks agree.
 * Fitting a size repeats whole layouts over the same widths. A layout refers to the row list
 * without owning it, so the list must outlive it and stay as it was measured.
 */
#include "print/PageLayout.h"

#include "print/PrintFont.h"

#include <QPageSize>
#include <algorithm>
#include <cmath>
#include <optional>

namespace brevaro {

namespace {

// Widths are sums of measured floats: a line that fits exactly must not be refused for the
// rounding of its last word.
constexpr qreal Slack = 1e-6;

// A point is 1/72 inch and an inch 25.4 mm, so a 10 mm margin is about 28.35 points.
constexpr qreal PointsPerMm = 72 / 25.4;

PageGeometry makeGeometry(const PrintSettings &s, int halfPoints, const MeasuredRows &m)
{
    PageGeometry g;
    QSizeF paper = QPageSize(pageSizeId(s.paper)).size(QPageSize::Point);
    if (s.landscape)
        paper.transpose();
    g.paper = paper;
    // Margins never take more than a third of the paper either way.
    const qreal margin =
        std::min({s.marginMm * PointsPerMm, paper.width() / 3, paper.height() / 3});
    // As the margin is at most a third of either side, at least a third of the paper remains both
    // ways.
    const QRectF content(margin, margin, paper.width() - 2 * margin, paper.height() - 2 * margin);

    g.fontPt = halfPoints / 2.0;
    g.lineHeight = g.fontPt * m.lineEm() * s.lineSpacing;
    // The extra line spacing is shared equally above and below the text. At 10 pt with a line of
    // 1.2 em, an ascent of 0.9 em and spacing 1.5, the line is 18 high, 3 of the 6 extra points go
    // above, and the baseline lies at 3 + 9 = 12.
    g.baseline = (g.lineHeight - g.fontPt * m.lineEm()) / 2 + g.fontPt * m.ascentEm();
    qreal top = content.top();
    if (s.header) {
        // The header follows the type size only between 6 and 10 pt, so tiny rows keep a larger
        // header. Its height and the space under it are taken from the body, leaving fewer lines
        // per column.
        g.headerFontPt = std::clamp(g.fontPt, 6.0, 10.0);
        g.header = QRectF(content.left(), top, content.width(), g.headerFontPt * m.lineEm());
        top = g.header.bottom() + g.headerFontPt * 0.6;
    }
    g.body = QRectF(content.left(), top, content.width(), content.bottom() - top);
    g.columns = std::clamp(s.columns, PrintSettings::MinColumns, PrintSettings::MaxColumns);
    g.gap = g.columns > 1 ? g.fontPt : 0;
    // A body 500 wide with 3 columns at 10 pt loses two gaps of 10, which leaves 160 for each
    // column.
    g.columnWidth = (g.body.width() - g.gap * (g.columns - 1)) / g.columns;
    // The cap leaves wrapped lines at least half of a very narrow column.
    g.indent = std::min(g.fontPt, g.columnWidth / 2);
    // At least one line, because with zero the constructor's loop over a tall row would add column
    // starts without ever advancing. The slack saves the last line when an exact fit divides to
    // just under a whole number.
    g.linesPerColumn = std::max(1, int(std::floor(g.body.height() / g.lineHeight + Slack)));
    return g;
}

} // namespace

// Measuring and drawing both split rows here, so a token index means the same word in each. Runs
// of spaces vanish, and a row with an empty answer still has its key as token 0.
QStringList rowTokens(const RowList &rows, qsizetype row)
{
    QStringList tokens = rows.answer(row).split(u' ', Qt::SkipEmptyParts);
    tokens.prepend(rows.key(row) + u'=');
    return tokens;
}

std::shared_ptr<const MeasuredRows> MeasuredRows::measure(const RowList &rows,
                                                          const QString &family)
{
    auto m = std::make_shared<MeasuredRows>();
    Typeface measure(family);
    m->m_family = family;
    m->m_spaceEm = measure.spaceEm();
    m->m_lineEm = measure.lineEm();
    m->m_ascentEm = measure.ascentEm();
    // One entry more than there are rows, so that each row's widths lie between two neighbouring
    // starts: rows of 3 and 1 tokens give 0, 3, 4.
    m->m_starts.reserve(size_t(rows.size()) + 1);
    m->m_widths.reserve(size_t(rows.size()) * 6);
    m->m_starts.push_back(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList tokens = rowTokens(rows, i);
        // The key is measured in bold because it is drawn in bold; the other tokens use the
        // regular face.
        m->m_widths.push_back(float(measure.em(tokens.constFirst(), true)));
        for (qsizetype t = 1; t < tokens.size(); ++t)
            m->m_widths.push_back(float(measure.em(tokens.at(t), false)));
        m->m_starts.push_back(qsizetype(m->m_widths.size()));
    }
    return m;
}

// Breaks tokens wider than a whole line; made only when one is met, on the thread that needs
// it.
class PageLayout::Splitter
{
public:
    Splitter(const PageLayout &layout) : m_layout(layout) {}

    std::vector<std::pair<qsizetype, qreal>> split(qsizetype row, int token, qreal firstEm,
                                                   qreal nextEm)
    {
        // A layout in which every token fits never pays for opening the typeface.
        if (!m_measure)
            m_measure.emplace(m_layout.family());
        // Keeps the tokens of the last row asked for, as one row can hold several words that need
        // splitting.
        if (m_row != row) {
            m_tokens = rowTokens(m_layout.m_rows, row);
            m_row = row;
        }
        return m_measure->split(m_tokens.at(token), token == 0, firstEm, nextEm);
    }

private:
    const PageLayout &m_layout;
    std::optional<Typeface> m_measure;
    qsizetype m_row = -1;
    QStringList m_tokens;
};

PageLayout::PageLayout(const RowList &rows, std::shared_ptr<const MeasuredRows> measured,
                       const PrintSettings &settings, int halfPoints)
    : m_rows(rows), m_measured(std::move(measured)), m_settings(settings),
      m_halfPoints(std::clamp(halfPoints, int(PrintSettings::MinHalfPoints),
                              int(PrintSettings::MaxHalfPoints)))
{
    // The geometry is computed from these settings, so they are clamped first.
    m_settings.clamp();
    m_geometry = makeGeometry(m_settings, m_halfPoints, *m_measured);
    // Dividing by the type size brings the column into em, the unit of the measured widths. A 120
    // pt column at 10 pt gives 12 em for a first line and 11 em after a 10 pt indent.
    m_firstEm = m_geometry.columnWidth / m_geometry.fontPt;
    m_nextEm = (m_geometry.columnWidth - m_geometry.indent) / m_geometry.fontPt;

    const int perColumn = m_geometry.linesPerColumn;
    Splitter splitter(*this);
    // Present even without rows, so the page count and the search in placement() have a first
    // column to work from.
    m_slots.push_back({0, 0});
    int line = 0;
    for (qsizetype r = 0; r < rowCount(); ++r) {
        const int n = wrap(r, splitter, nullptr, &m_breaksWords);
        // With 10 lines a column, 7 used and a row of 4, the row starts the next column. The test
        // for line > 0 keeps a row taller than a column from leaving an empty column behind it.
        if (line > 0 && line + n > perColumn) {
            m_slots.push_back({r, 0});
            line = 0;
        }
        int placed = 0;
        while (n - placed > perColumn - line) {
            placed += perColumn - line;
            m_slots.push_back({r, placed});
            line = 0;
        }
        line += n - placed;
    }
}

int PageLayout::pageCount() const
{
    const qsizetype columns = m_geometry.columns;
    // Division rounded up: 7 column starts in pages of 3 columns make 3 pages.
    return int(std::max<qsizetype>(1, (qsizetype(m_slots.size()) + columns - 1) / columns));
}

// Fills lines greedily and returns their number, working in em throughout. Without pieces it only
// counts. broken is set but never cleared, so one flag can gather the answer over many rows.
int PageLayout::wrap(qsizetype row, Splitter &splitter, std::vector<Piece> *pieces,
                     bool *broken) const
{
    const std::span<const float> widths = m_measured->tokens(row);
    const qreal space = m_measured->spaceEm();
    int line = 0;
    qreal x = 0;
    bool empty = true;
    for (int t = 0; t < int(widths.size()); ++t) {
        const qreal w = widths[size_t(t)];
        // The first word of the answer follows the "=" of the key without a space.
        const qreal gap = t <= 1 ? 0 : space;
        if (!empty) {
            // With 12 em in a line and spaces of 0.25, a key of 3 and a word of 5 reach 8; a
            // further word of 4 would end at 12.25 and so opens the next line.
            if (x + gap + w <= (line == 0 ? m_firstEm : m_nextEm) + Slack) {
                if (pieces)
                    pieces->push_back({line, t, 0, -1, x + gap, w});
                x += gap + w;
                continue;
            }
            ++line;
            x = 0;
        }
        empty = false;
        const qreal available = line == 0 ? m_firstEm : m_nextEm;
        if (w <= available + Slack) {
            if (pieces)
                pieces->push_back({line, t, 0, -1, 0, w});
            x = w;
            continue;
        }
        if (broken)
            *broken = true;
        qsizetype from = 0;
        bool first = true;
        // A word too wide for a line has already been moved to a fresh one. Its first piece stays
        // there and each later piece opens another line; x keeps the last piece's width, so the
        // next word can follow on the same line.
        for (const auto &[length, width] : splitter.split(row, t, available, m_nextEm)) {
            if (!first)
                ++line;
            first = false;
            if (pieces)
                pieces->push_back({line, t, from, length, 0, width});
            from += length;
            x = width;
        }
    }
    return line + 1;
}

std::vector<PageLayout::Line> PageLayout::pageLines(int page) const
{
    std::vector<Line> lines;
    const int columns = m_geometry.columns;
    const qsizetype firstSlot = qsizetype(page) * columns;
    if (page < 0 || firstSlot >= qsizetype(m_slots.size()) || rowCount() == 0)
        return lines;
    Splitter splitter(*this);
    std::vector<Piece> pieces;
    const qreal fontPt = m_geometry.fontPt;
    for (qsizetype s = firstSlot; s < std::min(firstSlot + columns, qsizetype(m_slots.size()));
         ++s) {
        const SlotStart start = m_slots[size_t(s)];
        // The end is the next column's start, even if that lies on the next page; the last column
        // ends after the last row.
        const SlotStart end =
            s + 1 < qsizetype(m_slots.size()) ? m_slots[size_t(s) + 1] : SlotStart{rowCount(), 0};
        const int column = int(s - firstSlot);
        const qreal left = m_geometry.columnLeft(column);
        int lineInColumn = 0;
        for (qsizetype r = start.row; r < end.row || (r == end.row && end.lineInRow > 0); ++r) {
            pieces.clear();
            const int n = wrap(r, splitter, &pieces);
            const QStringList tokens = rowTokens(m_rows, r);
            const int from = r == start.row ? start.lineInRow : 0;
            const int to = r == end.row ? end.lineInRow : n;
            size_t p = 0;
            // Passes over pieces already shown in earlier columns. Pieces come in line order, so p
            // only moves forward from here.
            while (p < pieces.size() && pieces[p].line < from)
                ++p;
            for (int l = from; l < to; ++l) {
                Line out{r, column, lineInColumn++, l, {}, 0, {}, 0, 0};
                const qreal lineLeft = left + (l > 0 ? m_geometry.indent : 0);
                bool regularStarted = false;
                for (; p < pieces.size() && pieces[p].line == l; ++p) {
                    const Piece &piece = pieces[p];
                    const QString &token = tokens.at(piece.token);
                    const QString text =
                        piece.length < 0 ? token : token.mid(piece.from, piece.length);
                    const qreal x = lineLeft + piece.xEm * fontPt;
                    if (piece.token == 0) {
                        out.bold += text;
                        // Equal sizes mean nothing bold stood on this line before, so x is taken
                        // from the first piece alone.
                        if (out.bold.size() == text.size())
                            out.boldX = x;
                    } else {
                        if (!regularStarted) {
                            out.regularX = x;
                            regularStarted = true;
                        } else {
                            // Must match the space that wrap() counts between words, or the text
                            // would not end where right says.
                            out.regular += u' ';
                        }
                        out.regular += text;
                    }
                    out.right = x + piece.widthEm * fontPt;
                }
                // A line holding only the key gets its end as the place where regular text would
                // begin.
                if (!regularStarted)
                    out.regularX = out.right;
                lines.push_back(std::move(out));
            }
        }
    }
    return lines;
}

PageLayout::Placement PageLayout::placement(qsizetype row) const
{
    const auto it = std::upper_bound(m_slots.begin(), m_slots.end(), SlotStart{row, 0});
    const qsizetype s = qsizetype(it - m_slots.begin()) - 1;
    const SlotStart start = m_slots[size_t(s)];
    Splitter splitter(*this);
    int line = 0;
    for (qsizetype r = start.row; r < row; ++r)
        line += wrap(r, splitter, nullptr) - (r == start.row ? start.lineInRow : 0);
    const int columns = m_geometry.columns;
    return {int(s / columns), int(s % columns), line, wrap(row, splitter, nullptr)};
}

int fitHalfPoints(const RowList &rows, const std::shared_ptr<const MeasuredRows> &measured,
                  const PrintSettings &settings, int pages)
{
    // Each test costs a full layout, though no new measuring of the rows.
    const auto fits = [&](int halfPoints, bool whole) {
        const PageLayout layout(rows, measured, settings, halfPoints);
        return layout.pageCount() <= pages && !(whole && layout.breaksWords());
    };
    // Kept true: lo fits (or is the smallest size), hi does not (or is past the largest).
    const auto largest = [&](bool whole) {
        int lo = PrintSettings::MinHalfPoints;
        int hi = PrintSettings::MaxHalfPoints + 1;
        if (!fits(lo, whole))
            return std::optional<int>();
        // hi begins one past the largest size and is never tested there. With lo 6 and hi 20 the
        // size 13 is tried and replaces one of them, until they are neighbours and lo is the
        // answer.
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (fits(mid, whole) ? lo : hi) = mid;
        }
        return std::optional<int>(lo);
    };
    // Nothing fits: the smallest size, after a single layout.
    if (!fits(PrintSettings::MinHalfPoints, false))
        return PrintSettings::MinHalfPoints;
    // Whole words win over size: a smaller type that breaks none is taken before a larger one that
    // does.
    if (const std::optional<int> whole = largest(true))
        return *whole;
    return largest(false).value_or(int(PrintSettings::MinHalfPoints));
}

QString brokenWordsNote(const PageLayout &layout)
{
    // An empty note means no word was broken. Fewer columns are suggested only when there is more
    // than one.
    if (!layout.breaksWords())
        return {};
    const int columns = layout.geometry().columns;
    return columns > 1 ? QStringLiteral("слово шире колонки разбито по буквам: уменьшите число "
                                        "колонок (сейчас %1) или размер шрифта")
                             .arg(columns)
                       : QStringLiteral("слово шире страницы разбито по буквам");
}

PageLayout layoutRows(const RowList &rows, const std::shared_ptr<const MeasuredRows> &measured,
                      const PrintSettings &settings)
{
    // A page limit above zero overrides the chosen size; otherwise that size is used, and the
    // constructor clamps it.
    const int halfPoints = settings.fitPages > 0
                               ? fitHalfPoints(rows, measured, settings, settings.fitPages)
                               : settings.halfPoints;
    return PageLayout(rows, measured, settings, halfPoints);
}

} // namespace brevaro

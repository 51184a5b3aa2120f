#include "pdf/PageLines.h"

#include "documents/DocumentLines.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace brevaro {

namespace {

constexpr QChar SoftHyphen(0x00AD);

// The usual line of the document: its height and the distance between the baselines of two
// neighbouring lines of one paragraph or of two paragraphs with no gap between them.
struct Metrics
{
    double height = 1;
    double step = 1.2;

    // A distance between baselines beyond this means an empty line between them.
    double gapStep() const { return step + 0.6 * height; }
};

double median(std::vector<double> values, double otherwise)
{
    if (values.empty())
        return otherwise;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Whether b is below a in one column, or below or above a line across the columns.
bool sameColumn(const PlacedLine &a, const PlacedLine &b)
{
    return (a.column == b.column || a.column < 0 || b.column < 0) && b.top >= a.top;
}

// The step is the most frequent distance (to a twentieth of a line): gaps and wrapped lines
// are rarer than the lines of a test, set one under the other.
Metrics measure(const std::vector<PlacedPage> &pages)
{
    std::vector<double> heights;
    for (const PlacedPage &page : pages) {
        for (const PlacedLine &line : page.lines)
            heights.push_back(line.bottom - line.top);
    }
    Metrics m;
    m.height = std::max(median(heights, 1), 1e-3);
    std::map<long, int> counts;
    const double bucket = m.height / 20;
    for (const PlacedPage &page : pages) {
        for (size_t i = 1; i < page.lines.size(); ++i) {
            const PlacedLine &a = page.lines[i - 1], &b = page.lines[i];
            const double delta = b.baseline - a.baseline;
            if (sameColumn(a, b) && delta > 0.5 * m.height && delta < 4 * m.height)
                ++counts[std::lround(delta / bucket)];
        }
    }
    m.step = 1.2 * m.height;
    int best = 0;
    for (const auto &[key, count] : counts) {
        if (count > best) {
            best = count;
            m.step = key * bucket;
        }
    }
    return m;
}

bool isPageNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[\\s\\-–—]*(стр\\.?|страница|page|с\\.)?\\s*\\d{1,5}"
                       "(\\s*(из|/|of)\\s*\\d{1,5})?[\\s\\-–—]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return number.match(text).hasMatch();
}

// Lines that repeat at the same place on most pages (running heads and footers, with their page
// numbers as any number), and page numbers, when they stand apart at a page's head or foot.
std::vector<std::vector<bool>> marginLines(const std::vector<PlacedPage> &pages, const Metrics &m)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    auto key = [&](const PlacedLine &line) {
        return QString(line.text).replace(digits, QStringLiteral("#")) + u'@' +
               QString::number(std::lround(line.top / m.height));
    };
    // Only the two lines at either end of a page are looked at: a bank's own lines can repeat.
    constexpr size_t Edge = 2;
    auto atEdge = [](size_t i, size_t n) { return i < Edge || i + Edge >= n; };
    QHash<QString, int> onPages;
    for (const PlacedPage &page : pages) {
        QHash<QString, bool> seen;
        for (size_t i = 0; i < page.lines.size(); ++i) {
            if (atEdge(i, page.lines.size()))
                seen.insert(key(page.lines[i]), true);
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            ++onPages[it.key()];
    }
    const int most =
        pages.size() >= 3 ? int(std::ceil(pages.size() * 0.5)) : std::numeric_limits<int>::max();
    std::vector<std::vector<bool>> dropped(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::vector<PlacedLine> &lines = pages[p].lines;
        const size_t n = lines.size();
        dropped[p].assign(n, false);
        auto margin = [&](size_t i) {
            return onPages.value(key(lines[i])) >= most || isPageNumber(lines[i].text);
        };
        auto apart = [&](size_t upper, size_t lower) {
            return std::abs(lines[lower].baseline - lines[upper].baseline) > m.gapStep();
        };
        // The lines of the head, then those of the foot, when a gap parts them from the rest.
        size_t head = 0;
        while (head < std::min(Edge, n) && margin(head))
            ++head;
        for (size_t k = head; k > 0; --k) {
            if (k < n && apart(k - 1, k)) {
                std::fill(dropped[p].begin(), dropped[p].begin() + qsizetype(k), true);
                break;
            }
        }
        size_t foot = 0;
        while (foot < std::min(Edge, n - head) && margin(n - 1 - foot))
            ++foot;
        for (size_t k = foot; k > 0; --k) {
            if (k < n && apart(n - 1 - k, n - k)) {
                std::fill(dropped[p].end() - qsizetype(k), dropped[p].end(), true);
                break;
            }
        }
    }
    return dropped;
}

// Where the lines of a column begin and end over the whole document. A column is told by where
// its lines start (to two lines' height): pages with fewer columns than the rest share theirs.
struct ColumnBounds
{
    double top = std::numeric_limits<double>::max();
    double bottom = std::numeric_limits<double>::lowest();
    double right = std::numeric_limits<double>::lowest();
};

struct Placed
{
    const PlacedPage *page;
    const PlacedLine *line;
    int column = 0; // the document's column it is in
    // The baseline of the last line across the columns above this one on its page, or 0.
    double headingAbove = 0;
};

// Numbers the document's columns, sets them in lines and gives the bounds of each.
std::vector<ColumnBounds> columnBounds(std::vector<Placed> &lines, const Metrics &m)
{
    // The left edge of each column of each page; lines across the columns are a column each.
    QHash<QPair<const PlacedPage *, int>, double> leftOf;
    bool severalColumns = false;
    for (const Placed &p : lines) {
        const auto at = qMakePair(p.page, p.line->column);
        const auto found = leftOf.constFind(at);
        leftOf.insert(at, found == leftOf.cend() ? p.line->left : std::min(*found, p.line->left));
        severalColumns = severalColumns || p.page->columns > 1;
    }
    std::vector<double> lefts;
    for (auto it = leftOf.cbegin(); it != leftOf.cend(); ++it) {
        if (it.key().second >= 0)
            lefts.push_back(it.value());
    }
    std::sort(lefts.begin(), lefts.end());
    // Starts of the document's columns: lefts closer than two lines are one column.
    std::vector<double> starts;
    for (double left : lefts) {
        if (starts.empty() || left - starts.back() > 2 * m.height)
            starts.push_back(left);
    }
    const int across = int(starts.size());
    auto columnAt = [&](double left) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), left + 2 * m.height);
        return std::max(0, int(after - starts.begin()) - 1);
    };
    std::vector<ColumnBounds> bounds(size_t(across) + 1);
    for (Placed &p : lines) {
        p.column = p.line->column < 0 ? across : columnAt(leftOf.value({p.page, p.line->column}));
        ColumnBounds &b = bounds[size_t(p.column)];
        b.top = std::min(b.top, p.line->top);
        b.bottom = std::max(b.bottom, p.line->baseline);
        b.right = std::max(b.right, p.line->right);
    }
    // A page's right margin is taken to be as wide as its left one, so that a document whose
    // lines are all short still tells its full lines from the rest; not known between columns.
    if (!severalColumns) {
        for (const Placed &p : lines) {
            if (p.page->width > 0)
                bounds[size_t(p.column)].right = std::max(
                    bounds[size_t(p.column)].right, p.page->width - leftOf.value({p.page, 0}));
        }
    }
    return bounds;
}

bool startsItem(const QString &text)
{
    static const QRegularExpression item(
        QStringLiteral("^(\\d{1,3}|[a-zа-яё])[.)](\\s|$)|^[•●▪◦]"),
        QRegularExpression::CaseInsensitiveOption);
    return item.match(text).hasMatch();
}

bool endsInWordHyphen(const QString &text)
{
    return text.size() >= 2 && text.back() == u'-' && text[text.size() - 2].isLetter();
}

enum class Break
{
    Join,
    Line,
    Gap
};

Break between(const Placed &a, const Placed &b, const Metrics &m,
              const std::vector<ColumnBounds> &bounds, const ColumnBounds &text)
{
    const PlacedLine &x = *a.line, &y = *b.line;
    if (a.page == b.page && sameColumn(x, y)) {
        if (y.baseline - x.baseline > m.gapStep())
            return Break::Gap;
    } else {
        // Room left for a line at the foot of one column, or a line's room taken at the head of
        // the next (below a heading across the columns, if any): the empty line that parted two
        // tests fell there. Columns end and start alike on all pages.
        const double room = text.bottom - x.baseline;
        const double lead = b.headingAbove ? y.baseline - b.headingAbove - m.step : y.top - text.top;
        if (room > 0.6 * m.step || lead > 0.6 * m.step)
            return Break::Gap;
    }
    if (!y.mayContinue || startsItem(y.text))
        return Break::Line;
    if (x.text.endsWith(SoftHyphen) || (endsInWordHyphen(x.text) && y.text.front().isLower()))
        return Break::Join;
    const double space = 0.22 * (x.bottom - x.top);
    const bool fits = x.right + space + y.firstWordWidth <= bounds[size_t(a.column)].right;
    return fits ? Break::Line : Break::Join;
}

struct OutLine
{
    QString text;
    bool bold = true;
    int page = 0;
    std::vector<QString> unsure;
};

void join(OutLine &line, const PlacedLine &next)
{
    if (line.text.endsWith(SoftHyphen))
        line.text.chop(1);
    else if (!endsInWordHyphen(line.text) || !next.text.front().isLower())
        line.text += u' ';
    line.text += next.text;
    line.bold = line.bold && next.bold;
    line.unsure.insert(line.unsure.end(), next.unsure.begin(), next.unsure.end());
}

} // namespace

PagedText flowPages(const std::vector<PlacedPage> &pages, MarkedBy marking, const QString &sign)
{
    const Metrics m = measure(pages);
    const std::vector<std::vector<bool>> dropped = marginLines(pages, m);
    std::vector<Placed> kept;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (size_t i = 0; i < pages[p].lines.size(); ++i) {
            if (!dropped[p][i] && !pages[p].lines[i].text.isEmpty())
                kept.push_back({&pages[p], &pages[p].lines[i], 0, 0});
        }
    }
    const std::vector<ColumnBounds> bounds = columnBounds(kept, m);
    ColumnBounds text; // of all the columns
    for (Placed &p : kept) {
        if (p.line->column >= 0)
            text.top = std::min(text.top, p.line->top);
        text.bottom = std::max(text.bottom, p.line->baseline);
    }
    for (size_t i = 0, heading = 0; i < kept.size(); ++i) {
        if (i > 0 && kept[i].page != kept[i - 1].page)
            heading = 0;
        if (kept[i].line->column < 0)
            heading = i + 1;
        else if (heading > 0 && kept[heading - 1].line->baseline < kept[i].line->top)
            kept[i].headingAbove = kept[heading - 1].line->baseline;
    }

    std::vector<OutLine> out; // an empty text stands for an empty line
    for (size_t i = 0; i < kept.size(); ++i) {
        const PlacedLine &line = *kept[i].line;
        const Break b = i == 0 ? Break::Line : between(kept[i - 1], kept[i], m, bounds, text);
        if (b == Break::Join) {
            join(out.back(), line);
            continue;
        }
        if (b == Break::Gap)
            out.push_back({QString(), false, out.back().page, {}});
        out.push_back({line.text, line.bold, kept[i].page->number, line.unsure});
    }

    DocumentLines lines(marking == MarkedBy::Bold ? MarkedBy::Bold : MarkedBy::None, sign);
    auto notes = std::make_shared<PageNotes>();
    for (const OutLine &line : out) {
        if (!line.text.isEmpty()) {
            TextFormat format;
            format.bold = line.bold;
            lines.append(QString(line.text).remove(SoftHyphen).toUtf8(), format);
        }
        lines.endLine();
        notes->linePages.push_back(line.page);
        for (const QString &word : line.unsure)
            notes->unsure.push_back({qint64(notes->linePages.size()), line.page, word});
    }
    return PagedText{lines.take(), std::move(notes)};
}

} // namespace brevaro

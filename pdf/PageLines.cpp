#include "pdf/PageLines.h"

#include "documents/DocumentLines.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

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

// Whether b is below a in one column, or below or above a line across the columns.
bool sameColumn(const PlacedLine &a, const PlacedLine &b)
{
    return (a.column == b.column || a.column < 0 || b.column < 0) && b.top >= a.top;
}

bool isPageNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[\\s\\-–—]*(стр\\.?|страница|page|с\\.)?\\s*\\d{1,5}"
                       "(\\s*(из|/|of)\\s*\\d{1,5})?[\\s\\-–—]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return number.match(text).hasMatch();
}

bool startsItem(const QString &text)
{
    static const QRegularExpression item(QStringLiteral("^(\\d{1,3}|[a-zа-яё])[.)](\\s|$)|^[•●▪◦]"),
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

// Where a column's lines begin and end.
struct ColumnBounds
{
    double left = std::numeric_limits<double>::max();
    double top = std::numeric_limits<double>::max();
    double bottom = std::numeric_limits<double>::lowest();
    double right = std::numeric_limits<double>::lowest();

    void add(const PlacedLine &line)
    {
        left = std::min(left, line.left);
        top = std::min(top, line.top);
        bottom = std::max(bottom, line.baseline);
        right = std::max(right, line.right);
    }
    void add(const ColumnBounds &other)
    {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        bottom = std::max(bottom, other.bottom);
        right = std::max(right, other.right);
    }
};

// Only the lines at either end of a page can be running heads, footers or page numbers: a bank's
// own lines can repeat. One more is kept to see whether a gap parts them from the rest.
constexpr int Edge = 2;

// What the first pass keeps of a page: its lines at either end, and the bounds of each of its
// columns over the other lines.
struct PageSummary
{
    double width = 0;
    int columns = 1;
    int lineCount = 0;
    std::vector<std::pair<int, PlacedLine>> edges; // by index in the page
    std::map<int, ColumnBounds> columnsInside;     // the page's column -> bounds
    // Set once the document is measured:
    int head = 0, foot = 0;            // lines dropped at either end
    std::map<int, int> documentColumn; // the page's column -> the document's
};

// Buckets of a twentieth of a point (or of a pixel's worth of points) for heights and steps.
constexpr double Fine = 0.05;

double medianOf(const std::map<long, int> &counts, double otherwise)
{
    long total = 0;
    for (const auto &[key, n] : counts)
        total += n;
    long seen = 0;
    for (const auto &[key, n] : counts) {
        seen += n;
        if (2 * seen > total)
            return key * Fine;
    }
    return otherwise;
}

struct Placed
{
    int page = 0;
    const PlacedLine *line = nullptr;
    int column = 0; // the document's column it is in
    // The baseline of the last line across the columns above this one on its page, or 0.
    double headingAbove = 0;
};

} // namespace

struct PageFlow::State
{
    MarkedBy marking;
    QString sign;
    std::map<long, int> heights, steps;
    std::map<int, PageSummary> pages;
    // Set by finish():
    bool measured = false;
    Metrics m;
    std::vector<ColumnBounds> bounds; // by the document's column; the last for lines across
    ColumnBounds text;                // of all columns
    // Flowing:
    DocumentLines lines;
    std::shared_ptr<PageNotes> notes = std::make_shared<PageNotes>();
    std::optional<OutLine> current;
    PlacedLine previous;
    Placed before;
    bool any = false;

    State(MarkedBy marking_, const QString &sign_)
        : marking(marking_), sign(sign_),
          lines(marking_ == MarkedBy::Bold ? MarkedBy::Bold : MarkedBy::None, sign_)
    {
    }

    void finish();
    void dropMargins();
    void numberColumns();
    Break between(const Placed &a, const Placed &b) const;
    void emit(const OutLine &line);
};

// Running heads and footers: lines at either end whose text (digits as one) repeats at the same
// height on half the pages or more, or page numbers, when a gap parts them from the rest. Of two
// pages, both must have the line, the same to the letter.
void PageFlow::State::dropMargins()
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const bool two = pages.size() == 2;
    auto key = [&](const PlacedLine &line) {
        return (two ? line.text : QString(line.text).replace(digits, QStringLiteral("#"))) + u'@' +
               QString::number(std::lround(line.top / m.height));
    };
    auto atEdge = [](int i, int n) { return i < Edge || i + Edge >= n; };
    QHash<QString, int> onPages;
    for (const auto &[number, page] : pages) {
        QHash<QString, bool> seen;
        for (const auto &[i, line] : page.edges) {
            if (atEdge(i, page.lineCount))
                seen.insert(key(line), true);
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            ++onPages[it.key()];
    }
    const int most = pages.size() >= 3 ? int(std::ceil(pages.size() * 0.5))
                     : two             ? 2
                                       : std::numeric_limits<int>::max();
    // A structured binding cannot be captured by the lambdas below in every compiler we build with.
    for (auto &entry : pages) {
        auto &page = entry.second;
        const int n = page.lineCount;
        auto at = [&](int i) -> const PlacedLine & {
            return std::find_if(page.edges.begin(), page.edges.end(),
                                [i](const auto &e) { return e.first == i; })
                ->second;
        };
        auto margin = [&](int i) {
            return onPages.value(key(at(i))) >= most || isPageNumber(at(i).text);
        };
        auto apart = [&](int upper, int lower) {
            return std::abs(at(lower).baseline - at(upper).baseline) > m.gapStep();
        };
        int head = 0;
        while (head < std::min(Edge, n) && margin(head))
            ++head;
        for (int k = head; k > 0; --k) {
            if (k < n && apart(k - 1, k)) {
                page.head = k;
                break;
            }
        }
        int foot = 0;
        while (foot < std::min(Edge, n - head) && margin(n - 1 - foot))
            ++foot;
        for (int k = foot; k > 0; --k) {
            if (k < n && apart(n - 1 - k, n - k)) {
                page.foot = k;
                break;
            }
        }
        for (const auto &[i, line] : page.edges) {
            if (i >= page.head && i < n - page.foot)
                page.columnsInside[line.column].add(line);
        }
    }
}

// A column is told by where its lines start (to two lines' height): pages with fewer columns
// than the rest share theirs.
void PageFlow::State::numberColumns()
{
    bool severalColumns = false;
    std::vector<double> lefts;
    for (const auto &[number, page] : pages) {
        severalColumns = severalColumns || page.columns > 1;
        for (const auto &[column, b] : page.columnsInside) {
            if (column >= 0)
                lefts.push_back(b.left);
        }
    }
    std::sort(lefts.begin(), lefts.end());
    std::vector<double> starts;
    for (double left : lefts) {
        if (starts.empty() || left - starts.back() > 2 * m.height)
            starts.push_back(left);
    }
    const int across = int(starts.size());
    std::vector<double> tops, bottoms;
    bounds.assign(size_t(across) + 1, ColumnBounds());
    for (auto &[number, page] : pages) {
        for (const auto &[column, b] : page.columnsInside) {
            const auto after =
                std::upper_bound(starts.begin(), starts.end(), b.left + 2 * m.height);
            const int c = column < 0 ? across : std::max(0, int(after - starts.begin()) - 1);
            page.documentColumn[column] = c;
            bounds[size_t(c)].add(b);
            if (column >= 0)
                tops.push_back(b.top);
            bottoms.push_back(b.bottom);
        }
    }
    // Where columns start and end over the document. One line far beyond the others, which
    // agree (a speck read as letters at the edge of one photo), is left out: it would leave a
    // gap at every break.
    auto outermost = [&](std::vector<double> &edges, auto beyond, double none) {
        if (edges.empty())
            return none;
        std::sort(edges.begin(), edges.end(), beyond);
        const bool stray = edges.size() >= 3 && std::abs(edges[0] - edges[1]) > 2 * m.step &&
                           std::abs(edges[1] - edges[2]) < 0.5 * m.step;
        return edges[stray ? 1 : 0];
    };
    text.top = outermost(tops, std::less<>(), text.top);
    text.bottom = outermost(bottoms, std::greater<>(), text.bottom);
    // A page's right margin is taken to be as wide as its left one, so that a document whose
    // lines are all short still tells its full lines from the rest; not known between columns.
    if (!severalColumns) {
        for (const auto &[number, page] : pages) {
            const auto first = page.columnsInside.find(0);
            if (page.width > 0 && first != page.columnsInside.end()) {
                for (const auto &[column, c] : page.documentColumn)
                    bounds[size_t(c)].right =
                        std::max(bounds[size_t(c)].right, page.width - first->second.left);
            }
        }
    }
}

// The step is the most frequent distance (to a twentieth of a line): gaps and wrapped lines
// are rarer than the lines of a test, set one under the other.
void PageFlow::State::finish()
{
    measured = true;
    m.height = std::max(medianOf(heights, 1), 1e-3);
    m.step = 1.2 * m.height;
    std::map<long, int> coarse;
    const double bucket = m.height / 20;
    for (const auto &[key, n] : steps) {
        const double delta = key * Fine;
        if (delta > 0.5 * m.height && delta < 4 * m.height)
            coarse[std::lround(delta / bucket)] += n;
    }
    int best = 0;
    for (const auto &[key, count] : coarse) {
        if (count > best) {
            best = count;
            m.step = key * bucket;
        }
    }
    dropMargins();
    numberColumns();
}

Break PageFlow::State::between(const Placed &a, const Placed &b) const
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
        const double lead =
            b.headingAbove ? y.baseline - b.headingAbove - m.step : y.top - text.top;
        if (room > 0.6 * m.step || lead > 0.6 * m.step)
            return Break::Gap;
    }
    if (!y.mayContinue || startsItem(y.text))
        return Break::Line;
    if (x.text.endsWith(SoftHyphen) || (endsInWordHyphen(x.text) && y.text.front().isLower()))
        return Break::Join;
    const double space = 0.22 * (x.bottom - x.top);
    // Boxes that recognition found are a pixel or two off, and a photo's pages not all alike.
    const auto page = pages.find(a.page);
    const bool recognised = page != pages.end() && page->second.width <= 0;
    const double slack = recognised ? 0.25 * (x.bottom - x.top) : 0;
    const bool fits = x.right + space + y.firstWordWidth <= bounds[size_t(a.column)].right - slack;
    return fits ? Break::Line : Break::Join;
}

void PageFlow::State::emit(const OutLine &line)
{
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

PageFlow::PageFlow(MarkedBy marking, const QString &sign)
    : d(std::make_unique<State>(marking, sign))
{
}

PageFlow::~PageFlow() = default;

void PageFlow::measure(const PlacedPage &page)
{
    PageSummary &s = d->pages[page.number];
    s.width = page.width;
    s.columns = page.columns;
    const int n = int(page.lines.size());
    s.lineCount = n;
    for (int i = 0; i < n; ++i) {
        const PlacedLine &line = page.lines[size_t(i)];
        ++d->heights[std::lround((line.bottom - line.top) / Fine)];
        if (i > 0 && sameColumn(page.lines[size_t(i - 1)], line))
            ++d->steps[std::lround((line.baseline - page.lines[size_t(i - 1)].baseline) / Fine)];
        if (i <= Edge || i + Edge + 1 >= n) {
            PlacedLine kept = line;
            kept.unsure.clear();
            s.edges.emplace_back(i, std::move(kept));
        }
        if (i >= Edge && i + Edge < n)
            s.columnsInside[line.column].add(line);
    }
}

void PageFlow::flow(const PlacedPage &page)
{
    if (!d->measured)
        d->finish();
    const PageSummary &s = d->pages[page.number];
    const int n = int(page.lines.size());
    double heading = 0;
    for (int i = s.head; i < n - s.foot; ++i) {
        const PlacedLine &line = page.lines[size_t(i)];
        const auto column = s.documentColumn.find(line.column);
        Placed here{page.number, &line, column == s.documentColumn.end() ? 0 : column->second, 0};
        if (line.column < 0)
            heading = line.baseline;
        else if (heading > 0 && heading < line.top)
            here.headingAbove = heading;
        const Break b = d->any ? d->between(d->before, here) : Break::Line;
        if (b == Break::Join) {
            join(*d->current, line);
        } else {
            if (d->current)
                d->emit(*d->current);
            if (b == Break::Gap)
                d->emit({QString(), false, d->current->page, {}});
            d->current = OutLine{line.text, line.bold, page.number, line.unsure};
        }
        d->previous = line;
        d->previous.unsure.clear();
        d->before = here;
        d->before.line = &d->previous;
        d->any = true;
    }
}

PagedText PageFlow::take()
{
    if (!d->measured)
        d->finish();
    if (d->current)
        d->emit(*d->current);
    d->current.reset();
    return PagedText{d->lines.take(), std::move(d->notes)};
}

PagedText flowPages(const std::vector<PlacedPage> &pages, MarkedBy marking, const QString &sign)
{
    PageFlow flow(marking, sign);
    for (const PlacedPage &page : pages)
        flow.measure(page);
    for (const PlacedPage &page : pages)
        flow.flow(page);
    return flow.take();
}

} // namespace brevaro

/*
 * Turns the loose words of one page into lines in reading order. The median word height comes
 * first, as the row and column thresholds are multiples of it; words are then grouped into rows by
 * their bottoms, and the rows are counted along x to find strips that few of them cover. Each row
 * is either cut at those gaps and held back per column, or, when it runs across a gap, written at
 * once after everything held back.
 */
#include "pdf/WordLayout.h"

#include <algorithm>
#include <cmath>

namespace brevaro {

namespace {

using Row = std::vector<PageWord>; // left to right

double height(const PageWord &w)
{
    return w.bottom - w.top;
}

double medianHeight(const std::vector<PageWord> &words)
{
    std::vector<double> h;
    h.reserve(words.size());
    for (const PageWord &w : words)
        h.push_back(height(w));
    // Takes the upper median without a full sort: heights 8, 10, 12 and 30 give 12, so one large
    // heading hardly shifts it. There must be at least one word, because an element is read even
    // when the count is zero.
    std::nth_element(h.begin(), h.begin() + h.size() / 2, h.end());
    // The floor keeps the unit above zero when the words have no height, as the thresholds built
    // on it would otherwise collapse to zero.
    return std::max(h[h.size() / 2], 1e-3);
}

// Words whose baselines are within a third of a line of each other are one row.
std::vector<Row> rowsOf(std::vector<PageWord> words, double lineHeight)
{
    std::stable_sort(words.begin(), words.end(),
                     [](const PageWord &a, const PageWord &b) { return a.bottom < b.bottom; });
    std::vector<Row> rows;
    double base = 0;
    for (PageWord &w : words) {
        // base stays at the first, smallest bottom of the row, so small steps cannot chain distant
        // words together. With a line height of 10 and bottoms 100, 103 and 104, the second joins
        // the first (3 is within 3.5) and the third opens a new row.
        if (rows.empty() || w.bottom - base > 0.35 * lineHeight) {
            rows.emplace_back();
            base = w.bottom;
        }
        rows.back().push_back(std::move(w));
    }
    for (Row &row : rows)
        std::stable_sort(row.begin(), row.end(),
                         [](const PageWord &a, const PageWord &b) { return a.left < b.left; });
    return rows;
}

// Stretches of a row with no gap wider than a line's height: what a column gap cannot cross.
std::vector<std::pair<double, double>> spansOf(const Row &row, double lineHeight)
{
    std::vector<std::pair<double, double>> spans;
    for (const PageWord &w : row) {
        // With a line height of 10, words at 0-20, 25-40 and 55-70 give the spans 0-40 and 55-70.
        // The maximum below keeps a word lying inside an earlier one from pulling the end back.
        if (!spans.empty() && w.left - spans.back().second < lineHeight)
            spans.back().second = std::max(spans.back().second, w.right);
        else
            spans.push_back({w.left, w.right});
    }
    return spans;
}

// The x positions between columns: stretches crossed by few rows, wide enough, with enough
// text on both sides.
std::vector<double> columnGaps(const std::vector<Row> &rows, double lineHeight)
{
    double minX = 1e300, maxX = -1e300;
    for (const Row &row : rows) {
        minX = std::min(minX, row.front().left);
        for (const PageWord &w : row)
            maxX = std::max(maxX, w.right);
    }
    // About one bin per unit of x, with the count capped to bound the array and the loops over it.
    const int bins = std::clamp(int(std::ceil(maxX - minX)), 1, 20000);
    const double binWidth = (maxX - minX) / bins;
    // One counter more than there are bins, since the right edge of the text maps to index bins
    // itself.
    std::vector<int> cover(size_t(bins) + 1, 0);
    for (const Row &row : rows) {
        for (const auto &[from, to] : spansOf(row, lineHeight)) {
            const int a = std::clamp(int((from - minX) / binWidth), 0, bins);
            const int b = std::clamp(int((to - minX) / binWidth), 0, bins);
            for (int i = a; i <= b; ++i)
                ++cover[size_t(i)];
        }
    }
    // For 40 rows a gap may be crossed by at most 6 of them, and some bin to its right must be
    // covered by at least 12. The lower bounds let a page of a few rows still have columns.
    const int few = std::max(1, int(rows.size() * 0.15));
    const int many = std::max(2, int(rows.size() * 0.3));
    const double minColumn = 0.15 * (maxX - minX);
    std::vector<double> gaps;
    double columnStart = minX;
    for (int i = 0; i <= bins;) {
        if (cover[size_t(i)] > few) {
            ++i;
            continue;
        }
        int j = i;
        while (j <= bins && cover[size_t(j)] <= few)
            ++j;
        const double from = minX + i * binWidth, to = minX + j * binWidth;
        const bool wide = to - from >= lineHeight;
        const bool leftUsed = from - columnStart >= minColumn;
        // The order matters: on text with some width, a run reaching the last bin puts to beyond
        // maxX, so the first test fails before the maximum of an empty range would be read.
        const bool rightUsed =
            maxX - to >= minColumn && *std::max_element(cover.begin() + j, cover.end()) >= many;
        if (wide && leftUsed && rightUsed) {
            gaps.push_back((from + to) / 2);
            // Moves only when a gap is accepted, so a rejected strip does not cut short the width
            // measured for the column on its left.
            columnStart = to;
        }
        i = j;
    }
    return gaps;
}

// Needs a row with at least one word. The box grows to hold every word, and the line is bold only
// if all its words are.
PlacedLine lineOf(const Row &words, int column)
{
    PlacedLine line;
    line.column = column;
    line.left = words.front().left;
    line.top = words.front().top;
    line.right = words.front().right;
    line.bottom = words.front().bottom;
    line.bold = true;
    line.firstWordWidth = words.front().right - words.front().left;
    for (size_t i = 0; i < words.size(); ++i) {
        const PageWord &w = words[i];
        if (i > 0) {
            const PageWord &before = words[i - 1];
            // For a word 10 high, a distance above 1 counts as a space even when the text layer
            // marks none. The check of the last character avoids a double space where a word's
            // text ends in one.
            if ((before.spaceAfter || w.left - before.right > 0.1 * height(w)) &&
                !line.text.endsWith(u' '))
                line.text += u' ';
        }
        line.text += w.text;
        line.left = std::min(line.left, w.left);
        line.top = std::min(line.top, w.top);
        line.right = std::max(line.right, w.right);
        line.bottom = std::max(line.bottom, w.bottom);
        line.bold = line.bold && w.bold;
    }
    line.text = line.text.trimmed();
    line.baseline = line.bottom;
    return line;
}

int columnOf(double x, const std::vector<double> &gaps)
{
    // With gaps at 200 and 400, x = 150 gives column 0, 200 gives 1 and 450 gives 2.
    return int(std::upper_bound(gaps.begin(), gaps.end(), x) - gaps.begin());
}

bool crossesGap(const Row &row, double lineHeight, const std::vector<double> &gaps)
{
    // Spans are tested rather than the row's two ends, because a row with separate text in two
    // columns also reaches over the gap but must still be cut there.
    for (const auto &[from, to] : spansOf(row, lineHeight)) {
        if (columnOf(from, gaps) != columnOf(to, gaps))
            return true;
    }
    return false;
}

} // namespace

PlacedPage layOutWords(std::vector<PageWord> words, double pageWidth, int number)
{
    PlacedPage page;
    page.number = number;
    page.width = pageWidth;
    // The steps below read the first word or row, so an empty page has to leave here.
    if (words.empty())
        return page;
    const double lineHeight = medianHeight(words);
    const std::vector<Row> rows = rowsOf(std::move(words), lineHeight);
    const std::vector<double> gaps = columnGaps(rows, lineHeight);
    page.columns = int(gaps.size()) + 1;

    // Rows across the columns part the page into bands; each band is read column by column.
    std::vector<std::vector<Row>> band(size_t(page.columns));
    // Empties the columns from left to right. It has to run before a crossing line is added and
    // once after the last row, or the held back lines would come out of order or be lost.
    auto flush = [&] {
        for (int c = 0; c < page.columns; ++c) {
            for (const Row &part : band[size_t(c)])
                page.lines.push_back(lineOf(part, c));
            band[size_t(c)].clear();
        }
    };
    for (const Row &row : rows) {
        if (page.columns > 1 && crossesGap(row, lineHeight, gaps)) {
            flush();
            page.lines.push_back(lineOf(row, -1));
            continue;
        }
        std::vector<Row> parts(size_t(page.columns));
        // The middle of a word picks its column, so a word slightly overhanging a gap stays whole.
        for (const PageWord &w : row)
            parts[size_t(columnOf((w.left + w.right) / 2, gaps))].push_back(w);
        for (int c = 0; c < page.columns; ++c) {
            if (!parts[size_t(c)].empty())
                band[size_t(c)].push_back(std::move(parts[size_t(c)]));
        }
    }
    flush();
    // Words of nothing but spaces give a line that is empty once trimmed.
    std::erase_if(page.lines, [](const PlacedLine &l) { return l.text.isEmpty(); });
    return page;
}

} // namespace brevaro

#pragma once

#include "documents/DocumentOptions.h"
#include "documents/PagedDocument.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace brevaro {

// One line of a page as a layout found it: its words joined by single spaces, its box (y grows
// downwards; points for a text layer, pixels for a picture).
struct PlacedLine
{
    QString text;
    double left = 0, top = 0, right = 0, bottom = 0;
    double baseline = 0;
    // Width of the first word: whether it would have fitted at the end of the line before tells a
    // wrapped line from a new one.
    double firstWordWidth = 0;
    // Every word of the line in a bold face.
    bool bold = false;
    // The column on its page, counted from 0 from the left; -1 for a line across the columns.
    int column = 0;
    // False when the layout knows the line starts a paragraph of its own (recognition does).
    bool mayContinue = true;
    // Words recognised with low confidence.
    std::vector<QString> unsure;
};

struct PlacedPage
{
    int number = 0; // counted from 1
    // Where text would end on the right when the margins match; 0 when unknown (a photo).
    double width = 0;
    int columns = 1;
    std::vector<PlacedLine> lines; // in reading order
};

// The pages' lines as the same bank typed as text: a line wrapped inside a paragraph is joined
// back (a soft hyphen at its end dropped, a hard one kept), a gap clearly larger than the line
// spacing (also one left at the foot or the head of a column) gives one empty line, lines that
// repeat at the same place on most pages and page numbers are left out. With MarkedBy::Bold a
// line wholly bold gets the sign; no other marking is known on a page.
PagedText flowPages(const std::vector<PlacedPage> &pages, MarkedBy marking, const QString &sign);

// The same in two passes, so that a long document's pages need not all be held: measure() sees
// every page once (in any order, one call at a time), then flow() takes them again in order.
// flowPages() is the two passes over pages held; the suites compare both through it.
class PageFlow
{
public:
    PageFlow(MarkedBy marking, const QString &sign);
    ~PageFlow();
    void measure(const PlacedPage &page);
    void flow(const PlacedPage &page);
    // The lines, with each line's page and the unsure words.
    PagedText take();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace brevaro

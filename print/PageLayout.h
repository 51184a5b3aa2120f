#pragma once

#include "engine/RowList.h"
#include "print/PrintSettings.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <span>
#include <vector>

namespace brevaro {

// The widths of every row's pieces in em, measured once for a font family. A row's first
// token is its key with "=" (bold), the others are the words of its answer.
class MeasuredRows
{
public:
    // Reads the rows once; may run on any thread.
    static std::shared_ptr<const MeasuredRows> measure(const RowList &rows, const QString &family);

    const QString &family() const { return m_family; }
    qsizetype rowCount() const { return qsizetype(m_starts.size()) - 1; }
    std::span<const float> tokens(qsizetype row) const
    {
        return std::span<const float>(m_widths).subspan(
            size_t(m_starts[size_t(row)]),
            size_t(m_starts[size_t(row) + 1] - m_starts[size_t(row)]));
    }
    qreal spaceEm() const { return m_spaceEm; }
    qreal lineEm() const { return m_lineEm; }
    qreal ascentEm() const { return m_ascentEm; }

private:
    QString m_family;
    std::vector<float> m_widths;
    std::vector<qsizetype> m_starts;
    qreal m_spaceEm = 0, m_lineEm = 1, m_ascentEm = 1;
};

// The tokens of a row as MeasuredRows counts them.
QStringList rowTokens(const RowList &rows, qsizetype row);

// Where things go on every page, in points from the paper's top left corner.
struct PageGeometry
{
    QSizeF paper;
    QRectF header; // empty without a header
    QRectF body;
    int columns = 1;
    qreal columnWidth = 0;
    qreal gap = 0;
    qreal fontPt = 0;
    qreal headerFontPt = 0;
    qreal lineHeight = 0;
    qreal baseline = 0; // from the top of a line
    qreal indent = 0;   // of a row's second and further lines
    int linesPerColumn = 1;

    qreal columnLeft(int column) const { return body.left() + column * (columnWidth + gap); }
    qreal lineTop(int line) const { return body.top() + line * lineHeight; }
};

// The rows laid out on pages in columns, in their order. A row longer than its column wraps
// inside it with a hanging indent, between words, or between characters for a word wider than
// the column; it moves whole to the next column when it does not fit below the rows before it
// (only a row taller than a whole column runs on into the next one). Only where each column
// starts is kept: a page's lines are made when it is asked for, so memory does not grow with
// the number of pages.
class PageLayout
{
public:
    // Uses every setting but fitPages; the type size is halfPoints.
    PageLayout(const RowList &rows, std::shared_ptr<const MeasuredRows> measured,
               const PrintSettings &settings, int halfPoints);

    const PageGeometry &geometry() const { return m_geometry; }
    const PrintSettings &settings() const { return m_settings; }
    const QString &family() const { return m_measured->family(); }
    int halfPoints() const { return m_halfPoints; }
    qsizetype rowCount() const { return m_measured->rowCount(); }
    // At least one page, empty when there are no rows.
    int pageCount() const;
    // Whether some word (or key) is wider than its column and is broken between letters.
    bool breaksWords() const { return m_breaksWords; }

    struct Line
    {
        qsizetype row;
        int column;
        int line;      // in its column, from 0
        int lineInRow; // from 0
        // The bold part (the key, or a piece of it) and the regular part of the line; x in
        // points from the paper's left edge.
        QString bold;
        qreal boldX;
        QString regular;
        qreal regularX;
        qreal right; // where the line's text ends
    };
    std::vector<Line> pageLines(int page) const;

    struct Placement
    {
        int page;
        int column;
        int line;      // of the row's first line in its column
        int lineCount; // of the whole row
    };
    Placement placement(qsizetype row) const;

private:
    struct Piece
    {
        int line;
        int token;
        qsizetype from, length; // length -1: the whole token
        qreal xEm;
        qreal widthEm;
    };
    struct SlotStart
    {
        qsizetype row;
        int lineInRow;
        bool operator<(const SlotStart &o) const
        {
            return row != o.row ? row < o.row : lineInRow < o.lineInRow;
        }
    };
    class Splitter;
    int wrap(qsizetype row, Splitter &splitter, std::vector<Piece> *pieces,
             bool *broken = nullptr) const;

    const RowList &m_rows;
    std::shared_ptr<const MeasuredRows> m_measured;
    PrintSettings m_settings;
    int m_halfPoints;
    PageGeometry m_geometry;
    qreal m_firstEm = 0, m_nextEm = 0;
    bool m_breaksWords = false;
    // Where each column of each page starts, page by page.
    std::vector<SlotStart> m_slots;
};

// The largest type size, in half points from 3 pt up, with which the rows fit into the pages
// given and no word is broken between letters; when every size that fits breaks a word, the
// largest that fits; the smallest size when none fits. Found by bisection over layouts: a larger
// size makes the column narrower in em and the pages more, so both tests only turn false as the
// size grows.
int fitHalfPoints(const RowList &rows, const std::shared_ptr<const MeasuredRows> &measured,
                  const PrintSettings &settings, int pages);

// Russian: why a layout that breaks words does so, and what helps.
QString brokenWordsNote(const PageLayout &layout);

// The layout the settings ask for: at the fitted size when fitPages is set.
PageLayout layoutRows(const RowList &rows, const std::shared_ptr<const MeasuredRows> &measured,
                      const PrintSettings &settings);

} // namespace brevaro

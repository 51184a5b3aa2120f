#pragma once

#include "documents/DocumentOptions.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace brevaro {

// Character formatting as far as it decides whether an answer is marked. Unset fields leave
// the value of the level below (document defaults, paragraph style, character style).
struct TextFormat
{
    std::optional<bool> bold, underline, highlight, color, hidden;

    // Fields set in over replace those here.
    void apply(const TextFormat &over);
    bool has(MarkedBy marking) const;
};

// Styles derive from one another; a chain longer than this is cut (and a loop ends).
inline constexpr int MaxStyleDepth = 32;

// The format a style gives: those of its ancestors applied base first, then its own. styles maps
// a name to a style, parentOf gives a style's parent's name; results are kept in cache.
template <class Styles, class ParentOf>
TextFormat resolvedStyleFormat(const Styles &styles, const typename Styles::key_type &name,
                               ParentOf parentOf,
                               QHash<typename Styles::key_type, TextFormat> &cache)
{
    const auto cached = cache.constFind(name);
    if (cached != cache.cend())
        return *cached;
    std::vector<const typename Styles::mapped_type *> chain;
    typename Styles::key_type next = name;
    while (!next.isEmpty() && chain.size() < size_t(MaxStyleDepth)) {
        const auto s = styles.constFind(next);
        if (s == styles.cend())
            break;
        chain.push_back(&*s);
        next = parentOf(*s);
    }
    TextFormat f;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        f.apply((*it)->format);
    cache.insert(name, f);
    return f;
}

// The document's text as it is being read, line by line, into UTF-8 lines joined by LF. The
// lines are valid UTF-8 and hold no character below a space but LF. Marked lines (every visible
// character in the chosen formatting) get the sign appended.
class DocumentLines
{
public:
    // Longest text kept: beyond it the document is refused rather than held in memory.
    static constexpr qsizetype MaxSize = 256 * 1024 * 1024;

    DocumentLines(MarkedBy marking, QString sign);

    // Text shown in the document, in valid UTF-8; control characters become spaces.
    void append(QByteArrayView text, const TextFormat &format);
    // Text of the document's own making (list numbers), in UTF-8: it decides nothing about
    // marking.
    void appendLabel(QByteArrayView text);
    // Stands for a list number not known yet (a reader from the middle of a document does not
    // know the numbers before): appendRest() puts it in.
    void appendLabelMark();
    void endLine();
    // Room for about this many bytes of lines, taken at once: growing by steps would copy them.
    void reserve(qsizetype bytes);
    // Ends the current line and adds an empty one unless the text so far already ends in one.
    void separate();
    bool overflowed() const { return m_size > MaxSize; }
    bool lineEmpty() const { return m_size == m_lineStart; }
    // Bytes of lines so far, the current one's included.
    qsizetype size() const { return m_size; }
    // Appends the lines of rest, read from where these end (between lines), with each label
    // mark replaced by the next of labels(); those before `from` were appended already by
    // appendMarked(). False, with nothing more appended, when a number would have made a line
    // read otherwise than its mark did: an empty number, or one sharing a byte with the sign,
    // which decides whether the line already holds it.
    template <class Labels>
    bool appendRest(DocumentLines &&rest, Labels labels, qsizetype from = 0);
    // Appends whole lines of another's, marks replaced as appendRest() does.
    template <class Labels> bool appendMarked(QByteArrayView lines, Labels labels);
    // The lines so far: the whole ones end at wholeLines().
    const char *data() const { return m_out.constData(); }
    qsizetype wholeLines() const { return m_lineStart; }
    // Held while the lines move to more room, for a reader of data() on another thread.
    void setGrowthLock(std::mutex *lock) { m_growthLock = lock; }
    // The lines so far, with the current one ended when it holds anything.
    QByteArray take();

private:
    MarkedBy m_marking;
    // Room for size more bytes at the end of the lines.
    char *room(qsizetype size);
    // Copies text to the end of the lines, control characters as spaces; the copy.
    QByteArrayView put(QByteArrayView text);

    QByteArray m_sign;
    // The lines so far, the current one last, in the first m_size bytes; the rest is room, kept
    // as the array's size so that adding to the lines is no call into the array.
    QByteArray m_out;
    qsizetype m_size = 0;
    qsizetype m_lineStart = 0;
    bool m_started = false;
    bool m_lastEmpty = false;
    bool m_anyVisible = false;
    bool m_allMarked = true;
    std::mutex *m_growthLock = nullptr;
};

inline constexpr char LabelMark = '\x01';

template <class Labels>
bool DocumentLines::appendRest(DocumentLines &&rest, Labels labels, qsizetype from)
{
    if (!rest.lineEmpty())
        rest.endLine();
    if (!rest.m_started)
        return true;
    if (!appendMarked(QByteArrayView(rest.m_out.constData(), rest.m_size).sliced(from), labels))
        return false;
    m_lastEmpty = rest.m_lastEmpty;
    return true;
}

template <class Labels> bool DocumentLines::appendMarked(QByteArrayView text, Labels labels)
{
    const qsizetype before = m_size;
    for (qsizetype from = 0;;) {
        const qsizetype mark = text.indexOf(LabelMark, from);
        const QByteArrayView plain = text.sliced(from, (mark < 0 ? text.size() : mark) - from);
        std::copy(plain.begin(), plain.end(), room(plain.size()));
        if (mark < 0)
            break;
        const QByteArrayView label = labels();
        const bool signed_ =
            m_marking != MarkedBy::None &&
            std::any_of(m_sign.cbegin(), m_sign.cend(), [&](char c) { return label.contains(c); });
        if (label.isEmpty() || signed_) {
            m_size = before;
            return false;
        }
        appendLabel(label);
        from = mark + 1;
    }
    if (!text.isEmpty())
        m_started = true;
    m_lineStart = m_size;
    return true;
}

} // namespace brevaro

/*
 * Keeps spans sorted by their first text line and answers a lookup by binary search, with each
 * file name stored once and referred to by index.
 */
#include "text/LineOrigins.h"

#include <algorithm>

namespace brevaro {

void LineOrigins::add(qint64 from, const QString &file, qint64 sourceLine, bool runs)
{
    // The last file is tried first, as consecutive spans often share it.
    qsizetype index = m_files.isEmpty() || m_files.constLast() != file ? m_files.indexOf(file)
                                                                       : m_files.size() - 1;
    if (index < 0) {
        m_files.append(file);
        index = m_files.size() - 1;
    }
    m_spans.push_back({from, int(index), sourceLine, runs});
}

void LineOrigins::append(const LineOrigins &other, qint64 offset)
{
    // Going through add gives each file its index in this object's own list.
    for (const Span &span : other.m_spans)
        add(span.from + offset, other.m_files.at(span.file), span.sourceLine, span.runs);
}

LineOrigins::Origin LineOrigins::origin(qint64 line) const
{
    const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), line,
                                        [](qint64 l, const Span &s) { return l < s.from; });
    if (after == m_spans.begin())
        return {{}, line};
    const Span &span = *(after - 1);
    return {m_files.at(span.file),
            span.runs ? span.sourceLine + (line - span.from) : span.sourceLine};
}

} // namespace brevaro

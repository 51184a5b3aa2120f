#pragma once

#include <QByteArrayView>
#include <vector>

namespace brevaro {

// Where each line of a text starts, for showing any line at once. Offsets
// take four bytes each while the text is under 4 GiB, eight beyond.
class LineIndex
{
public:
    LineIndex() = default;
    // Two threads share a large text.
    static LineIndex of(QByteArrayView text);

    qsizetype lineCount() const { return m_count; }
    // Where line i starts; start(lineCount()) is the end of the text. Line i
    // spans up to start(i + 1), its line end included.
    qsizetype start(qsizetype i) const
    {
        return m_small.empty() ? m_large[size_t(i)] : qsizetype(m_small[size_t(i)]);
    }

private:
    template <class Offset> static void fill(QByteArrayView text, std::vector<Offset> &starts);

    std::vector<quint32> m_small;
    std::vector<qsizetype> m_large;
    qsizetype m_count = 0;
};

} // namespace brevaro

#pragma once

#include <QByteArrayView>

#include <array>
#include <initializer_list>


namespace brevaro {

// Bytes an escape or a quoting looks for: a few listed ones and, when asked, every control
// byte (below 32). Texts rarely hold any, so they are looked for 16 bytes a step.
class ByteSet
{
public:
    ByteSet(std::initializer_list<char> bytes, bool controls = false);

    bool holds(char byte) const { return m_marked[uchar(byte)] != 0; }

    // The place of the first byte of the set in text from from on, or text's size.
    // Quick: 16 bytes a step by vector compares, where the processor has them; the byte loop
    // after it is the plain form (Scan::Plain), which the escaping tests compare it with.
    enum class Scan
    {
        Quick,
        Plain
    };
    qsizetype firstIn(QByteArrayView text, qsizetype from, Scan scan = Scan::Quick) const;

private:
    std::array<unsigned char, 256> m_marked{};
    // Each listed byte sixteen times, as the vector compares take it.
    alignas(16) std::array<std::array<char, 16>, 8> m_wide{};
    int m_count = 0;
    bool m_controls = false;
};

} // namespace brevaro

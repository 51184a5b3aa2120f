#pragma once

#include <QByteArrayView>

#include <array>
#include <bit>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Inline: it is called for every text of every test.
    qsizetype firstIn(QByteArrayView text, qsizetype from, Scan scan = Scan::Quick) const;

private:
    std::array<unsigned char, 256> m_marked{};
    // Each listed byte sixteen times, as the vector compares take it.
    alignas(16) std::array<std::array<char, 16>, 8> m_wide{};
    int m_count = 0;
    bool m_controls = false;
};

inline qsizetype ByteSet::firstIn(QByteArrayView text, qsizetype from, Scan scan) const
{
    const auto *p = reinterpret_cast<const uchar *>(text.data());
    const qsizetype n = text.size();
#if defined(__SSE2__)
    if (scan == Scan::Quick && n >= 16 && from < n) {
        const __m128i lastControl = _mm_set1_epi8(31);
        const auto *wide = reinterpret_cast<const __m128i *>(m_wide.data());
        // The bits of the bytes of the set among the 16 from at.
        const auto found = [&](qsizetype at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
            // x <= 31 as unsigned bytes: the smaller of x and 31 is x.
            __m128i hit =
                m_controls ? _mm_cmpeq_epi8(_mm_min_epu8(x, lastControl), x) : _mm_setzero_si128();
            for (int k = 0; k < m_count; ++k)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_load_si128(wide + k)));
            return unsigned(_mm_movemask_epi8(hit));
        };
        for (; from + 16 <= n; from += 16) {
            if (const unsigned mask = found(from))
                return from + std::countr_zero(mask);
        }
        // The last bytes as the end of the text's last 16, those looked at already left out.
        if (from < n) {
            const unsigned mask = found(n - 16) >> (from - (n - 16));
            return mask ? from + std::countr_zero(mask) : n;
        }
        return n;
    }
#else
    (void)scan;
#endif
    for (; from < n; ++from) {
        if (m_marked[p[from]])
            return from;
    }
    return n;
}

} // namespace brevaro

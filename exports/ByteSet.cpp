#include "exports/ByteSet.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>

namespace brevaro {

ByteSet::ByteSet(std::initializer_list<char> bytes, bool controls) : m_controls(controls)
{
    if (bytes.size() > 8)
        throw std::logic_error("ByteSet: more than eight bytes");
    for (const char b : bytes) {
        m_marked[uchar(b)] = 1;
        m_wide[size_t(m_count++)].fill(b);
    }
    if (controls) {
        for (int c = 0; c < 32; ++c)
            m_marked[size_t(c)] = 1;
    }
}

qsizetype ByteSet::firstIn(QByteArrayView text, qsizetype from, Scan scan) const
{
    const auto *p = reinterpret_cast<const uchar *>(text.data());
    const qsizetype n = text.size();
#if defined(__SSE2__)
    if (scan == Scan::Quick && n - from >= 16) {
        const __m128i lastControl = _mm_set1_epi8(31);
        __m128i bytes[8];
        for (int k = 0; k < m_count; ++k)
            bytes[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(m_wide[size_t(k)].data()));
        for (; from + 16 <= n; from += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
            // x <= 31 as unsigned bytes: the smaller of x and 31 is x.
            __m128i hit = m_controls ? _mm_cmpeq_epi8(_mm_min_epu8(x, lastControl), x)
                                     : _mm_setzero_si128();
            for (int k = 0; k < m_count; ++k)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, bytes[k]));
            if (const int mask = _mm_movemask_epi8(hit))
                return from + std::countr_zero(unsigned(mask));
        }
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

/*
 * Fills the lookup table and the vector patterns alike, for both scans.
 */
#include "exports/ByteSet.h"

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
    // These take no m_wide slot: the vector scan compares against 31.
    if (controls) {
        for (int c = 0; c < 32; ++c)
            m_marked[size_t(c)] = 1;
    }
}

} // namespace brevaro

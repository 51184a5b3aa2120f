#include "text/Utf8.h"

#include "common/Parallel.h"

#include <QtEndian>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro::utf8 {

namespace {

// Below this a second thread costs more than it saves.
constexpr qsizetype ParallelScanMinimum = 8 * 1024 * 1024;

constexpr quint64 HighBits = 0x8080808080808080ULL;

// The number of bytes among eight whose high bit is set in mask (and no other bit).
int countHigh(quint64 mask)
{
    return int(((mask >> 7) * 0x0101010101010101ULL) >> 56);
}

// The bits set in a 16-bit mask, without a library call where the processor's own count is not
// assumed.
[[maybe_unused]] int countBits16(unsigned x)
{
    x = x - ((x >> 1) & 0x5555);
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return int((x + (x >> 8)) & 0x1F);
}

// Passes over ASCII and valid two-byte sequences eight bytes at a time, counting the sequences;
// returns where that ends: at a longer or faulty sequence, or fewer than nine bytes before end.
const unsigned char *skipTwoByteText(const unsigned char *p, const unsigned char *end,
                                     qint64 &sequences)
{
#ifdef __SSE2__
    // The same sixteen bytes at a time, a bit a byte. A lead byte at the end of one block is
    // carried over to the next, whose first byte must continue it.
    unsigned carry = 0;
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned high = unsigned(_mm_movemask_epi8(v));
        if ((high | carry) == 0) {
            p += 16;
            continue;
        }
        const __m128i twice = _mm_add_epi8(v, v);
        const unsigned bit6 = unsigned(_mm_movemask_epi8(twice));
        const unsigned bit5 = unsigned(_mm_movemask_epi8(_mm_add_epi8(twice, twice)));
        const unsigned lead = high & bit6 & ~bit5;
        const unsigned continuation = high & ~bit6;
        const unsigned noPayload = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x1E)), _mm_setzero_si128())));
        if ((high & bit6 & bit5) != 0 || continuation != (((lead << 1) | carry) & 0xFFFF) ||
            (lead & noPayload) != 0)
            break;
        sequences += countBits16(lead);
        carry = lead >> 15;
        p += 16;
    }
    if (carry) {
        // The lead before p is taken back, so that p starts a sequence.
        --sequences;
        --p;
    }
#endif
    while (end - p >= 9) {
        const quint64 w = qFromLittleEndian<quint64>(p);
        const quint64 high = w & HighBits;
        const quint64 bit6 = (w << 1) & HighBits;
        const quint64 bit5 = (w << 2) & HighBits;
        const quint64 lead = high & bit6 & ~bit5;  // 110xxxxx
        const quint64 continuation = high & ~bit6; // 10xxxxxx
        // Every continuation byte right after a lead byte and no lead byte of a longer sequence.
        if ((high & bit6 & bit5) != 0 || continuation != lead << 8)
            break;
        // Leads C0 and C1 begin overlong forms.
        const quint64 payload = ((w & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & HighBits;
        if ((lead & ~payload) != 0)
            break;
        // A lead in the last byte continues in the next one.
        qsizetype step = 8;
        if (lead >> 63) {
            if ((p[8] & 0xC0) != 0x80)
                break;
            step = 9;
        }
        sequences += countHigh(lead);
        p += step;
    }
    return p;
}

// Bytes looked at for NUL at a time, just before they are scanned, so that the scan reads
// them from the cache: for a file that was just mapped, the first look is the slow one.
constexpr qsizetype NulCheckStep = 256 * 1024;

// bytesAfter: how much follows this part, for the give-up bound.
Scan scanPart(QByteArrayView bytes, ScanOptions options, qsizetype bytesAfter)
{
    Scan s;
    const bool giveUpWhenLegacy = options.testFlag(ScanOption::GiveUpWhenLegacy);
    const bool findNul = options.testFlag(ScanOption::FindNul);
    const auto *const start = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *p = start;
    const auto *end = p + bytes.size();
    const auto *checked = findNul ? start : end; // no NUL before this
    // Looks for NUL as far as upTo; true when one was found.
    const auto nulBefore = [&](const unsigned char *upTo) {
        while (checked < upTo) {
            const unsigned char *const to = std::min(upTo, checked + NulCheckStep);
            if (const void *nul = std::memchr(checked, 0, size_t(to - checked))) {
                s.firstNul = static_cast<const unsigned char *>(nul) - start;
                s.complete = false;
                return true;
            }
            // The bytes are in the cache now: the mark is looked for at little cost.
            if (s.firstEndMark < 0) {
                if (const void *mark = std::memchr(checked, EndOfFileMark, size_t(to - checked)))
                    s.firstEndMark = static_cast<const unsigned char *>(mark) - start;
            }
            checked = to;
        }
        return false;
    };
    // Gives up: the rest is still looked at for NUL.
    const auto giveUp = [&] {
        nulBefore(end);
        s.complete = false;
        return s;
    };
    while (p < end) {
        if (checked - p < 64 && nulBefore(std::min(end, std::max(checked, p) + NulCheckStep)))
            return s;
        const unsigned char *const limit = checked;
        p = skipTwoByteText(p, limit, s.sequences);
        while (p < limit && *p < 0x80)
            ++p;
        if (p >= limit)
            continue;
        // Cyrillic takes two bytes: the common case first.
        if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            ++s.sequences;
            p += 2;
            continue;
        }
        if (const int n = sequenceLength(p, end)) {
            ++s.sequences;
            p += n;
            continue;
        }
        if (s.errors++ == 0)
            s.firstError = p - start;
        ++p;
        // The rest could add at most one sequence per two bytes.
        const auto hopeless = [&] {
            return giveUpWhenLegacy && s.sequences + (end - p + bytesAfter) / 2 < 8 * s.errors;
        };
        if ((s.errors & 1023) == 0 && hopeless())
            return giveUp();
        // Where no byte of a word nor the next one continues a sequence, no sequence starts in
        // the word either: each of its high bytes is an error. A legacy text is mostly such words.
        while (end - p > 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            const quint64 high = w & HighBits;
            if ((high & ~(w << 1)) != 0 || (p[8] & 0xC0) == 0x80)
                break;
            s.errors += countHigh(high);
            p += 8;
            if (hopeless())
                return giveUp();
        }
    }
    // The last sequence or word may have gone past the bytes looked at.
    nulBefore(end);
    return s;
}

// A point near the middle where no sequence is cut: before a byte that is not
// a continuation byte.
qsizetype cutNearMiddle(QByteArrayView bytes)
{
    qsizetype cut = bytes.size() / 2;
    for (int i = 0; i < 4 && cut < bytes.size() && (uchar(bytes[cut]) & 0xC0) == 0x80; ++i)
        ++cut;
    return cut;
}

} // namespace

Scan scanOnThisThread(QByteArrayView bytes, ScanOptions options)
{
    return scanPart(bytes, options, 0);
}

Scan scan(QByteArrayView bytes, ScanOptions options)
{
    if (bytes.size() < ParallelScanMinimum)
        return scanPart(bytes, options, 0);
    // Each half gives up only when not even the whole other half could make up for its errors.
    const qsizetype cut = cutNearMiddle(bytes);
    Scan second;
    Scan first;
    inParallel([&] { second = scanPart(bytes.sliced(cut), options, cut); },
               [&] { first = scanPart(bytes.first(cut), options, bytes.size() - cut); });
    first.complete = first.complete && second.complete;
    first.sequences += second.sequences;
    if (first.firstError < 0 && second.firstError >= 0)
        first.firstError = cut + second.firstError;
    if (first.firstNul < 0 && second.firstNul >= 0)
        first.firstNul = cut + second.firstNul;
    if (first.firstEndMark < 0 && second.firstEndMark >= 0)
        first.firstEndMark = cut + second.firstEndMark;
    first.errors += second.errors;
    return first;
}

void decodeAppend(QByteArrayView bytes, Chars &out)
{
    const size_t start = out.size();
    out.resize(start + size_t(bytes.size()));
    char32_t *o = out.data() + start;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *o++ = c;
            ++p;
            continue;
        }
        // Cyrillic takes two bytes: the common case first.
        if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
            continue;
        }
        switch (sequenceLength(p, end)) {
        case 2:
            *o++ = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
            break;
        case 3:
            *o++ = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
            break;
        case 4:
            *o++ = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                   char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
            break;
        default:
            *o++ = Replacement;
            ++p;
        }
    }
    out.resize(size_t(o - out.data()));
}

void encodeAppend(CharsView chars, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + 4 * qsizetype(chars.size()));
    char *o = out.data() + start;
    for (char32_t c : chars)
        o = encodeChar(c, o);
    out.resize(o - out.constData());
}

} // namespace brevaro::utf8

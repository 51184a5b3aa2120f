#include "text/EncodingDetection.h"

#include "text/CodePages.h"
#include "text/WideUnicode.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro {

namespace {

// How often each Russian letter (а to я, then ё) occurs in running text, in
// tenths of a per cent.
constexpr double kRussianFrequency[33] = {
    80.1, 15.9, 45.4, 17.0,  29.8, 84.5, 9.4,  16.5, 73.5, 12.1, 34.9,
    44.0, 32.1, 67.0, 109.7, 28.1, 47.3, 54.7, 62.6, 26.2, 2.6,  9.7,
    4.8,  14.4, 7.3,  3.6,   0.4,  19.0, 17.4, 3.2,  6.4,  20.1, 0.4,
};

int russianLetterIndex(char32_t c, bool &upper)
{
    upper = false;
    if (c >= 0x0410 && c <= 0x042F) {
        upper = true;
        return int(c - 0x0410);
    }
    if (c >= 0x0430 && c <= 0x044F)
        return int(c - 0x0430);
    if (c == 0x0401 || c == 0x0451) {
        upper = c == 0x0401;
        return 32;
    }
    return -1;
}

bool isCommonPunctuation(char32_t c)
{
    switch (c) {
    case 0x00A0:
    case 0x00AB:
    case 0x00BB:
    case 0x2013:
    case 0x2014:
    case 0x2026:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2018:
    case 0x2019:
    case 0x2116:
    case 0x00B0:
    case 0x00A7:
    case 0x00A9:
        return true;
    default:
        return false;
    }
}

// A plausibility score of a legacy text under one code page: frequent letters
// score high, rare letters and odd symbols low, and a capital right after a
// small letter inside a word (what a wrong code page makes of case) costs more.
struct LegacyModel
{
    std::array<double, 256> score{};
    std::array<signed char, 256> letterCase{}; // 1 capital, -1 small, 0 other

    explicit LegacyModel(const CodePage &t)
    {
        for (int b = 0x80; b < 0x100; ++b) {
            const char32_t c = t.decode[b];
            bool upper = false;
            const int letter = russianLetterIndex(c, upper);
            if (letter >= 0) {
                score[b] = std::log(kRussianFrequency[letter] / 1000.0);
                letterCase[b] = upper ? 1 : -1;
            } else {
                score[b] = isCommonPunctuation(c) ? -7 : (QChar::isLetter(c) ? -9 : -12);
            }
        }
        for (int b = 'a'; b <= 'z'; ++b)
            letterCase[b] = -1;
    }

    double operator()(QByteArrayView sample) const
    {
        double total = 0;
        bool prevLower = false;
        for (char ch : sample) {
            const auto b = static_cast<unsigned char>(ch);
            total += score[b];
            if (letterCase[b] > 0 && prevLower && b >= 0x80)
                total -= 6;
            prevLower = letterCase[b] < 0;
        }
        return total;
    }
};

// Lines holding non-ASCII bytes, gathered from anywhere in the text up to
// limit bytes, so that a long ASCII preamble does not hide the letters.
QByteArray cyrillicLines(QByteArrayView bytes, qsizetype limit)
{
    QByteArray sample;
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    while (pos < size && sample.size() < limit) {
        qsizetype i = pos;
        while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
            ++i;
        if (i >= size)
            break;
        qsizetype begin = i;
        while (begin > pos && data[begin - 1] != '\n')
            --begin;
        qsizetype end = bytes.indexOf('\n', i);
        end = end < 0 ? size : end + 1;
        end = std::min(end, begin + limit - sample.size());
        sample.append(data + begin, end - begin);
        pos = std::max(end, i + 1);
    }
    return sample;
}

constexpr qsizetype CodePageSample = 256 * 1024;

TextEncoding codePageOf(const QByteArray &sample)
{
    static const LegacyModel model1251(*windows1251CodePage()), modelKoi(*koi8rCodePage()),
        model866(*ibm866CodePage());
    const double s1251 = model1251(sample);
    const double sKoi = modelKoi(sample);
    const double s866 = model866(sample);
    // Another code page must win clearly; on a doubt the text stays Windows-1251.
    const double margin = 3.0 + 0.02 * std::abs(s1251);
    if (sKoi > s1251 + margin && sKoi >= s866)
        return *TextEncoding::fromName(QStringLiteral("KOI8-R"));
    if (s866 > s1251 + margin && s866 > sKoi)
        return *TextEncoding::fromName(QStringLiteral("IBM866"));
    return TextEncoding::windows1251();
}

struct Mark
{
    QByteArrayView bytes;
    const char *name;
};

} // namespace

Detection detectEncoding(QByteArrayView bytes, bool findNul)
{
    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    static const Mark marks[] = {
        {QByteArrayView("\xFF\xFE\0\0", 4), "UTF-32LE"},
        {QByteArrayView("\0\0\xFE\xFF", 4), "UTF-32BE"},
        {QByteArrayView("\xEF\xBB\xBF", 3), "UTF-8"},
        {QByteArrayView("\xFF\xFE", 2), "UTF-16LE"},
        {QByteArrayView("\xFE\xFF", 2), "UTF-16BE"},
    };
    for (const Mark &mark : marks) {
        if (bytes.startsWith(mark.bytes)) {
            TextEncoding e = *TextEncoding::fromName(QLatin1String(mark.name));
            e.setBom(true);
            return {e, std::nullopt, std::nullopt, std::nullopt};
        }
    }
    if (const auto form = unmarkedUtf16(bytes))
        return {*TextEncoding::fromName(
                    QLatin1String(*form == WideForm::Utf16LE ? "UTF-16LE" : "UTF-16BE")),
                std::nullopt, std::nullopt, std::nullopt};
    const utf8::Scan scan =
        utf8::scan(bytes, utf8::ScanOption::GiveUpWhenLegacy |
                              (findNul ? utf8::ScanOption::FindNul : utf8::ScanOptions()));
    std::optional<qsizetype> nul;
    std::optional<qsizetype> mark;
    if (findNul)
        nul = scan.firstNul;
    if (nul && *nul >= 0) // not a text at all
        return {TextEncoding::utf8(), std::nullopt, nul, std::nullopt};
    if (nul)
        mark = scan.firstEndMark;
    if (utf8::isUtf8(scan))
        return {TextEncoding::utf8(), scan, nul, mark};
    const QByteArray sample = cyrillicLines(bytes, CodePageSample);
    // A full sample ends where the limit cut it: no bytes that follow could change it.
    return {codePageOf(sample), std::nullopt, nul, mark, sample.size() == CodePageSample};
}

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at i, or 0.
qsizetype sequenceAt(const unsigned char *b, qsizetype n, qsizetype i)
{
    const int length = b[i] >= 0xC2 && b[i] <= 0xDF   ? 2
                       : b[i] >= 0xE0 && b[i] <= 0xEF ? 3
                       : b[i] >= 0xF0 && b[i] <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || i + length > n)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((b[i + k] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

bool cyrillicPairAt(const unsigned char *b, qsizetype n, qsizetype i)
{
    return (b[i] == 0xD0 || b[i] == 0xD1) && i + 1 < n && (b[i + 1] & 0xC0) == 0x80;
}

// From a Cyrillic pair at i, the run it starts: ASCII and other valid UTF-8 sequences ("—",
// "«", "№") belong to it; a byte of 0x80 or more that starts no valid sequence ends it. Gives
// the number of pairs, the run's last byte and where the scan stopped.
struct Run
{
    qsizetype pairs = 0, end = 0, stop = 0;
};
Run runFrom(const unsigned char *b, qsizetype n, qsizetype i)
{
    Run run;
    for (; i < n; ++i) {
        if (b[i] < 0x80)
            continue;
        const qsizetype length = sequenceAt(b, n, i);
        if (length == 0)
            break;
        run.pairs += length == 2 && (b[i] == 0xD0 || b[i] == 0xD1);
        i += length - 1;
        run.end = i;
    }
    run.stop = i;
    return run;
}

std::optional<Utf8Stretch> stretchOf(QByteArrayView bytes, qsizetype start, qsizetype end)
{
    const qint64 first = std::count(bytes.begin(), bytes.begin() + start, '\n') + 1;
    return Utf8Stretch{first, first + std::count(bytes.begin() + start, bytes.begin() + end, '\n')};
}

// Whether the eight bytes at p hold 0xD0 or 0xD1.
bool holdsPairLead(const unsigned char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    const std::uint64_t x = (word & ~Ones) ^ (0xD0 * Ones); // a zero byte where 0xD0 or 0xD1
    return ((x - Ones) & ~x & Highs) != 0;
}

} // namespace

std::optional<Utf8Stretch> utf8StretchByBytes(QByteArrayView bytes, qsizetype minimumPairs)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!cyrillicPairAt(b, n, i))
            continue;
        const Run run = runFrom(b, n, i);
        if (run.pairs >= minimumPairs)
            return stretchOf(bytes, i, run.end);
        i = run.stop;
    }
    return std::nullopt;
}

std::optional<Utf8Stretch> utf8StretchIn(QByteArrayView bytes, qsizetype minimumPairs)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
#ifdef __SSE2__
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
            const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))),
                                                _mm_set1_epi8(char(0xD0)));
            if (_mm_movemask_epi8(lead) == 0) {
                i += 16;
                continue;
            }
        }
#endif
        if (i + 8 <= n && !holdsPairLead(b + i)) {
            i += 8;
            continue;
        }
        if (!cyrillicPairAt(b, n, i)) {
            ++i;
            continue;
        }
        const Run run = runFrom(b, n, i);
        if (run.pairs >= minimumPairs)
            return stretchOf(bytes, i, run.end);
        i = run.stop + 1;
    }
    return std::nullopt;
}

} // namespace brevaro

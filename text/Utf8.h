#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QtGlobal>
#include <string>
#include <string_view>

namespace brevaro {

using Chars = std::u32string;
using CharsView = std::u32string_view;

namespace utf8 {

constexpr char32_t Replacement = 0xFFFD;

// Length of the valid UTF-8 sequence at p (lead byte 0x80 or above), or 0.
// Surrogates and code points past U+10FFFF are not valid.
inline int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    const qsizetype left = end - p;
    auto cont = [](unsigned char x) { return (x & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(p[2]))
            return 0;
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(p[2]) || !cont(p[3]))
            return 0;
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 4 : 0;
    }
    return 0;
}

// What a pass over some bytes found.
struct Scan
{
    qint64 sequences = 0;      // valid multi-byte sequences
    qint64 errors = 0;         // bytes that start no valid sequence
    qsizetype firstError = -1; // offset of the first such byte
    bool complete = true;      // false when the scan gave up early
    qsizetype firstNul = -1;   // offset of the first zero byte, when it was looked for
    // Offset of the first end-of-file mark, looked for with the zero byte: known for every byte
    // when no zero byte was found.
    qsizetype firstEndMark = -1;
};

// The end-of-file mark of old DOS files: nothing after it is read.
inline constexpr char EndOfFileMark = 26;

enum class ScanOption
{
    GiveUpWhenLegacy = 1,
    FindNul = 2
};
Q_DECLARE_FLAGS(ScanOptions, ScanOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ScanOptions)

// Scans the bytes. With GiveUpWhenLegacy, it stops as soon as the errors can
// no longer be outweighed by what is left (the bytes are not UTF-8 by the
// rule of isUtf8); with FindNul it also finds the first zero byte, in the whole of the bytes
// even when it gives up, and stops there, and the first end-of-file mark before it. A large file is
// split between two threads.
Scan scan(QByteArrayView bytes, ScanOptions options = {});
// The same on this thread only, for a caller that shares the work out itself.
Scan scanOnThisThread(QByteArrayView bytes, ScanOptions options = {});

// Text is read as UTF-8 when it holds at least one multi-byte sequence and at
// least eight for each byte that starts none: a stray bad byte does not turn a
// whole UTF-8 file into mojibake, while a legacy Russian text forms hardly
// any valid sequence.
inline bool isUtf8(const Scan &s)
{
    return s.complete && s.sequences > 0 && s.sequences >= 8 * s.errors;
}

// Decodes, appending to out; each byte that starts no valid sequence becomes
// U+FFFD.
void decodeAppend(QByteArrayView bytes, Chars &out);
void encodeAppend(CharsView chars, QByteArray &out);

// Writes one character at out (room for four bytes); returns the new end.
template <class Byte> Byte *encodeChar(char32_t c, Byte *out)
{
    if (c < 0x80) {
        *out++ = Byte(c);
    } else if (c < 0x800) {
        *out++ = Byte(0xC0 | (c >> 6));
        *out++ = Byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = Byte(0xE0 | (c >> 12));
        *out++ = Byte(0x80 | ((c >> 6) & 0x3F));
        *out++ = Byte(0x80 | (c & 0x3F));
    } else {
        *out++ = Byte(0xF0 | (c >> 18));
        *out++ = Byte(0x80 | ((c >> 12) & 0x3F));
        *out++ = Byte(0x80 | ((c >> 6) & 0x3F));
        *out++ = Byte(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace utf8
} // namespace brevaro

/*
 * Turns UTF-16 and UTF-32 bytes into UTF-8 and back, and tells the byte order of UTF-16 that has
 * no mark. Both conversions pass through a string of whole code points, so surrogate pairs are
 * joined and split only in their two loops. Those loops read or write one unit at a time in the
 * byte order of the given form.
 */
#include "text/WideUnicode.h"

#include "text/Utf8.h"

#include <algorithm>

namespace brevaro {

namespace {

bool isUtf16(WideForm form)
{
    return form == WideForm::Utf16LE || form == WideForm::Utf16BE;
}

bool isLittleEndian(WideForm form)
{
    return form == WideForm::Utf16LE || form == WideForm::Utf32LE;
}

// The byte of weight i stands at i in little-endian and at size - 1 - i in big-endian order: the
// bytes 04 10 read big-endian give 0x0410. The caller makes sure that size bytes are left.
char32_t unitAt(const unsigned char *p, int size, bool little)
{
    char32_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= char32_t(p[little ? i : size - 1 - i]) << (8 * i);
    return v;
}

void putUnit(char32_t v, int size, bool little, QByteArray &out)
{
    for (int i = 0; i < size; ++i)
        out.append(char((v >> (8 * (little ? i : size - 1 - i))) & 0xFF));
}

} // namespace

WideDecoded wideToUtf8(QByteArrayView bytes, WideForm form)
{
    const int size = isUtf16(form) ? 2 : 4;
    const bool little = isLittleEndian(form);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    WideDecoded d;
    Chars chars;
    chars.reserve(size_t(bytes.size() / size + 1));
    const auto replace = [&] {
        if (d.replaced++ == 0)
            d.firstReplaced =
                qsizetype(chars.size()); // a character index; made a byte offset below
        chars.push_back(utf8::Replacement);
    };
    while (end - p >= size) {
        char32_t c = unitAt(p, size, little);
        p += size;
        if (size == 4) {
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                replace();
            else
                chars.push_back(c);
            continue;
        }
        // A pair such as D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A second unit that is
        // no low surrogate is not consumed: the first is replaced below and the second is read
        // anew on the next turn.
        if (c >= 0xD800 && c <= 0xDBFF && end - p >= 2) {
            const char32_t low = unitAt(p, 2, little);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                p += 2;
                chars.push_back(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            replace();
        else
            chars.push_back(c);
    }
    if (p < end)
        replace(); // a unit cut off at the end of the file
    // Encodes just the text before the first replacement: its length in bytes is the offset in
    // utf8.
    if (d.firstReplaced >= 0) {
        QByteArray before;
        utf8::encodeAppend(CharsView(chars).substr(0, size_t(d.firstReplaced)), before);
        d.firstReplaced = before.size();
    }
    utf8::encodeAppend(chars, d.utf8);
    return d;
}

QByteArray utf8ToWide(QByteArrayView utf8Bytes, WideForm form)
{
    const int size = isUtf16(form) ? 2 : 4;
    const bool little = isLittleEndian(form);
    Chars chars;
    utf8::decodeAppend(utf8Bytes, chars);
    QByteArray out;
    out.reserve(qsizetype(chars.size()) * size);
    for (char32_t c : chars) {
        if (size == 2 && c >= 0x10000) {
            putUnit(0xD800 + ((c - 0x10000) >> 10), 2, little, out);
            putUnit(0xDC00 + ((c - 0x10000) & 0x3FF), 2, little, out);
        } else {
            putUnit(c, size, little, out);
        }
    }
    return out;
}

std::optional<WideForm> unmarkedUtf16(QByteArrayView bytes)
{
    // ASCII characters have a zero high byte, Cyrillic 0x04: one half of the
    // pairs is nearly all 0x00 and 0x04 while the other half holds no zero.
    const qsizetype pairs = std::min<qsizetype>(bytes.size() / 2, 32 * 1024);
    if (pairs < 2)
        return std::nullopt;
    qsizetype zero[2] = {0, 0}, high[2] = {0, 0};
    for (qsizetype i = 0; i < pairs; ++i) {
        for (int half = 0; half < 2; ++half) {
            const auto b = static_cast<unsigned char>(bytes[2 * i + half]);
            zero[half] += b == 0;
            high[half] += b == 0 || b == 4;
        }
    }
    // Of 100 pairs, at least 90 must have 0x00 or 0x04 in this half, one or more of them zero,
    // while the other half may hold one zero at most.
    for (int half = 0; half < 2; ++half) {
        if (zero[half] > 0 && zero[1 - half] * 100 <= pairs && high[half] * 10 >= pairs * 9)
            return half == 0 ? WideForm::Utf16BE : WideForm::Utf16LE;
    }
    return std::nullopt;
}

} // namespace brevaro

#pragma once

// The character rules behind a row: substrings, the question's initials and the
// answer's words. They are templates over the character unit so that the run
// can apply them to a single-byte file's bytes in place, to decoded text, and
// to valid UTF-8 in place (char8_t units, where a character takes one to four
// units); otherwise one unit is one character. Positions count from 1 and every
// sum is done in 64 bits, so no setting can make them wrap.

#include <QtAlgorithms>
#include <QtEndian>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace brevaro::rules {

template <class C> using View = std::basic_string_view<C>;

constexpr char32_t Space = 32;

// Whether units of C are bytes of valid UTF-8 rather than whole characters.
template <class C> constexpr bool InUtf8 = std::is_same_v<C, char8_t>;

// The units of the character that starts at s[i].
template <class C> size_t unitsAt(View<C> s, size_t i)
{
    if constexpr (InUtf8<C>) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return n < s.size() - i ? n : s.size() - i;
    } else {
        Q_UNUSED(s);
        Q_UNUSED(i);
        return 1;
    }
}

// Where the n-th character after the one at unit `from` starts (the end at most).
template <class C> size_t advance(View<C> s, size_t from, qint64 n)
{
    if constexpr (InUtf8<C>) {
        // A character takes at least a unit: as many characters as units reach the end.
        if (n >= qint64(s.size() - from))
            return s.size();
        for (; n > 0 && from < s.size(); --n)
            from += unitsAt(s, from);
        return from;
    } else {
        return n < qint64(s.size() - from) ? from + size_t(n) : s.size();
    }
}

// The characters in s.
template <class C> qint64 charactersIn(View<C> s)
{
    if constexpr (InUtf8<C>) {
        qint64 n = 0;
        for (C c : s)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    } else {
        return qint64(s.size());
    }
}

// n characters of s from position p (counted from 1). Empty when s is empty,
// p is past the end or n is negative; a p below 1 counts as 1 without
// shortening n; a count past the end stops at the end.
template <class C> View<C> substring(View<C> s, qint64 p, qint64 n)
{
    if constexpr (InUtf8<C>) {
        if (s.empty() || n < 0)
            return {};
        const size_t begin = advance(s, 0, p < 1 ? 0 : p - 1);
        if (begin >= s.size())
            return {};
        return s.substr(begin, advance(s, begin, n) - begin);
    }
    const qint64 len = qint64(s.size());
    if (len == 0 || p > len || n < 0)
        return {};
    if (p < 1)
        p = 1;
    const qint64 count = n < len - p + 1 ? n : len - p + 1;
    return s.substr(size_t(p - 1), size_t(count));
}

// Without leading and trailing characters of code 32 or less.
template <class C> View<C> trimmed(View<C> s)
{
    size_t b = 0, e = s.size();
    while (b < e && char32_t(s[b]) <= Space)
        ++b;
    while (e > b && char32_t(s[e - 1]) <= Space)
        --e;
    return s.substr(b, e - b);
}

// Spaces of the trimmed line plus one.
template <class C> qint64 countWordsIn(View<C> question)
{
    qint64 spaces = 0;
    for (C c : trimmed(question))
        spaces += char32_t(c) == Space;
    return spaces + 1;
}

// Position in the trimmed line of its k-th space; 1 for k = 0 on a non-empty
// line; 0 when there is no such position.
template <class C> qint64 nthSpaceIn(View<C> question, qint64 k)
{
    const View<C> t = trimmed(question);
    qint64 spaces = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        spaces += char32_t(t[i]) == Space;
        if (spaces == k)
            return qint64(i) + 1;
        if (spaces > k)
            break;
    }
    return 0;
}

// Bytes of a single-byte text eight at a time: a mask with the high bit of each byte that is
// a space, and the offset in bytes of a mask bit.
namespace bytes {
inline quint64 spacesIn(const unsigned char *p)
{
    const quint64 x = qFromLittleEndian<quint64>(p) ^ 0x2020202020202020ULL;
    return ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x) & 0x8080808080808080ULL;
}
inline size_t offsetOf(quint64 bit)
{
    return size_t(qCountTrailingZeroBits(bit) >> 3);
}
} // namespace bytes

// Position in t (from 0) of its k-th space (k > 0), or npos.
template <class C> size_t nthSpace(View<C> t, qint64 k)
{
    size_t i = 0;
    qint64 spaces = 0;
    if constexpr (sizeof(C) == 1) {
        const auto *p = reinterpret_cast<const unsigned char *>(t.data());
        for (; i + 8 <= t.size(); i += 8) {
            quint64 mask = bytes::spacesIn(p + i);
            const qint64 here = qint64(((mask >> 7) * 0x0101010101010101ULL) >> 56);
            if (spaces + here < k) {
                spaces += here;
                continue;
            }
            for (; spaces + 1 < k; ++spaces)
                mask &= mask - 1;
            return i + bytes::offsetOf(mask);
        }
    }
    for (; i < t.size(); ++i) {
        if (char32_t(t[i]) == Space && ++spaces == k)
            return i;
    }
    return View<C>::npos;
}

// Copies the character at s[i] to out; returns the new end.
template <class C, class Out> Out copyCharacter(View<C> s, size_t i, Out out)
{
    for (size_t n = unitsAt(s, i); n > 0; --n)
        *out++ = s[i++];
    return out;
}

// appendInitials for a line of single-byte units that starts with a word, from its start: one
// walk over its spaces gives the initials and finds the cut.
template <class C, class Out> void appendInitialsFromStart(View<C> q, qint64 letterLimit, Out &key)
{
    // Spaces past the trimmed line do not count towards the limit.
    size_t counted = q.size();
    while (counted > 0 && char32_t(q[counted - 1]) <= Space)
        --counted;
    // The initials are no longer than the line: each is a different part of it.
    const size_t begin = key.size();
    key.resize(begin + q.size());
    auto *out = copyCharacter(q, 0, key.data() + begin);
    qint64 spaces = 0;
    // The character after the space at i, unless that space is the cut; false at the cut.
    const auto afterSpace = [&](size_t i) {
        if (i < counted && ++spaces == letterLimit)
            return false;
        if (i + 1 < q.size())
            out = copyCharacter(q, i + 1, out);
        return true;
    };
    const auto *p = reinterpret_cast<const unsigned char *>(q.data());
    bool cut = false;
    size_t i = 0;
    for (; !cut && i + 8 <= q.size(); i += 8) {
        for (quint64 mask = bytes::spacesIn(p + i); !cut && mask != 0; mask &= mask - 1)
            cut = !afterSpace(i + bytes::offsetOf(mask));
    }
    for (; !cut && i < q.size(); ++i) {
        if (char32_t(q[i]) == Space)
            cut = !afterSpace(i);
    }
    key.resize(size_t(out - key.data()));
}

// The key of a question line before upper-casing: letterLimit initials, the
// start position applied to the line and again to the cut.
template <class C, class Out>
void appendInitials(View<C> q, qint64 letterLimit, qint64 start, Out &key)
{
    if constexpr (sizeof(C) == 1) {
        if (letterLimit > 0 && start <= 1 && !q.empty() && char32_t(q[0]) > Space) {
            appendInitialsFromStart(q, letterLimit, key);
            return;
        }
    }
    // The line is cut after the letterLimit-th space of the trimmed line when it has that many;
    // a limit of 0 keeps one character of a non-empty line, a negative one nothing.
    View<C> c = q;
    if (letterLimit <= 0) {
        c = substring(q, start, letterLimit == 0 && !trimmed(q).empty() ? 1 : 0);
    } else {
        const View<C> t = trimmed(q);
        // From the line's start with nothing trimmed there, the cut is t up to and with its
        // space (one unit): no need to count characters.
        if (const size_t at = nthSpace(t, letterLimit); at != View<C>::npos)
            c = start <= 1 && t.data() == q.data()
                    ? q.substr(0, at + 1)
                    : substring(q, start, charactersIn(t.substr(0, at)) + 1);
    }
    const View<C> first = substring(c, start, 1);
    // At most one character more than the cut: written through a pointer, then trimmed.
    const size_t begin = key.size();
    key.resize(begin + first.size() + c.size());
    auto *out = key.data() + begin;
    for (C x : first)
        *out++ = x;
    // The character after each space but the last one.
    size_t i = 0;
    if constexpr (sizeof(C) == 1) {
        const auto *p = reinterpret_cast<const unsigned char *>(c.data());
        for (; i + 8 < c.size(); i += 8) {
            for (quint64 mask = bytes::spacesIn(p + i); mask != 0; mask &= mask - 1)
                out = copyCharacter(c, i + bytes::offsetOf(mask) + 1, out);
        }
    }
    for (; i + 1 < c.size(); ++i) {
        if (char32_t(c[i]) == Space)
            out = copyCharacter(c, i + 1, out);
    }
    key.resize(size_t(out - key.data()));
}

// The first words of a line of single-byte units that starts with a word, up to `most` of them,
// when one space stands between each two and none ends the line: their length and number. A
// length of 0 when that is not so.
struct WordRun
{
    size_t length = 0;
    qint64 words = 0;
};
template <class C> WordRun singleSpacedWords(View<C> s, qint64 most)
{
    static_assert(sizeof(C) == 1);
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    qint64 spaces = 0;
    quint64 spaceBefore = 0; // the high bit set when the byte before this word is a space
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        quint64 mask = bytes::spacesIn(p + i);
        if ((((mask << 8) | spaceBefore) & mask) != 0)
            return {}; // two spaces in a row
        const qint64 here = qint64(((mask >> 7) * 0x0101010101010101ULL) >> 56);
        if (spaces + here >= most) {
            for (; spaces + 1 < most; ++spaces)
                mask &= mask - 1;
            return {i + bytes::offsetOf(mask), most};
        }
        spaces += here;
        spaceBefore = mask >> 56;
    }
    bool lastSpace = spaceBefore != 0;
    for (; i < s.size(); ++i) {
        const bool space = s[i] == C(Space);
        if (space && lastSpace)
            return {};
        if (space && ++spaces == most)
            return {i, most};
        lastSpace = space;
    }
    if (lastSpace)
        return {}; // spaces at the end
    return {s.size(), spaces + 1};
}

// Appends the words of a line from its start position on, and a space after
// each, until the limit: runs of spaces give no empty words, tabs and
// punctuation belong to words. After word k the line is finished when
// limit() - 1 < k, so a line gives at most limit + 1 words and one word for a
// limit of 0 or less. limit() is asked once the line has a word, and may throw.
// Returns whether the limit ended the line.
template <class C, class Out, class Limit>
bool appendWords(View<C> line, qint64 startChar, const Limit &limit, Out &answer)
{
    // As many characters as units: the rest of the line.
    const View<C> s = substring(line, startChar, qint64(line.size()));
    const C *p = s.data();
    const C *const end = p + s.size();
    while (p < end && char32_t(*p) == Space)
        ++p;
    if (p == end)
        return false;
    // The limit is asked once there is a word; it is the same after every word.
    const qint64 most = std::max<qint64>(qint64(limit()) + 1, 1); // one word at least
    // The words and a space after each take at most the rest of the line and a space.
    const size_t at = answer.size();
    answer.resize(at + size_t(end - p) + 1);
    auto *out = answer.data() + at;
    if constexpr (sizeof(C) == 1) {
        // Words with one space between them, the most of the lines: copied whole.
        const View<C> rest(p, size_t(end - p));
        if (const auto run = singleSpacedWords(rest, most); run.length > 0) {
            std::memcpy(out, p, run.length);
            out += run.length;
            *out++ = C(Space);
            answer.resize(size_t(out - answer.data()));
            return run.words == most;
        }
    }
    // One unit at a time: a word's units are copied as they come, and the space after it
    // when it ends.
    qint64 k = 0;
    bool ended = false, inWord = false;
    for (; p < end; ++p) {
        const C c = *p;
        if (char32_t(c) != Space) {
            *out++ = c;
            inWord = true;
            continue;
        }
        if (!inWord)
            continue;
        *out++ = C(Space);
        inWord = false;
        if (++k >= most) {
            ended = true;
            break;
        }
    }
    if (inWord) {
        *out++ = C(Space);
        ended = ++k >= most;
    }
    answer.resize(size_t(out - answer.data()));
    return ended;
}

} // namespace brevaro::rules

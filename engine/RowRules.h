#pragma once

// The per-test rules of a row, shared by the run and the check: a test's lines
// to its key and answer. Internal to the engine.

#include "common/IntegerText.h"
#include "engine/ConversionError.h"
#include "engine/ConversionSettings.h"
#include "engine/RowList.h"
#include "engine/Rules.h"
#include "engine/TestReader.h"
#include "text/TextEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro::rowrules {

// A test's lines as the rules see them. Two kinds: the run's lines, raw
// internal bytes of the file, and the per-test API's decoded strings.
// Each gives its lines as character views, says which lines carry the sign,
// upper-cases its characters and writes them out.

// Finds the sign in a line's internal bytes. A byte the encoding cannot read
// decodes to U+FFFD, so a sign holding U+FFFD is looked for in decoded lines.
class SignMatcher
{
public:
    SignMatcher(const QString &sign, const TextEncoding &encoding)
        : m_encoding(encoding), m_bytes(encoding.encodeText(sign)), m_chars(toChars(sign)),
          m_decode(sign.contains(QChar(QChar::ReplacementCharacter)))
    {
    }
    bool operator()(QByteArrayView line) const
    {
        if (m_chars.empty() || !m_bytes)
            return false;
        if (!m_decode && m_bytes->size() == 1)
            return holdsByte(line, m_bytes->at(0));
        if (!m_decode)
            return line.indexOf(*m_bytes) >= 0;
        m_scratch.clear();
        m_encoding.decodeAppend(line, m_scratch);
        return m_scratch.find(m_chars) != Chars::npos;
    }

private:
    // A sign of one byte, the usual "+", looked for in place: lines are short, and most hold
    // none.
    static bool holdsByte(QByteArrayView line, char byte)
    {
        const char *const p = line.data();
        const qsizetype n = line.size();
#ifdef __SSE2__
        if (n >= 16) {
            // Sixteen bytes at a time, the last sixteen over again: no byte-by-byte tail.
            const __m128i wanted = _mm_set1_epi8(byte);
            const auto has = [&](qsizetype at) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
                return _mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)) != 0;
            };
            for (qsizetype i = 0; i + 16 <= n; i += 16) {
                if (has(i))
                    return true;
            }
            return n % 16 != 0 && has(n - 16);
        }
#endif
        if (n >= 8) {
            // Eight at a time, the same way: a zero byte of x is a byte that matched.
            const auto has = [&](qsizetype at) {
                quint64 x;
                std::memcpy(&x, p + at, 8);
                x ^= 0x0101010101010101ULL * quint8(byte);
                return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
            };
            for (qsizetype i = 0; i + 8 <= n; i += 8) {
                if (has(i))
                    return true;
            }
            return n % 8 != 0 && has(n - 8);
        }
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] == byte)
                return true;
        }
        return false;
    }

    const TextEncoding &m_encoding;
    std::optional<QByteArray> m_bytes;
    Chars m_chars;
    bool m_decode;
    mutable Chars m_scratch;
};

// Single-byte file: the bytes are the characters, nothing is decoded.
struct ByteBlock
{
    using Unit = unsigned char;
    const std::vector<QByteArrayView> &lines;
    const TextEncoding &encoding;
    const SignMatcher &sign;

    qsizetype size() const { return qsizetype(lines.size()); }
    rules::View<Unit> line(qsizetype i, std::basic_string<Unit> &) const
    {
        const QByteArrayView l = lines[size_t(i)];
        return {reinterpret_cast<const Unit *>(l.data()), size_t(l.size())};
    }
    bool marked(qsizetype i) const { return sign(lines[size_t(i)]); }
    void upperAll(std::basic_string<Unit> &s) const { encoding.upperCaseBytes(s.data(), s.size()); }
    void write(const std::basic_string<Unit> &s, QByteArray &out) const
    {
        out.append(reinterpret_cast<const char *>(s.data()), qsizetype(s.size()));
    }
    // The characters as internal bytes: the same bytes here.
    QByteArrayView bytes(const std::basic_string<Unit> &s, QByteArray &) const
    {
        return {reinterpret_cast<const char *>(s.data()), qsizetype(s.size())};
    }
};

// UTF-8 internal text: only the lines the rules read are decoded.
struct Utf8Block
{
    using Unit = char32_t;
    const std::vector<QByteArrayView> &lines;
    const TextEncoding &encoding;
    const SignMatcher &sign;

    qsizetype size() const { return qsizetype(lines.size()); }
    rules::View<Unit> line(qsizetype i, Chars &buffer) const
    {
        buffer.clear();
        encoding.decodeAppend(lines[size_t(i)], buffer);
        return buffer;
    }
    bool marked(qsizetype i) const { return sign(lines[size_t(i)]); }
    void upperAll(Chars &s) const
    {
        for (auto &c : s)
            c = encoding.upperCase(c);
    }
    void write(const Chars &s, QByteArray &out) const { encoding.encodeAppend(s, out); }
    QByteArrayView bytes(const Chars &s, QByteArray &scratch) const
    {
        scratch.truncate(0); // keeps its memory, unlike clear()
        encoding.encodeAppend(s, scratch);
        return scratch;
    }
};

// Valid UTF-8 internal text: the rules count its characters in place; only the key's letters are
// decoded, to be upper-cased.
struct Utf8TextBlock
{
    using Unit = char8_t;
    const std::vector<QByteArrayView> &lines;
    const TextEncoding &encoding;
    const SignMatcher &sign;

    qsizetype size() const { return qsizetype(lines.size()); }
    rules::View<Unit> line(qsizetype i, std::u8string &) const
    {
        const QByteArrayView l = lines[size_t(i)];
        return {reinterpret_cast<const Unit *>(l.data()), size_t(l.size())};
    }
    bool marked(qsizetype i) const { return sign(lines[size_t(i)]); }
    void upperAll(std::u8string &s) const
    {
        // In place while each capital takes as many bytes as its letter, as in Russian.
        for (size_t i = 0; i < s.size();) {
            const auto lead = static_cast<unsigned char>(s[i]);
            if (lead < 0x80) {
                if (lead >= 'a' && lead <= 'z')
                    s[i] = char8_t(lead - 32);
                ++i;
                continue;
            }
            // Cyrillic U+0400-045F by its bytes: the capitals stay, а-п, р-я and ѐ-џ (ё, і, ї,
            // є, ў among them) become А-Я and Ѐ-Џ.
            if ((lead == 0xD0 || lead == 0xD1) && i + 1 < s.size()) {
                const auto second = static_cast<unsigned char>(s[i + 1]);
                if (lead == 0xD0) {
                    if (second >= 0xB0)
                        s[i + 1] = char8_t(second - 0x20);
                    i += 2;
                    continue;
                }
                if (second <= 0x9F) {
                    s[i] = char8_t(0xD0);
                    s[i + 1] = char8_t(second <= 0x8F ? second + 0x20 : second - 0x10);
                    i += 2;
                    continue;
                }
            }
            const size_t n = rules::unitsAt(rules::View<Unit>(s), i);
            char32_t c = n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
            for (size_t k = 1; k < n; ++k)
                c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            char8_t bytes[4];
            const size_t m = size_t(utf8::encodeChar(encoding.upperCase(c), bytes) - bytes);
            s.replace(i, n, bytes, m);
            i += m;
        }
    }
    void write(const std::u8string &s, QByteArray &out) const
    {
        out.append(reinterpret_cast<const char *>(s.data()), qsizetype(s.size()));
    }
    QByteArrayView bytes(const std::u8string &s, QByteArray &) const
    {
        return {reinterpret_cast<const char *>(s.data()), qsizetype(s.size())};
    }
};

// Decoded strings of the per-test API.
struct StringBlock
{
    using Unit = char32_t;
    const TestBlock &lines;
    const TextEncoding &encoding;
    const QString &sign;

    qsizetype size() const { return lines.size(); }
    rules::View<Unit> line(qsizetype i, Chars &buffer) const
    {
        buffer = toChars(lines.at(i));
        return buffer;
    }
    bool marked(qsizetype i) const
    {
        return !sign.isEmpty() && lines.at(i).contains(sign, Qt::CaseSensitive);
    }
    void upperAll(Chars &s) const
    {
        for (auto &c : s)
            c = encoding.upperCase(c);
    }
};

// Line i of the block, when there is one (i may be any 64-bit value).
inline bool hasLine(qsizetype size, qint64 i)
{
    return i >= 0 && i < size;
}

template <class Block>
void buildKey(const Block &block, const ConversionSettings &s, const std::optional<int> &letters,
              std::basic_string<typename Block::Unit> &buffer,
              std::basic_string<typename Block::Unit> &key)
{
    const qint64 questionLine = qint64(s.Number) - 1;
    if (!hasLine(block.size(), questionLine))
        throw ConversionError(StopReason::NoQuestionLine);
    const auto question = block.line(qsizetype(questionLine), buffer);
    if (!letters)
        throw ConversionError(StopReason::LetterLimitNotInteger);
    const qint64 start = s.Format == ConversionSettings::AnswerFirst ? qint64(s.KV) - 1 : 0;
    rules::appendInitials(question, qint64(*letters), start, key);
    block.upperAll(key);
}

// The lines of a test that carry the sign.
struct MarkedLines
{
    qsizetype count = 0;
    qsizetype first = -1; // index of the first, -1 when none does
};

template <class Block>
void collectAnswerInto(const Block &block, const ConversionSettings &s,
                       const std::optional<int> &words,
                       std::basic_string<typename Block::Unit> &buffer,
                       std::basic_string<typename Block::Unit> &answer,
                       MarkedLines *markedLines = nullptr)
{
    using Unit = typename Block::Unit;
    const auto limit = [&words] {
        if (!words)
            throw ConversionError(StopReason::WordLimitNotInteger);
        return *words;
    };
    if (s.Format == ConversionSettings::AnswerFirst) {
        const qint64 answerLine = qint64(s.Number);
        if (!hasLine(block.size(), answerLine))
            throw ConversionError(StopReason::NoAnswerLine);
        rules::appendWords(block.line(qsizetype(answerLine), buffer), qint64(s.SY), limit, answer);
        return;
    }
    for (qsizetype i = 0; i < block.size(); ++i) {
        if (!block.marked(i))
            continue;
        if (markedLines && markedLines->count++ == 0)
            markedLines->first = i;
        if (rules::appendWords(block.line(i, buffer), qint64(s.SY), limit, answer)) {
            answer.pop_back();
            answer.push_back(Unit(';'));
            answer.push_back(Unit(' '));
        }
    }
}

// One test's lines to its row bytes under fixed settings, with the buffers kept between tests.
template <class Block> class TestConverter
{
public:
    using Unit = typename Block::Unit;

    TestConverter(const TextEncoding &encoding, const ConversionSettings &settings)
        : m_encoding(encoding), m_settings(settings), m_letters(readIntegerText(settings.KB)),
          m_words(readIntegerText(settings.KS)), m_sign(settings.Znak, encoding)
    {
    }

    // Throws ConversionError where the run would stop. markedLines, when given, receives the
    // lines that carry the sign (marked template only).
    void convert(const std::vector<QByteArrayView> &lines, QByteArray &keyBytes,
                 QByteArray &answerBytes, MarkedLines *markedLines = nullptr)
    {
        const Block block{lines, m_encoding, m_sign};
        m_key.clear();
        m_answer.clear();
        buildKey(block, m_settings, m_letters, m_buffer, m_key);
        collectAnswerInto(block, m_settings, m_words, m_buffer, m_answer, markedLines);
        keyBytes.truncate(0);
        answerBytes.truncate(0);
        block.write(m_key, keyBytes);
        block.write(m_answer, answerBytes);
    }

    // The same, appended to rows as a row.
    void appendTo(const std::vector<QByteArrayView> &lines, RowList &rows)
    {
        const Block block{lines, m_encoding, m_sign};
        m_key.clear();
        m_answer.clear();
        buildKey(block, m_settings, m_letters, m_buffer, m_key);
        collectAnswerInto(block, m_settings, m_words, m_buffer, m_answer);
        rows.appendRow(block.bytes(m_key, m_keyBytes), block.bytes(m_answer, m_answerBytes));
    }

    // The key alone, as the row has it; throws as the run would for the key.
    void keyInto(const std::vector<QByteArrayView> &lines, QByteArray &keyBytes)
    {
        keyUnder(lines, m_letters, keyBytes);
    }

    // The key alone under another letter limit.
    void keyWithLetters(const std::vector<QByteArrayView> &lines, int letters, QByteArray &keyBytes)
    {
        keyUnder(lines, std::optional<int>(letters), keyBytes);
    }

private:
    void keyUnder(const std::vector<QByteArrayView> &lines, const std::optional<int> &letters,
                  QByteArray &keyBytes)
    {
        const Block block{lines, m_encoding, m_sign};
        m_key.clear();
        buildKey(block, m_settings, letters, m_buffer, m_key);
        keyBytes.truncate(0);
        block.write(m_key, keyBytes);
    }

    const TextEncoding &m_encoding;
    const ConversionSettings &m_settings;
    std::optional<int> m_letters, m_words;
    SignMatcher m_sign;
    std::basic_string<Unit> m_buffer, m_key, m_answer;
    QByteArray m_keyBytes, m_answerBytes;
};

// Calls f with a TestConverter of the block kind that suits the encoding.
// validUtf8: the text is valid UTF-8 (see holdsValidUtf8), so the rules may work on it in place.
template <class F>
auto withConverter(const TextEncoding &encoding, const ConversionSettings &s, F &&f,
                   bool validUtf8 = false)
{
    if (encoding.singleByte()) {
        TestConverter<ByteBlock> converter(encoding, s);
        return f(converter);
    }
    if (validUtf8) {
        TestConverter<Utf8TextBlock> converter(encoding, s);
        return f(converter);
    }
    TestConverter<Utf8Block> converter(encoding, s);
    return f(converter);
}

// Whether a text's internal bytes are valid UTF-8: text read as UTF-8 when nothing in it was
// replaced, and text converted to UTF-8 always.
inline bool holdsValidUtf8(const TestText &text)
{
    return !text.encoding().singleByte() &&
           (text.encoding().kind() != TextEncoding::Kind::Utf8 || text.replacedCount() == 0);
}

} // namespace brevaro::rowrules

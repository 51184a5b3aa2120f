#include "check/TestCheck.h"

#include "common/Parallel.h"
#include "engine/Conversion.h"
#include "engine/RowRules.h"
#include "engine/Rules.h"
#include "text/TestCursor.h"
#include "text/Utf8.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevaro {

namespace {

using rowrules::TestConverter;

// What a character is to the search for Latin letters in Russian words.
enum CharClass : unsigned char
{
    Separator, // ends a word
    Neutral,   // inside a word, neither Latin nor Cyrillic (digits, other letters)
    Latin,
    Cyrillic,
    Unreadable // U+FFFD: a byte the encoding could not read; inside a word
};

CharClass classOf(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return Latin;
    if (c >= 0x400 && c <= 0x4FF)
        return Cyrillic;
    if (c == QChar::ReplacementCharacter)
        return Unreadable;
    if (c < 0x10000 && QChar(char16_t(c)).isLetterOrNumber())
        return Neutral;
    return Separator;
}

// Classes of internal bytes, for a first look at a line. A single-byte text's bytes are its
// characters. In UTF-8 a character's class is taken as its lead byte's: ASCII as itself, D0 to
// D3 start Cyrillic, other leads (spaces and signs among them) stay inside a word; continuation
// bytes change nothing. So a word found mixed here may be two words; a line with one is looked
// at again character by character (mixedWords), and the verdict is the same in every encoding.
class ByteClasses
{
public:
    explicit ByteClasses(const TextEncoding &encoding) : m_utf8(!encoding.singleByte())
    {
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            if (!m_utf8)
                m_table[size_t(b)] = classOf(encoding.charOfByte(byte));
            else if (b < 0x80)
                m_table[size_t(b)] = classOf(char32_t(b));
            else if (b < 0xC0)
                m_table[size_t(b)] = Neutral; // continuation
            else if (b >= 0xD0 && b <= 0xD3)
                m_table[size_t(b)] = Cyrillic;
            else
                m_table[size_t(b)] = Neutral;
            if (b < 0x80 ? m_table[size_t(b)] != classOf(char32_t(b)) : m_table[size_t(b)] == Latin)
                m_asciiCompatible = false;
        }
    }
    CharClass operator[](char c) const { return m_table[static_cast<unsigned char>(c)]; }
    bool utf8() const { return m_utf8; }
    // Bytes below 0x80 are the ASCII characters, so Latin letters are ASCII letters only and
    // Cyrillic ones lie above.
    bool asciiCompatible() const { return m_asciiCompatible; }

private:
    std::array<CharClass, 256> m_table{};
    bool m_utf8;
    bool m_asciiCompatible = true;
};

// A line's words that may mix Latin and Cyrillic letters, and whether it holds an unreadable
// byte.
struct LineScan
{
    qsizetype mixedWords = 0;
    bool unreadable = false;
};

// Letters drawn alike in both scripts.
bool looksAlike(char32_t c)
{
    static const QString both = QStringLiteral("aceopxyABCEHKMOPTXасеорхуАВСЕНКМОРТХ");
    return c < 0x10000 && both.contains(QChar(char16_t(c)));
}

// A word that mixes Latin and Cyrillic letters. The odd ones are its Latin letters, unless they
// are not lookalikes but all its Cyrillic ones are ("Windоws" with a Cyrillic "о").
struct MixedWord
{
    QString word;
    bool oddLatin = true;
    std::vector<std::pair<char32_t, qsizetype>> odd; // the letter and its place, from 1
};

// The words of a line, decoded, that mix the scripts.
std::vector<MixedWord> mixedWords(const QString &line)
{
    std::vector<MixedWord> found;
    const QList<uint> chars = line.toUcs4();
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= chars.size(); ++i) {
        const CharClass c = i < chars.size() ? classOf(char32_t(chars[i])) : Separator;
        if (c != Separator)
            continue;
        bool latin = false, cyrillic = false, latinAlike = true, cyrillicAlike = true;
        for (qsizetype j = begin; j < i; ++j) {
            const char32_t ch = char32_t(chars[j]);
            const CharClass k = classOf(ch);
            latin |= k == Latin;
            cyrillic |= k == Cyrillic;
            if (k == Latin)
                latinAlike &= looksAlike(ch);
            else if (k == Cyrillic)
                cyrillicAlike &= looksAlike(ch);
        }
        if (latin && cyrillic) {
            MixedWord w;
            w.oddLatin = latinAlike || !cyrillicAlike;
            for (qsizetype j = begin; j < i; ++j) {
                if (classOf(char32_t(chars[j])) == (w.oddLatin ? Latin : Cyrillic))
                    w.odd.emplace_back(char32_t(chars[j]), j - begin + 1);
            }
            w.word =
                QString::fromStdU32String(std::u32string(chars.begin() + begin, chars.begin() + i));
            found.push_back(std::move(w));
        }
        begin = i + 1;
    }
    return found;
}

QString quoted(const QString &text)
{
    return QStringLiteral("«%1»").arg(text);
}

// "латинская «a» в слове «написaл», 6-я буква", or the like for several letters.
QString mixedWordText(const MixedWord &w)
{
    const auto letter = [](char32_t c) { return quoted(QString::fromUcs4(&c, 1)); };
    const QString script = w.oddLatin ? QStringLiteral("латинск") : QStringLiteral("русск");
    const QString word =
        QStringLiteral("в %1 слове %2")
            .arg(w.oddLatin ? QStringLiteral("русском") : QStringLiteral("латинском"),
                 quoted(w.word));
    if (w.odd.size() == 1)
        return QStringLiteral("%1ая %2 %3, %4-я буква")
            .arg(script, letter(w.odd.front().first), word)
            .arg(w.odd.front().second);
    QStringList letters;
    for (const auto &[c, place] : w.odd)
        letters.append(QStringLiteral("%1 (%2-я)").arg(letter(c)).arg(place));
    return QStringLiteral("%1ие буквы %2 %3").arg(script, letters.join(QStringLiteral(", ")), word);
}

// Whether bytes of an ASCII-compatible text hold both an ASCII letter and a byte above 0x7F,
// the least a word mixing Latin and Cyrillic letters needs.
bool mayMixScripts(QByteArrayView bytes)
{
    constexpr quint64 ones = ~quint64(0) / 255;
    constexpr quint64 low7 = ones * 0x7F, high = ones * 0x80;
    // Set in each byte of x that lies strictly between m and n (both at most 0x80), exactly.
    const auto between = [](quint64 x, quint64 m, quint64 n) {
        return (ones * (127 + n) - (x & low7)) & ~x & ((x & low7) + ones * (127 - m)) & high;
    };
    quint64 anyHigh = 0, anyLetter = 0;
    const char *p = bytes.data();
    qsizetype left = bytes.size();
#ifdef __SSE2__
    {
        __m128i highSeen = _mm_setzero_si128(), letterSeen = _mm_setzero_si128();
        const __m128i fold = _mm_set1_epi8(0x20), after = _mm_set1_epi8('a' - 1),
                      before = _mm_set1_epi8('z' + 1);
        for (; left >= 16; p += 16, left -= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            highSeen = _mm_or_si128(highSeen, v);
            // Signed: bytes above 0x7F are below 'a'.
            const __m128i x = _mm_or_si128(v, fold);
            letterSeen = _mm_or_si128(
                letterSeen, _mm_and_si128(_mm_cmpgt_epi8(x, after), _mm_cmplt_epi8(x, before)));
        }
        anyHigh = _mm_movemask_epi8(highSeen) != 0 ? high : 0;
        anyLetter = quint64(_mm_movemask_epi8(letterSeen));
    }
#endif
    const auto take = [&](quint64 w) {
        anyHigh |= w;
        // Setting 0x20 folds the case of letters, and no other byte lands among them.
        anyLetter |= between(w | ones * 0x20, 'a' - 1, 'z' + 1);
    };
    for (; left >= 8; p += 8, left -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        take(w);
    }
    if (left > 0) {
        quint64 w = 0; // zero bytes are neither
        std::memcpy(&w, p, size_t(left));
        take(w);
    }
    return (anyHigh & high) != 0 && anyLetter != 0;
}

LineScan scanLine(QByteArrayView line, const ByteClasses &classes)
{
    LineScan scan;
    // Most lines hold no Latin letter or no Cyrillic one, and nothing unreadable: one pass over
    // the classes without a branch tells.
    unsigned seen = 0;
    for (char c : line)
        seen |= 1u << classes[c];
    const unsigned mixed = (1u << Latin) | (1u << Cyrillic);
    if ((seen & mixed) != mixed && (seen & (1u << Unreadable)) == 0)
        return scan;
    const qsizetype n = line.size();
    bool latin = false, cyrillic = false;
    for (qsizetype i = 0; i <= n; ++i) {
        const CharClass c = i < n ? classes[line[i]] : Separator;
        if (c == Separator) {
            if (latin && cyrillic)
                ++scan.mixedWords;
            latin = cyrillic = false;
            continue;
        }
        latin |= c == Latin;
        cyrillic |= c == Cyrillic;
        scan.unreadable |= c == Unreadable;
    }
    return scan;
}

// A UTF-8 line holding a byte that starts no valid sequence, or what such a byte of a UTF-16
// file became.
bool unreadableUtf8(QByteArrayView line)
{
    return utf8::scan(line).errors > 0 || line.indexOf(QByteArrayView("\xEF\xBF\xBD")) >= 0;
}

// What a line that looks empty but does not end a test holds, or nothing for another line.
enum class Blank
{
    No,
    Spaces,  // spaces and tabs
    NoBreak, // no-break or other wide spaces among them
    FormFeed // a form feed or vertical tab among them
};

Blank blankKind(QByteArrayView line, const TextEncoding &encoding)
{
    Blank kind = Blank::Spaces;
    bool wide = false;
    for (char c : line) {
        if (c == '\f' || c == '\v')
            kind = Blank::FormFeed;
        else if (static_cast<unsigned char>(c) >= 0x80)
            wide = true;
        else if (c != ' ' && c != '\t')
            return Blank::No;
    }
    if (!wide)
        return kind;
    // Seldom: a line of nothing but spaces and bytes above ASCII.
    const QString text = encoding.decodeToString(line);
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return Blank::No;
    return kind == Blank::FormFeed ? kind : Blank::NoBreak;
}

QString blankText(Blank kind)
{
    switch (kind) {
    case Blank::NoBreak:
        return QStringLiteral("строка из неразрывных пробелов");
    case Blank::FormFeed:
        return QStringLiteral("строка со знаком перевода страницы");
    default:
        return QStringLiteral("строка из одних пробелов или табуляций");
    }
}

// The hashes in order. They are spread evenly, so they are dealt into buckets by their top bits
// first, about four to a bucket: each bucket is then sorted at once.
std::vector<size_t> sortedHashes(const std::vector<size_t> &hashes)
{
    if (hashes.size() < 64) {
        std::vector<size_t> sorted = hashes;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::vector<size_t> sorted(hashes.size());
    int bits = 4;
    while (bits < 16 && (size_t(1) << (bits + 2)) < hashes.size())
        ++bits;
    const int shift = int(8 * sizeof(size_t)) - bits;
    const size_t buckets = size_t(1) << bits;
    std::vector<size_t> next(buckets + 1);
    for (size_t h : hashes)
        ++next[(h >> shift) + 1];
    for (size_t b = 1; b <= buckets; ++b)
        next[b] += next[b - 1];
    const std::vector<size_t> starts = next;
    for (size_t h : hashes)
        sorted[next[h >> shift]++] = h;
    for (size_t b = 0; b < buckets; ++b)
        std::sort(sorted.begin() + qsizetype(starts[b]), sorted.begin() + qsizetype(starts[b + 1]));
    return sorted;
}

class Checker
{
public:
    Checker(const TestText &text, const ConversionSettings &settings, const CheckOptions &options)
        : m_text(text), m_encoding(text.encoding()), m_settings(settings), m_options(options),
          m_classes(text.encoding())
    {
    }

    // Only a hash of each test's key is kept. A test's row is made again when another key has
    // the same hash, which is seldom: keeping every row would cost more than the rest of the check.
    static constexpr size_t noKey = 0; // the test stopped the run, or its key is empty
    size_t keyHash(QByteArrayView key) const
    {
        const size_t hash = m_options.keyHash ? m_options.keyHash(key) : qHash(key);
        return hash == noKey ? noKey + 1 : hash; // rows are compared anyway
    }

    // Where every 64th test starts, to find any test again with a short walk.
    static constexpr qint64 markEvery = 64;
    struct Mark
    {
        qint64 test;
        qsizetype offset;   // in the whole text, where a cursor finds the test as its next one
        qint64 linesBefore; // lines of the whole text before offset
    };

    // A test found again.
    struct Keyed
    {
        qint64 test;
        qint64 firstLine;
        qsizetype offset; // where a cursor finds it as its next test
    };

    // What a walk over a part of the text found, its tests numbered from 1 and its lines counted
    // from 1 within the part.
    struct Walked
    {
        std::vector<size_t> hashes; // by test
        std::vector<size_t> sorted; // the same, sorted
        std::vector<Mark> marks;    // of tests 1, 1 + markEvery, ...
        std::vector<TestProblem> problems;
        qint64 count = 0;
        qint64 lines = 0;
        bool cancelled = false;
        bool unreadableListed = false;
        qsizetype limitProblem = -1; // the one problem of a limit that is not a number
    };

    // Walks the tests of part, which starts at base in the whole text.
    // room: the text the part's findings are kept for (the first part takes the second's).
    template <class Block>
    void walkPart(TestConverter<Block> &converter, QByteArrayView part, qsizetype base,
                  qsizetype room, const std::function<void(qint64)> &progress, Walked &w)
    {
        const bool lookForUnreadable = m_text.replacedCount() > 0;
        const bool quickScan = !lookForUnreadable && m_classes.asciiCompatible();
        const bool marked = m_settings.Format == ConversionSettings::AnswerMarked;
        // A test takes about 180 bytes.
        w.hashes.reserve(size_t(room / 160));
        w.marks.reserve(size_t(room / 160 / markEvery));
        const auto warn = [&w](qint64 test, qint64 line, const QString &text) {
            w.problems.push_back({TestProblem::Kind::Warning, test, line, text});
        };
        const auto add = [&w](TestProblem::Kind kind, qint64 test, qint64 line,
                              const QString &text) {
            w.problems.push_back({kind, test, line, text});
        };
        TestCursor tests(part);
        std::vector<QByteArrayView> lines;
        std::vector<char> blank;
        QByteArray key, answer;
        qint64 t = 0;
        for (;;) {
            const qsizetype offset = tests.position();
            const qint64 linesBefore = tests.linesRead();
            if (!tests.next(lines))
                break;
            ++t;
            if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)) {
                w.cancelled = true;
                break;
            }
            if (progress && (t & 0x3FF) == 0)
                progress(t);
            if ((t - 1) % markEvery == 0)
                w.marks.push_back({t, base + offset, linesBefore});
            w.hashes.push_back(noKey);
            const qint64 first = tests.firstLine();

            // Lines that look empty but are not: between two runs of lines they join two tests
            // into one, at a test's start they become its first line.
            blank.assign(lines.size(), 0);
            qsizetype lastFilled = -1;
            for (size_t i = 0; i < lines.size(); ++i) {
                blank[i] = char(blankKind(lines[i], m_encoding));
                if (!blank[i])
                    lastFilled = qsizetype(i);
            }
            if (blank[0] && lastFilled > 0)
                warn(t, first,
                     QStringLiteral("%1 начинает тест: она считается его первой строкой, и "
                                    "вопрос и ответ сдвигаются")
                         .arg(blankText(Blank(blank[0]))));
            for (qsizetype i = 1; i < lastFilled; ++i) {
                if (blank[size_t(i)] && !blank[size_t(i - 1)])
                    warn(t, first + i,
                         QStringLiteral("%1 не разделяет тесты: строки до и после неё — один "
                                        "тест, строка теряется")
                             .arg(blankText(Blank(blank[size_t(i)]))));
            }

            // Most tests need no look at their lines one by one: the test's bytes tell at once.
            const bool eachLine =
                !quickScan || mayMixScripts(part.sliced(offset, tests.position() - offset));
            for (size_t i = 0; eachLine && i < lines.size(); ++i) {
                const LineScan scan = scanLine(lines[i], m_classes);
                const std::vector<MixedWord> mixed =
                    scan.mixedWords > 0 ? mixedWords(m_encoding.decodeToString(lines[i]))
                                        : std::vector<MixedWord>();
                if (!mixed.empty()) {
                    QString text = mixedWordText(mixed.front());
                    if (mixed.size() > 1)
                        text += QStringLiteral(" (в строке таких слов: %1)").arg(mixed.size());
                    warn(t, first + qint64(i), text);
                }
                if (lookForUnreadable && (scan.unreadable || unreadableUtf8(lines[i]))) {
                    w.unreadableListed = true;
                    warn(t, first + qint64(i),
                         QStringLiteral("символы, которые не удалось прочитать в кодировке %1")
                             .arg(m_encoding.name()));
                }
            }

            rowrules::MarkedLines markedLines;
            try {
                converter.convert(lines, key, answer, &markedLines);
            } catch (const ConversionError &e) {
                const bool everyTest = e.reason() == StopReason::LetterLimitNotInteger ||
                                       e.reason() == StopReason::WordLimitNotInteger;
                if (everyTest && w.limitProblem >= 0)
                    continue;
                if (everyTest)
                    w.limitProblem = qsizetype(w.problems.size());
                QString text = stopReasonText(e.reason());
                if (everyTest)
                    text += QStringLiteral(" (так в каждом тесте)");
                add(TestProblem::Kind::Error, t,
                    stopLine(e.reason(), first, qsizetype(lines.size()), m_settings.Number), text);
                continue;
            }
            const qint64 questionLine = first + qint64(m_settings.Number) - 1;
            if (key.isEmpty())
                warn(t, questionLine, QStringLiteral("ключ пустой: строка вопроса ничего не дала"));
            // The answer's line: the marked one, or the line after the question.
            const qint64 answerLine = marked ? first + markedLines.first : questionLine + 1;
            if (marked && markedLines.count == 0) {
                warn(t, first,
                     QStringLiteral("нет строки со знаком %1: ответ пустой")
                         .arg(quoted(m_settings.Znak)));
            } else if (marked && markedLines.count > 1) {
                warn(t, answerLine,
                     QStringLiteral("строк со знаком %1: %2, их ответы соединены в один")
                         .arg(quoted(m_settings.Znak))
                         .arg(markedLines.count));
            } else if (answer.isEmpty()) {
                warn(t, answerLine, QStringLiteral("ответ пустой"));
            }
            if (!key.isEmpty()) // listed already, and all alike
                w.hashes.back() = keyHash(key);
        }
        w.count = t;
        w.lines = tests.linesRead();
        w.sorted = sortedHashes(w.hashes);
    }

    template <class Block> void walk(TestConverter<Block> &converter)
    {
        const QByteArrayView whole = m_text.internal();
        // A large text is walked in two parts at once, cut at an empty line as the run cuts it.
        const qsizetype split = whole.size() >= m_options.twoPartMinimumBytes
                                    ? testBoundaryAfter(whole, whole.size() / 2)
                                    : -1;
        Walked a, b;
        if (split < 0) {
            walkPart(converter, whole, 0, whole.size(), m_options.progress, a);
        } else {
            TestConverter<Block> other(m_encoding, m_settings);
            std::atomic<qint64> doneFirst{0}, doneSecond{0};
            std::function<void(qint64)> first, second;
            if (m_options.progress) {
                first = [&](qint64 t) {
                    doneFirst.store(t, std::memory_order_relaxed);
                    m_options.progress(t + doneSecond.load(std::memory_order_relaxed));
                };
                second = [&](qint64 t) {
                    doneSecond.store(t, std::memory_order_relaxed);
                    m_options.progress(t + doneFirst.load(std::memory_order_relaxed));
                };
            }
            inParallel(
                [&] {
                    walkPart(other, whole.sliced(split), split, whole.size() - split, second, b);
                },
                [&] { walkPart(converter, whole.first(split), 0, whole.size(), first, a); });
            join(a, b);
        }
        m_result.problems = std::move(a.problems);
        m_result.cancelled = a.cancelled;
        m_result.testCount = a.count;
        m_unreadableListed = a.unreadableListed;
        if (!m_result.cancelled)
            findSameKeys(a, b, converter);
    }

    // The second part's findings after the first's: its tests and lines numbered on. Its sorted
    // hashes stay in b.
    static void join(Walked &a, Walked &b)
    {
        const qint64 linesBefore = a.lines;
        a.hashes.insert(a.hashes.end(), b.hashes.begin(), b.hashes.end());
        for (const Mark &m : b.marks)
            a.marks.push_back({a.count + m.test, m.offset, linesBefore + m.linesBefore});
        for (qsizetype i = 0; i < qsizetype(b.problems.size()); ++i) {
            // A limit that is not a number is said once, at the first test that reaches it.
            if (i == b.limitProblem && a.limitProblem >= 0)
                continue;
            TestProblem p = std::move(b.problems[size_t(i)]);
            p.test += a.count;
            p.line += linesBefore;
            a.problems.push_back(std::move(p));
        }
        a.count += b.count;
        a.lines += b.lines;
        a.cancelled |= b.cancelled;
        a.unreadableListed |= b.unreadableListed;
    }

    // Byte-order marks that start a line after the first: the reading leaves them out, which
    // the user should know of (two files joined into one).
    void listInnerMarks()
    {
        const QByteArrayView whole = m_text.internal();
        qint64 line = 1;
        qsizetype counted = 0;
        for (qsizetype at = whole.indexOf("\n\xEF\xBB\xBF"); at >= 0;
             at = whole.indexOf("\n\xEF\xBB\xBF", at + 1)) {
            line += std::count(whole.begin() + counted, whole.begin() + at + 1, '\n');
            counted = at + 1;
            warn(0, line,
                 QStringLiteral("в начале строки знак порядка байтов (BOM) — похоже, здесь "
                                "начинается другой файл; он пропущен"));
        }
    }

    CheckResult finish()
    {
        if (m_encoding.kind() == TextEncoding::Kind::Utf8 || !m_encoding.internalIsFile())
            listInnerMarks();
        if (const std::optional<Utf8Stretch> &stretch = m_text.utf8Stretch())
            warn(0, stretch->firstLine,
                 QStringLiteral("строки %1–%2 записаны в UTF-8, а файл прочитан в кодировке %3: "
                                "в них буквы искажены")
                     .arg(stretch->firstLine)
                     .arg(stretch->lastLine)
                     .arg(m_encoding.name()));
        if (m_text.replacedCount() > 0 && !m_unreadableListed) {
            // Not on any line of a test (between tests): say where the first is.
            warn(0, m_text.firstReplacedLine(),
                 QStringLiteral("символов, которые не удалось прочитать в кодировке %1: %2")
                     .arg(m_encoding.name())
                     .arg(m_text.replacedCount()));
        }
        if (m_text.endMarkLine() > 0)
            warn(0, m_text.endMarkLine(),
                 QStringLiteral("знак конца файла (код 26): всё, что после него, не читается и "
                                "не преобразуется"));
        if (const std::shared_ptr<const PageNotes> &notes = m_text.pageNotes())
            listUnsure(*notes);
        std::stable_sort(m_result.problems.begin(), m_result.problems.end(),
                         [](const TestProblem &a, const TestProblem &b) {
                             return a.line != b.line ? a.line < b.line : a.test < b.test;
                         });
        for (const TestProblem &p : m_result.problems)
            (p.kind == TestProblem::Kind::Error ? m_result.errors : m_result.warnings)++;
        return std::move(m_result);
    }

    void add(TestProblem::Kind kind, qint64 test, qint64 line, const QString &text)
    {
        m_result.problems.push_back({kind, test, line, text});
    }

private:
    // Words recognised with low confidence, each with its test, line and page.
    void listUnsure(const PageNotes &notes)
    {
        const QByteArrayView text = m_text.internal();
        qint64 line = 1, test = 0;
        bool inTest = false;
        qsizetype at = 0;
        for (const PageNotes::Unsure &u : notes.unsure) {
            // Tests are runs of non-empty lines: count them up to the word's line.
            while (line <= u.line && at <= text.size()) {
                qsizetype end = text.indexOf('\n', at);
                if (end < 0)
                    end = text.size();
                const bool empty = text.sliced(at, end - at).trimmed().isEmpty();
                if (!empty && !inTest)
                    ++test;
                inTest = !empty;
                if (line == u.line)
                    break;
                at = end + 1;
                ++line;
            }
            warn(inTest ? test : 0, u.line,
                 QStringLiteral("распознано неуверенно: «%1» (страница %2)")
                     .arg(u.word)
                     .arg(u.page));
        }
    }

    void warn(qint64 test, qint64 line, const QString &text)
    {
        add(TestProblem::Kind::Warning, test, line, text);
    }

    // Tests with the same key: identical tests, and tests the crib cannot tell apart. a holds
    // every test's hash, b (the second part, when there is one) its own sorted.
    template <class Block>
    void findSameKeys(const Walked &a, const Walked &b, TestConverter<Block> &converter)
    {
        // Hashes that more than one test has, in order.
        std::vector<size_t> shared;
        const std::vector<size_t> &x = a.sorted, &y = b.sorted;
        for (size_t i = 0, j = 0; i < x.size() || j < y.size();) {
            const size_t hash = j == y.size() || (i < x.size() && x[i] <= y[j]) ? x[i] : y[j];
            size_t n = 0;
            for (; i < x.size() && x[i] == hash; ++i)
                ++n;
            for (; j < y.size() && y[j] == hash; ++j)
                ++n;
            if (n > 1 && hash != noKey)
                shared.push_back(hash);
        }
        if (shared.empty())
            return;
        // Their tests, in file order. A bit per low bits of a hash turns most tests away at once.
        constexpr size_t filterBits = size_t(1) << 16;
        std::vector<bool> filter(filterBits, false);
        for (size_t hash : shared)
            filter[hash % filterBits] = true;
        std::vector<std::vector<qint64>> tests(shared.size());
        for (size_t i = 0; i < a.hashes.size(); ++i) {
            const size_t hash = a.hashes[i];
            if (!filter[hash % filterBits])
                continue;
            const auto it = std::lower_bound(shared.begin(), shared.end(), hash);
            if (it != shared.end() && *it == hash)
                tests[size_t(it - shared.begin())].push_back(qint64(i) + 1);
        }
        std::vector<Keyed> group;
        for (const std::vector<qint64> &numbers : tests) {
            group.clear();
            for (qint64 test : numbers)
                group.push_back(find(a.marks, test));
            sameHash(group, converter);
        }
    }

    // Where test starts, walking from the mark before it.
    Keyed find(const std::vector<Mark> &marks, qint64 test) const
    {
        const auto after = std::upper_bound(marks.begin(), marks.end(), test,
                                            [](qint64 t, const Mark &m) { return t < m.test; });
        const Mark &mark = *std::prev(after);
        TestCursor cursor(m_text.internal().sliced(mark.offset));
        for (qint64 t = mark.test; t < test; ++t)
            cursor.skip();
        const qsizetype offset = cursor.position();
        cursor.skip();
        return {test, mark.linesBefore + cursor.firstLine(), mark.offset + offset};
    }

    // Tests whose keys have the same hash, in file order.
    template <class Block>
    void sameHash(const std::vector<Keyed> &group, TestConverter<Block> &converter)
    {
        std::vector<QByteArray> keys(group.size()), answers(group.size()), wholes(group.size());
        std::vector<QByteArrayView> lines;
        for (size_t i = 0; i < group.size(); ++i) {
            TestCursor cursor(m_text.internal().sliced(group[i].offset));
            cursor.next(lines);
            converter.convert(lines, keys[i], answers[i]);
            for (QByteArrayView line : lines)
                wholes[i].append(line).append('\n');
        }
        // The first test of each whole text: a repeat is named after it, whatever came between.
        std::unordered_map<QByteArrayView, size_t, ViewHash> firstOfText;
        std::vector<bool> done(group.size(), false);
        for (size_t a = 0; a < group.size(); ++a) {
            if (done[a])
                continue;
            firstOfText.emplace(wholes[a], a);
            // The first test of each answer under this key.
            std::unordered_map<QByteArrayView, size_t, ViewHash> firstOfAnswer;
            firstOfAnswer.emplace(answers[a], a);
            const Keyed *distinctFrom = nullptr; // this key's first test with another answer
            for (size_t b = a + 1; b < group.size(); ++b) {
                if (done[b] || keys[b] != keys[a])
                    continue;
                done[b] = true;
                const Keyed &test = group[b];
                const auto [same, first] = firstOfText.emplace(wholes[b], b);
                if (!first) {
                    warn(test.test, test.firstLine,
                         QStringLiteral("повторяет тест %1 (строка %2)")
                             .arg(group[same->second].test)
                             .arg(group[same->second].firstLine));
                    continue;
                }
                const auto [it, added] = firstOfAnswer.emplace(answers[b], b);
                if (!added)
                    continue; // the same row from another test: the crib is right either way
                const Keyed &other = distinctFrom ? *distinctFrom : group[a];
                if (!distinctFrom)
                    distinctFrom = &test;
                sameKeyOtherAnswer(other, test, keys[b], converter);
            }
        }
    }

    template <class Block>
    void sameKeyOtherAnswer(const Keyed &a, const Keyed &b, QByteArrayView key,
                            TestConverter<Block> &converter)
    {
        QString text = QStringLiteral("тот же ключ %1, что у теста %2 (строка %3), но другой ответ")
                           .arg(quoted(m_encoding.decodeToString(key)))
                           .arg(a.test)
                           .arg(a.firstLine);
        const int letters = lettersTellingApart(a, b, converter);
        if (letters > 0)
            text += QStringLiteral("; их различит количество букв %1").arg(letters);
        else
            text += QStringLiteral("; количество букв их не различит");
        warn(b.test, b.firstLine, text);
    }

    // The smallest letter limit above the current one under which the two keys differ; 0 when
    // none does (the whole questions give the same initials).
    template <class Block>
    int lettersTellingApart(const Keyed &a, const Keyed &b, TestConverter<Block> &converter)
    {
        const QByteArrayView whole = m_text.internal();
        TestCursor cursorA(whole.sliced(a.offset)), cursorB(whole.sliced(b.offset));
        std::vector<QByteArrayView> linesA, linesB;
        if (!cursorA.next(linesA) || !cursorB.next(linesB))
            return 0;
        const qint64 question = qint64(m_settings.Number) - 1;
        const auto words = [&](const std::vector<QByteArrayView> &lines) {
            return qint64(std::count(lines[size_t(question)].begin(), lines[size_t(question)].end(),
                                     ' ')) +
                   1;
        };
        const qint64 most = std::max(words(linesA), words(linesB));
        const int current = readIntegerText(m_settings.KB).value_or(0);
        QByteArray keyA, keyB;
        for (qint64 letters = std::max(current, 0) + 1; letters <= most; ++letters) {
            converter.keyWithLetters(linesA, int(letters), keyA);
            converter.keyWithLetters(linesB, int(letters), keyB);
            if (keyA != keyB)
                return int(letters);
        }
        return 0;
    }

    struct ViewHash
    {
        size_t operator()(QByteArrayView v) const { return qHash(v); }
    };

    const TestText &m_text;
    const TextEncoding &m_encoding;
    const ConversionSettings &m_settings;
    const CheckOptions &m_options;
    ByteClasses m_classes;
    CheckResult m_result;
    bool m_unreadableListed = false;
};

} // namespace

CheckResult CheckTests(const TestText &text, const ConversionSettings &settings,
                       const CheckOptions &options)
{
    Checker checker(text, settings, options);
    if (!settings.hasKnownFormat()) {
        checker.add(TestProblem::Kind::Error, 0, 0, settings.formatProblem());
        return checker.finish();
    }
    rowrules::withConverter(
        text.encoding(), settings, [&](auto &converter) { checker.walk(converter); },
        rowrules::holdsValidUtf8(text));
    return checker.finish();
}

QString problemKindText(TestProblem::Kind kind)
{
    return kind == TestProblem::Kind::Error ? QStringLiteral("ошибка")
                                            : QStringLiteral("предупреждение");
}

QString checkSummary(const CheckResult &result)
{
    return QStringLiteral("тестов: %1, ошибок: %2, предупреждений: %3")
        .arg(result.testCount)
        .arg(result.errors)
        .arg(result.warnings);
}

} // namespace brevaro

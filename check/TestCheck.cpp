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

// Classes of internal bytes. A single-byte text's bytes are its characters. In UTF-8 a
// character's class is its lead byte's: ASCII as itself, D0 and D1 start Cyrillic, C2 (no-break
// space, quotes) and E2 (dashes, quotes) separate, other leads are letters of other scripts;
// continuation bytes change nothing.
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
            else if (b == 0xD0 || b == 0xD1)
                m_table[size_t(b)] = Cyrillic;
            else if (b == 0xC2 || b == 0xE2)
                m_table[size_t(b)] = Separator;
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

// A line's words that mix Latin and Cyrillic letters, and whether it holds an unreadable byte.
struct LineScan
{
    qsizetype mixedWords = 0;
    QByteArrayView firstMixed;
    bool unreadable = false;
};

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
    qsizetype begin = 0;
    bool latin = false, cyrillic = false;
    for (qsizetype i = 0; i <= n; ++i) {
        const CharClass c = i < n ? classes[line[i]] : Separator;
        if (c == Separator) {
            if (latin && cyrillic) {
                if (scan.mixedWords++ == 0)
                    scan.firstMixed = line.sliced(begin, i - begin);
            }
            latin = cyrillic = false;
            begin = i + 1;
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

bool isBlank(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

QString quoted(const QString &text)
{
    return QStringLiteral("«%1»").arg(text);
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

            // Lines of spaces or tabs that stand between two runs of lines.
            blank.assign(lines.size(), 0);
            qsizetype lastFilled = -1;
            for (size_t i = 0; i < lines.size(); ++i) {
                blank[i] = isBlank(lines[i]);
                if (!blank[i])
                    lastFilled = qsizetype(i);
            }
            for (qsizetype i = 1; i < lastFilled; ++i) {
                if (blank[size_t(i)] && !blank[size_t(i - 1)])
                    warn(t, first + i,
                         QStringLiteral("строка из одних пробелов или табуляций не разделяет "
                                        "тесты: строки до и после неё — один тест"));
            }

            // Most tests need no look at their lines one by one: the test's bytes tell at once.
            const bool eachLine =
                !quickScan || mayMixScripts(part.sliced(offset, tests.position() - offset));
            for (size_t i = 0; eachLine && i < lines.size(); ++i) {
                const LineScan scan = scanLine(lines[i], m_classes);
                if (scan.mixedWords > 0) {
                    QString text = QStringLiteral("латинские буквы в русском слове %1")
                                       .arg(quoted(m_encoding.decodeToString(scan.firstMixed)));
                    if (scan.mixedWords > 1)
                        text += QStringLiteral(" (в строке таких слов: %1)").arg(scan.mixedWords);
                    warn(t, first + qint64(i), text);
                }
                if (lookForUnreadable && (scan.unreadable || unreadableUtf8(lines[i]))) {
                    w.unreadableListed = true;
                    warn(t, first + qint64(i),
                         QStringLiteral("символы, которые не удалось прочитать в кодировке %1")
                             .arg(m_encoding.name()));
                }
            }

            qsizetype markedLines = 0;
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
                const qint64 line = e.reason() == StopReason::NoAnswerLine
                                        ? first + std::min<qint64>(qint64(m_settings.Number) - 1,
                                                                   qint64(lines.size()) - 1)
                                        : first;
                add(TestProblem::Kind::Error, t, line, text);
                continue;
            }
            const qint64 questionLine = first + qint64(m_settings.Number) - 1;
            if (key.isEmpty())
                warn(t, questionLine, QStringLiteral("ключ пустой: строка вопроса ничего не дала"));
            if (marked && markedLines == 0) {
                warn(t, first,
                     QStringLiteral("нет строки со знаком %1: ответ пустой")
                         .arg(quoted(m_settings.Znak)));
            } else if (marked && markedLines > 1) {
                warn(t, first,
                     QStringLiteral("строк со знаком %1: %2, их ответы соединены в один")
                         .arg(quoted(m_settings.Znak))
                         .arg(markedLines));
            } else if (answer.isEmpty()) {
                warn(t, marked ? first : questionLine + 1, QStringLiteral("ответ пустой"));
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
        std::vector<QByteArray> keys(group.size()), answers(group.size());
        std::vector<QByteArrayView> lines;
        for (size_t i = 0; i < group.size(); ++i) {
            TestCursor cursor(m_text.internal().sliced(group[i].offset));
            cursor.next(lines);
            converter.convert(lines, keys[i], answers[i]);
        }
        std::vector<bool> done(group.size(), false);
        for (size_t a = 0; a < group.size(); ++a) {
            if (done[a])
                continue;
            // The first test of each answer under this key.
            std::unordered_map<QByteArrayView, size_t, ViewHash> firstOfAnswer;
            firstOfAnswer.emplace(answers[a], a);
            const Keyed *distinctFrom = nullptr; // this key's first test with another answer
            for (size_t b = a + 1; b < group.size(); ++b) {
                if (done[b] || keys[b] != keys[a])
                    continue;
                done[b] = true;
                const Keyed &test = group[b];
                const auto [it, added] = firstOfAnswer.emplace(answers[b], b);
                if (!added) {
                    const Keyed &same = group[it->second];
                    if (sameLines(same, test))
                        warn(test.test, test.firstLine,
                             QStringLiteral("повторяет тест %1 (строка %2)")
                                 .arg(same.test)
                                 .arg(same.firstLine));
                    continue;
                }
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

    bool sameLines(const Keyed &a, const Keyed &b)
    {
        const QByteArrayView whole = m_text.internal();
        TestCursor cursorA(whole.sliced(a.offset));
        TestCursor cursorB(whole.sliced(b.offset));
        std::vector<QByteArrayView> linesA, linesB;
        return cursorA.next(linesA) && cursorB.next(linesB) && linesA == linesB;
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

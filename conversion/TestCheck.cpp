#include "conversion/TestCheck.h"

#include "common/Parallel.h"
#include "conversion/Conversion.h"
#include "conversion/RowList.h"
#include "conversion/RowRules.h"
#include "conversion/Rules.h"
#include "conversion/TestCursor.h"
#include "conversion/Utf8.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <unordered_map>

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
        }
    }
    CharClass operator[](char c) const { return m_table[static_cast<unsigned char>(c)]; }
    bool utf8() const { return m_utf8; }

private:
    std::array<CharClass, 256> m_table{};
    bool m_utf8;
};

// A line's words that mix Latin and Cyrillic letters, and whether it holds an unreadable byte.
struct LineScan
{
    qsizetype mixedWords = 0;
    QByteArrayView firstMixed;
    bool unreadable = false;
};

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

class Checker
{
public:
    Checker(const TestText &text, const ConversionSettings &settings, const CheckOptions &options)
        : m_text(text), m_encoding(text.encoding()), m_settings(settings), m_options(options),
          m_rows(text.encoding()), m_classes(text.encoding())
    {
    }

    struct TestPlace
    {
        qint64 test;
        qint64 firstLine;
        qsizetype offset; // where a cursor finds it as its next test
    };

    // What a walk over a part of the text found, its tests numbered from 1 and its lines counted
    // from 1 within the part.
    struct Walked
    {
        explicit Walked(const TextEncoding &encoding) : rows(encoding) {}
        RowList rows;
        std::vector<TestPlace> tests;
        std::vector<TestProblem> problems;
        qint64 count = 0;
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
        const bool marked = m_settings.Format == ConversionSettings::AnswerMarked;
        // A test takes about 180 bytes and its row about a fifth of that.
        w.rows.reserve(room / 160, room / 4);
        w.tests.reserve(size_t(room / 160));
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
        for (qsizetype offset = tests.position(); tests.next(lines); offset = tests.position()) {
            ++t;
            if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)) {
                w.cancelled = true;
                break;
            }
            if (progress && (t & 0x3FF) == 0)
                progress(t);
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

            for (size_t i = 0; i < lines.size(); ++i) {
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
            w.rows.appendRow(key, answer);
            w.tests.push_back({t, first, base + offset});
        }
        w.count = t;
    }

    template <class Block> void walk(TestConverter<Block> &converter)
    {
        const QByteArrayView whole = m_text.internal();
        // A large text is walked in two parts at once, cut at an empty line as the run cuts it.
        const qsizetype split = whole.size() >= m_options.twoPartMinimumBytes
                                    ? testBoundaryAfter(whole, whole.size() / 2)
                                    : -1;
        Walked a(m_encoding);
        if (split < 0) {
            walkPart(converter, whole, 0, whole.size(), m_options.progress, a);
        } else {
            Walked b(m_encoding);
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
            join(a, std::move(b), std::count(whole.begin(), whole.begin() + split, '\n'));
        }
        m_rows = std::move(a.rows);
        m_tests = std::move(a.tests);
        m_result.problems = std::move(a.problems);
        m_result.cancelled = a.cancelled;
        m_result.testCount = a.count;
        m_unreadableListed = a.unreadableListed;
        if (!m_result.cancelled)
            findSameKeys(converter);
    }

    // The second part's findings after the first's: its tests and lines numbered on.
    static void join(Walked &a, Walked &&b, qint64 linesBefore)
    {
        a.rows.append(b.rows);
        for (const TestPlace &p : b.tests)
            a.tests.push_back({a.count + p.test, linesBefore + p.firstLine, p.offset});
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
        a.cancelled |= b.cancelled;
        a.unreadableListed |= b.unreadableListed;
    }

    CheckResult finish()
    {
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

    // Rows with the same key: identical tests, and tests the crib cannot tell apart.
    template <class Block> void findSameKeys(TestConverter<Block> &converter)
    {
        const qsizetype n = m_rows.size();
        // Empty keys are listed already, and would all be alike.
        std::vector<std::pair<size_t, qsizetype>> byKey;
        byKey.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            if (!m_rows.keyBytes(i).isEmpty())
                byKey.emplace_back(qHash(m_rows.keyBytes(i)), i);
        }
        std::sort(byKey.begin(), byKey.end());
        std::vector<qsizetype> group;
        for (size_t g = 0; g < byKey.size();) {
            size_t end = g + 1;
            while (end < byKey.size() && byKey[end].first == byKey[g].first)
                ++end;
            if (end - g > 1) {
                group.clear();
                for (size_t i = g; i < end; ++i)
                    group.push_back(byKey[i].second);
                sameHash(group, converter);
            }
            g = end;
        }
    }

    // Rows whose keys have the same hash, in file order once sorted.
    template <class Block>
    void sameHash(std::vector<qsizetype> &group, TestConverter<Block> &converter)
    {
        std::sort(group.begin(), group.end());
        std::vector<bool> done(group.size(), false);
        for (size_t a = 0; a < group.size(); ++a) {
            if (done[a])
                continue;
            const qsizetype first = group[a];
            const QByteArrayView key = m_rows.keyBytes(first);
            // The first row of each answer under this key.
            std::unordered_map<QByteArrayView, qsizetype, ViewHash> firstOfAnswer;
            firstOfAnswer.emplace(m_rows.answerBytes(first), first);
            qsizetype distinctFrom = -1; // this key's first row with another answer
            for (size_t b = a + 1; b < group.size(); ++b) {
                const qsizetype row = group[b];
                if (done[b] || m_rows.keyBytes(row) != key)
                    continue;
                done[b] = true;
                const QByteArrayView answer = m_rows.answerBytes(row);
                const auto [it, added] = firstOfAnswer.emplace(answer, row);
                if (!added) {
                    if (sameLines(it->second, row))
                        warn(m_tests[size_t(row)].test, m_tests[size_t(row)].firstLine,
                             QStringLiteral("повторяет тест %1 (строка %2)")
                                 .arg(m_tests[size_t(it->second)].test)
                                 .arg(m_tests[size_t(it->second)].firstLine));
                    continue;
                }
                const qsizetype other = distinctFrom < 0 ? first : distinctFrom;
                if (distinctFrom < 0)
                    distinctFrom = row;
                sameKeyOtherAnswer(other, row, converter);
            }
        }
    }

    template <class Block>
    void sameKeyOtherAnswer(qsizetype earlier, qsizetype row, TestConverter<Block> &converter)
    {
        const TestPlace &a = m_tests[size_t(earlier)];
        const TestPlace &b = m_tests[size_t(row)];
        QString text = QStringLiteral("тот же ключ %1, что у теста %2 (строка %3), но другой ответ")
                           .arg(quoted(m_rows.key(row)))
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
    int lettersTellingApart(const TestPlace &a, const TestPlace &b, TestConverter<Block> &converter)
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

    bool sameLines(qsizetype rowA, qsizetype rowB)
    {
        const QByteArrayView whole = m_text.internal();
        TestCursor cursorA(whole.sliced(m_tests[size_t(rowA)].offset));
        TestCursor cursorB(whole.sliced(m_tests[size_t(rowB)].offset));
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
    RowList m_rows;
    std::vector<TestPlace> m_tests; // per row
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

#include "conversion/Conversion.h"

#include "common/IntegerText.h"
#include "common/Parallel.h"
#include "conversion/RowOrdering.h"
#include "conversion/Rules.h"
#include "conversion/TestCursor.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string>

namespace brevaro {

QString stopReasonText(StopReason reason)
{
    switch (reason) {
    case StopReason::None:
        return {};
    case StopReason::NoQuestionLine:
        return QStringLiteral("нет строки вопроса с указанным номером");
    case StopReason::NoAnswerLine:
        return QStringLiteral("нет строки ответа после строки вопроса");
    case StopReason::LetterLimitNotInteger:
        return QStringLiteral("количество букв не является целым числом");
    case StopReason::WordLimitNotInteger:
        return QStringLiteral("количество слов не является целым числом");
    }
    return {};
}

namespace {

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
        if (!m_decode)
            return line.indexOf(*m_bytes) >= 0;
        m_scratch.clear();
        m_encoding.decodeAppend(line, m_scratch);
        return m_scratch.find(m_chars) != Chars::npos;
    }

private:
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
    Unit upper(Unit c) const { return encoding.upperCaseByte(c); }
    void write(const std::basic_string<Unit> &s, QByteArray &out) const
    {
        out.append(reinterpret_cast<const char *>(s.data()), qsizetype(s.size()));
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
    Unit upper(Unit c) const { return encoding.upperCase(c); }
    void write(const Chars &s, QByteArray &out) const { encoding.encodeAppend(s, out); }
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
    Unit upper(Unit c) const { return encoding.upperCase(c); }
};

// Line i of the block, when there is one (i may be any 64-bit value).
bool hasLine(qsizetype size, qint64 i)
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
    for (auto &c : key)
        c = block.upper(c);
}

template <class Block>
void collectAnswer(const Block &block, const ConversionSettings &s, const std::optional<int> &words,
                   std::basic_string<typename Block::Unit> &buffer,
                   std::vector<rules::View<typename Block::Unit>> &wordList,
                   std::basic_string<typename Block::Unit> &answer)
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
        rules::splitWords(block.line(qsizetype(answerLine), buffer), qint64(s.SY), wordList);
        rules::takeWords(wordList, limit, answer);
        return;
    }
    for (qsizetype i = 0; i < block.size(); ++i) {
        if (!block.marked(i))
            continue;
        rules::splitWords(block.line(i, buffer), qint64(s.SY), wordList);
        if (rules::takeWords(wordList, limit, answer)) {
            answer.pop_back();
            answer.push_back(Unit(';'));
            answer.push_back(Unit(' '));
        }
    }
}

QString toQString(const Chars &chars)
{
    return fromChars(chars);
}

// The tests of one part of a text, converted in order until one stops.
struct PartResult
{
    RowList rows;
    qint64 stoppedAt = 0;   // counted from 1 within the part; 0 when every test converted
    qint64 stoppedLine = 0; // the stopped test's first line, counted from 1 within the part
    StopReason reason = StopReason::None;
    bool cancelled = false;
};

// What a part reports and heeds while it runs.
struct PartContext
{
    // Called with the number of the part's test about to be converted.
    std::function<void(qint64)> onTest;
    const std::atomic<bool> *cancel = nullptr;
    qint64 testLimit = std::numeric_limits<qint64>::max();
    // For sizing the rows: the tests and text they are for, when that is more than the part
    // (the first of two parts takes the rows of the second when both are done).
    qint64 expectedTests = 0;
    qsizetype expectedBytes = 0;
};

template <class Block>
void convertPart(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 const PartContext &context, PartResult &result)
{
    using Unit = typename Block::Unit;
    const std::optional<int> letters = readIntegerText(s.KB);
    const std::optional<int> words = readIntegerText(s.KS);
    const SignMatcher sign(s.Znak, encoding);
    // A test takes about 180 bytes and its row about a fifth of that. Reserving touches no
    // memory yet, so a generous guess costs nothing.
    const qsizetype bytes = std::max(part.size(), context.expectedBytes);
    result.rows.reserve(context.expectedTests > 0 ? context.expectedTests : bytes / 160, bytes / 4);

    TestCursor tests(part);
    std::vector<QByteArrayView> lines;
    std::basic_string<Unit> buffer, key, answer;
    std::vector<rules::View<Unit>> wordList;
    QByteArray keyBytes, answerBytes;
    qint64 t = 0;
    while (t < context.testLimit && tests.next(lines)) {
        ++t;
        if (context.cancel && context.cancel->load(std::memory_order_relaxed)) {
            result.stoppedAt = t;
            result.stoppedLine = tests.firstLine();
            result.cancelled = true;
            return;
        }
        if (context.onTest)
            context.onTest(t);
        const Block block{lines, encoding, sign};
        key.clear();
        answer.clear();
        try {
            buildKey(block, s, letters, buffer, key);
            collectAnswer(block, s, words, buffer, wordList, answer);
        } catch (const ConversionError &e) {
            result.stoppedAt = t;
            result.stoppedLine = tests.firstLine();
            result.reason = e.reason();
            return;
        }
        keyBytes.clear();
        answerBytes.clear();
        block.write(key, keyBytes);
        block.write(answer, answerBytes);
        result.rows.appendRow(keyBytes, answerBytes);
    }
}

void convertText(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 const PartContext &context, PartResult &result)
{
    result.rows = RowList(encoding);
    if (encoding.singleByte())
        convertPart<ByteBlock>(part, encoding, s, context, result);
    else
        convertPart<Utf8Block>(part, encoding, s, context, result);
}

} // namespace

qint64 CountWords(QStringView question)
{
    const Chars q = toChars(question);
    return rules::countWords(rules::View<char32_t>(q));
}

qint64 FindNthSpace(QStringView question, qint64 k)
{
    const Chars q = toChars(question);
    return rules::findNthSpace(rules::View<char32_t>(q), k);
}

QString BuildAbbreviation(const TestBlock &block, const ConversionSettings &settings,
                          const TextEncoding &upperCaseIn)
{
    const StringBlock b{block, upperCaseIn, settings.Znak};
    Chars buffer, key;
    buildKey(b, settings, readIntegerText(settings.KB), buffer, key);
    return toQString(key);
}

QString CollectAnswer(const TestBlock &block, const ConversionSettings &settings)
{
    const TextEncoding utf8 = TextEncoding::utf8();
    const StringBlock b{block, utf8, settings.Znak};
    Chars buffer, answer;
    std::vector<rules::View<char32_t>> words;
    collectAnswer(b, settings, readIntegerText(settings.KS), buffer, words, answer);
    return toQString(answer);
}

QString MakeRow(const QString &key, const QString &answer)
{
    return key + QLatin1Char('=') + answer;
}

namespace {

ConversionResult finish(PartResult &&part, qint64 testCount)
{
    ConversionResult result;
    result.rows = std::move(part.rows);
    result.testCount = testCount;
    if (part.stoppedAt > 0) {
        result.status = part.cancelled ? ConversionResult::Status::Cancelled
                                       : ConversionResult::Status::Stopped;
        result.stoppedAtTest = part.stoppedAt;
        result.stoppedAtLine = part.stoppedLine;
        result.reason = part.reason;
    } else {
        SortRows(result.rows);
    }
    return result;
}

// The run; when release is given (it is the text), the text is let go once the rows are made,
// before they are ordered.
ConversionResult runTests(const TestText &text, const ConversionSettings &settings,
                          const RunOptions &options, TestText *release)
{
    if (!settings.hasKnownFormat()) {
        ConversionResult result;
        result.rows = RowList(text.encoding());
        result.status = ConversionResult::Status::UnsupportedFormat;
        return result;
    }
    const QByteArrayView whole = text.internal();
    // Progress needs the number of tests first.
    const qint64 testCount = options.knownTestCount >= 0 ? options.knownTestCount
                             : options.progress          ? CountTests(text)
                                                         : -1;
    const qsizetype split = options.inTwoParts && whole.size() >= options.twoPartMinimumBytes
                                ? testBoundaryAfter(whole, whole.size() / 2)
                                : -1;
    const auto report = [&](qint64 done) { options.progress(done, testCount); };

    if (split < 0) {
        PartContext context;
        if (options.progress)
            context.onTest = report;
        context.cancel = options.cancel;
        context.expectedTests = std::max<qint64>(testCount, 0);
        PartResult part;
        convertText(whole, text.encoding(), settings, context, part);
        const qint64 count = testCount >= 0       ? testCount
                             : part.stoppedAt > 0 ? CountTests(text)
                                                  : part.rows.size();
        if (release)
            *release = TestText();
        return finish(std::move(part), count);
    }

    // Tests never cross an empty line, so the second part's tests follow the
    // first part's; its rows count only when the first part converted every test.
    std::atomic<qint64> doneFirst{0}, doneSecond{0};
    PartContext first, second;
    if (options.progress) {
        first.onTest = [&](qint64 t) {
            doneFirst.store(t, std::memory_order_relaxed);
            report(t + doneSecond.load(std::memory_order_relaxed));
        };
        second.onTest = [&](qint64 t) {
            doneSecond.store(t, std::memory_order_relaxed);
            report(t + doneFirst.load(std::memory_order_relaxed));
        };
    }
    first.cancel = second.cancel = options.cancel;
    first.expectedTests = std::max<qint64>(testCount, 0);
    first.expectedBytes = whole.size();
    PartResult firstPart, secondPart;
    inParallel(
        [&] { convertText(whole.first(split), text.encoding(), settings, first, firstPart); },
        [&] { convertText(whole.sliced(split), text.encoding(), settings, second, secondPart); });
    if (firstPart.stoppedAt == 0) {
        const qint64 before = firstPart.rows.size();
        firstPart.rows.append(secondPart.rows);
        if (secondPart.stoppedAt > 0) {
            firstPart.stoppedAt = before + secondPart.stoppedAt;
            firstPart.stoppedLine =
                std::count(whole.begin(), whole.begin() + split, '\n') + secondPart.stoppedLine;
            firstPart.reason = secondPart.reason;
            firstPart.cancelled = secondPart.cancelled;
        }
    }
    const qint64 count = testCount >= 0            ? testCount
                         : firstPart.stoppedAt > 0 ? CountTests(text)
                                                   : firstPart.rows.size();
    if (release)
        *release = TestText();
    return finish(std::move(firstPart), count);
}

} // namespace

ConversionResult ConvertTests(const TestText &text, const ConversionSettings &settings,
                              const RunOptions &options)
{
    return runTests(text, settings, options, nullptr);
}

ConversionResult ConvertTests(TestText &&text, const ConversionSettings &settings,
                              const RunOptions &options)
{
    return runTests(text, settings, options, &text);
}

} // namespace brevaro

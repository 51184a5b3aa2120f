#include "conversion/Conversion.h"

#include "common/IntegerText.h"
#include "conversion/Rules.h"

#include <limits>
#include <optional>
#include <string>
#include <thread>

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
    qint64 stoppedAt = 0; // counted from 1 within the part; 0 when every test converted
    StopReason reason = StopReason::None;
    bool cancelled = false;
};

template <class Block>
void convertPart(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 qint64 testCount, const ProgressCallback &progress,
                 const std::atomic<bool> *cancel, PartResult &result)
{
    using Unit = typename Block::Unit;
    const std::optional<int> letters = readIntegerText(s.KB);
    const std::optional<int> words = readIntegerText(s.KS);
    const SignMatcher sign(s.Znak, encoding);
    // Rows are usually about a fifth of their tests.
    result.rows.reserve(progress ? testCount : part.size() / 128, part.size() / 4);

    TestCursor tests(part);
    std::vector<QByteArrayView> lines;
    std::basic_string<Unit> buffer, key, answer;
    std::vector<rules::View<Unit>> wordList;
    QByteArray keyBytes, answerBytes;
    qint64 t = 0;
    while (t < testCount && tests.next(lines)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return;
        }
        ++t;
        if (progress)
            progress(t, testCount);
        const Block block{lines, encoding, sign};
        key.clear();
        answer.clear();
        try {
            buildKey(block, s, letters, buffer, key);
            collectAnswer(block, s, words, buffer, wordList, answer);
        } catch (const ConversionError &e) {
            result.stoppedAt = t;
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
                 qint64 testCount, const ProgressCallback &progress,
                 const std::atomic<bool> *cancel, PartResult &result)
{
    result.rows = RowList(encoding);
    if (encoding.singleByte())
        convertPart<ByteBlock>(part, encoding, s, testCount, progress, cancel, result);
    else
        convertPart<Utf8Block>(part, encoding, s, testCount, progress, cancel, result);
}

// Where the text can be cut between two tests near its middle: the start of
// the first empty line after it; -1 when there is none.
qsizetype splitNearMiddle(QByteArrayView text)
{
    const qsizetype lf = text.indexOf('\n', text.size() / 2);
    if (lf < 0)
        return -1;
    const QByteArrayView rest = text.sliced(lf + 1);
    LineCursor lines(rest);
    qsizetype begin, end;
    bool loneCr;
    while (lines.next(begin, end, loneCr)) {
        bool empty = true;
        for (qsizetype i = begin; i < end && empty; ++i)
            empty = rest[i] == '\r';
        if (empty)
            return lf + 1 + begin;
    }
    return -1;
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

bool supported(const ConversionSettings &settings)
{
    return settings.Format == ConversionSettings::AnswerFirst ||
           settings.Format == ConversionSettings::AnswerMarked;
}

// Format is neither 0 nor 1: nothing is done.
ConversionResult unsupported(const TestText &text)
{
    ConversionResult result;
    result.rows = RowList(text.encoding());
    result.status = ConversionResult::Status::UnsupportedFormat;
    return result;
}

ConversionResult finish(const TestText &text, PartResult &&part, qint64 testCount)
{
    ConversionResult result;
    result.rows = std::move(part.rows);
    result.testCount = testCount >= 0 ? testCount : CountTests(text);
    if (part.stoppedAt > 0) {
        result.status = ConversionResult::Status::Stopped;
        result.stoppedAtTest = part.stoppedAt;
        result.reason = part.reason;
    } else if (part.cancelled) {
        // Every test before the cut gave one row.
        result.status = ConversionResult::Status::Cancelled;
        result.stoppedAtTest = result.rows.size();
    } else {
        SortRows(result.rows);
    }
    return result;
}

} // namespace

ConversionResult ConvertTests(const TestText &text, const ConversionSettings &settings,
                              const ProgressCallback &progress, const std::atomic<bool> *cancel)
{
    // Without progress to report, a large text is converted in two parts at once.
    if (!progress)
        return detail::convertInTwoParts(text, settings, 16 * 1024 * 1024, cancel);
    if (!supported(settings))
        return unsupported(text);
    const qint64 testCount = CountTests(text);
    PartResult part;
    convertText(text.internal(), text.encoding(), settings, testCount, progress, cancel, part);
    return finish(text, std::move(part), testCount);
}

ConversionResult detail::convertInTwoParts(const TestText &text, const ConversionSettings &settings,
                                           qsizetype minimumBytes, const std::atomic<bool> *cancel)
{
    if (!supported(settings))
        return unsupported(text);
    const QByteArrayView whole(text.internal());
    constexpr qint64 all = std::numeric_limits<qint64>::max();
    const qsizetype split = whole.size() >= minimumBytes ? splitNearMiddle(whole) : -1;
    PartResult first;
    if (split < 0) {
        convertText(whole, text.encoding(), settings, all, {}, cancel, first);
        return finish(text, std::move(first),
                      first.stoppedAt || first.cancelled ? -1 : first.rows.size());
    }
    // Tests never cross an empty line, so the second part's tests follow the
    // first part's; its rows count only when no test of the first part stopped.
    PartResult second;
    std::thread worker([&] {
        convertText(whole.first(split), text.encoding(), settings, all, {}, cancel, first);
    });
    convertText(whole.sliced(split), text.encoding(), settings, all, {}, cancel, second);
    worker.join();
    if (first.stoppedAt == 0 && !first.cancelled) {
        const qint64 before = first.rows.size();
        first.rows.append(second.rows);
        if (second.stoppedAt > 0) {
            first.stoppedAt = before + second.stoppedAt;
            first.reason = second.reason;
        }
        first.cancelled = second.cancelled;
    }
    return finish(text, std::move(first),
                  first.stoppedAt || first.cancelled ? -1 : first.rows.size());
}

} // namespace brevaro

/*
 * Turns the tests of a text into rows, in one run or in two parts at once, and offers the per-test
 * rules on decoded strings. PartRun walks the tests of a window and fills a PartResult until a
 * test stops it or the run is cancelled. With two parts, numberOn shifts the second part's numbers
 * to follow the first's before the rows are joined. finishRun makes the final result and sorts the
 * rows only if nothing stopped the run. Throughout, a stoppedAt of 0 means that the part reached
 * its end.
 */
#include "conversion/Conversion.h"
#include "conversion/PartRun.h"

#include "common/IntegerText.h"
#include "common/Parallel.h"
#include "conversion/RowOrdering.h"
#include "conversion/RowRules.h"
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
    // Reached only by a value outside the enum, as the switch covers each reason.
    return {};
}

namespace {

using namespace rowrules;

QString toQString(const Chars &chars)
{
    return fromChars(chars);
}

} // namespace

// One converter per block type, built at first use and kept for later windows. The encoding and
// settings are held by reference, so both must outlive the PartRun.
struct PartRun::Converters
{
    template <class Block> TestConverter<Block> &get(std::optional<TestConverter<Block>> &c)
    {
        if (!c)
            c.emplace(encoding, settings);
        return *c;
    }
    const TextEncoding &encoding;
    const ConversionSettings &settings;
    std::optional<TestConverter<ByteBlock>> bytes;
    std::optional<TestConverter<Utf8TextBlock>> validText;
    std::optional<TestConverter<Utf8Block>> text;
};

PartRun::PartRun(const TextEncoding &encoding, const ConversionSettings &settings,
                 const PartContext &context, PartResult &result)
    : m_encoding(encoding), m_context(context), m_result(result),
      m_converters(new Converters{encoding, settings, {}, {}, {}})
{
    m_result.rows = RowList(encoding);
    // A test takes about 180 bytes and its row about a fifth of that. Reserving touches no
    // memory yet, so a generous guess costs nothing.
    const qsizetype bytes = context.expectedBytes;
    // Without a test count, 1,600,000 expected bytes reserve 10,000 rows and 400,000 bytes.
    m_result.rows.reserve(context.expectedTests > 0 ? context.expectedTests : bytes / 160,
                          bytes / 4);
}

PartRun::~PartRun() = default;

// May be called for one window after another: m_tests and m_lines carry on, so numbers count from
// the start of the part. False means the part has stopped.
bool PartRun::convert(QByteArrayView window, bool validUtf8)
{
    Converters &c = *m_converters;
    if (m_encoding.singleByte())
        return convertWith(c.get(c.bytes), window);
    // Taken on the caller's word; the window is not checked here.
    if (validUtf8)
        return convertWith(c.get(c.validText), window);
    return convertWith(c.get(c.text), window);
}

template <class Converter> bool PartRun::convertWith(Converter &converter, QByteArrayView window)
{
    TestCursor tests(window);
    while (tests.next(m_testLines)) {
        const qint64 t = ++m_tests;
        // Looked at before each test, so a cancel takes effect between tests. Relaxed order is
        // enough, as the flag guards no other data.
        if (m_context.cancel && m_context.cancel->load(std::memory_order_relaxed)) {
            m_result.stoppedAt = t;
            m_result.stoppedLine = m_lines + tests.firstLine();
            m_result.cancelled = true;
            return false;
        }
        if (m_context.onTest)
            m_context.onTest(t);
        try {
            converter.appendTo(m_testLines, m_result.rows);
        } catch (const ConversionError &e) {
            if (m_context.skipFaulty) {
                // A skipped test keeps its number, so later tests are still numbered by their
                // place in the part.
                m_result.skipped.push_back({t, m_lines + tests.firstLine(), e.reason()});
                continue;
            }
            m_result.stoppedAt = t;
            m_result.stoppedLine = m_lines + tests.firstLine();
            m_result.reason = e.reason();
            return false;
        }
    }
    // Added only after the loop, because firstLine() counts within this window and is added to the
    // lines of the windows before it.
    m_lines += tests.linesRead();
    return true;
}

namespace {

void convertText(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 PartContext context, bool validUtf8, PartResult &result)
{
    // The first of two parts passes the whole text's size here, so its list also has room for the
    // second part's rows.
    context.expectedBytes = std::max(part.size(), context.expectedBytes);
    PartRun(encoding, s, context, result).convert(part, validUtf8);
}

} // namespace

qint64 CountWords(QStringView question)
{
    const Chars q = toChars(question);
    return rules::countWords(rules::View<char32_t>(q));
}

qint64 FindNthSpace(QStringView question, qint64 k)
{
    // Positions count code points, so a character that takes two UTF-16 units counts once.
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
    collectAnswer(b, settings, readIntegerText(settings.KS), buffer, answer);
    return toQString(answer);
}

QString MakeRow(const QString &key, const QString &answer)
{
    return key + QLatin1Char('=') + answer;
}

namespace {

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
    // A view into text, so it must not be used once the text is released.
    const QByteArrayView whole = text.internal();
    // Progress needs the number of tests first.
    const qint64 testCount = options.knownTestCount >= 0 ? options.knownTestCount
                             : options.progress          ? CountTests(text)
                                                         : -1;
    // A negative split selects the one-part run.
    const qsizetype split = options.inTwoParts && whole.size() >= options.twoPartMinimumBytes
                                ? testBoundaryAfter(whole, whole.size() / 2)
                                : -1;
    // Call only when options.progress is set: an empty std::function throws.
    const auto report = [&](qint64 done) { options.progress(done, testCount); };
    const bool validUtf8 = holdsValidUtf8(text);

    if (split < 0) {
        PartContext context;
        if (options.progress)
            context.onTest = report;
        context.cancel = options.cancel;
        context.skipFaulty = options.skipFaulty;
        context.expectedTests = std::max<qint64>(testCount, 0);
        PartResult part;
        convertText(whole, text.encoding(), settings, context, validUtf8, part);
        // Without a stop each test gave a row or a skipped entry, so 95 rows and 5 skipped make
        // 100 tests. After a stop the rest was never read and has to be counted, which needs the
        // text, so this comes before the release.
        const qint64 count = testCount >= 0       ? testCount
                             : part.stoppedAt > 0 ? CountTests(text)
                                                  : part.rows.size() + qint64(part.skipped.size());
        if (release)
            *release = TestText();
        return finishRun(std::move(part), count);
    }

    // Tests never cross an empty line, so the second part's tests follow the
    // first part's; its rows count only when the first part converted every test.
    std::atomic<qint64> doneFirst{0}, doneSecond{0};
    PartContext first, second;
    if (options.progress) {
        // Each part reports its own count plus the other's latest, so 30 and 20 give 50. The
        // callback can run on both threads at once, and the sums may arrive out of order.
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
    first.skipFaulty = second.skipFaulty = options.skipFaulty;
    first.expectedTests = std::max<qint64>(testCount, 0);
    first.expectedBytes = whole.size();
    PartResult firstPart, secondPart;
    inParallel(
        [&] {
            convertText(whole.first(split), text.encoding(), settings, first, validUtf8, firstPart);
        },
        [&] {
            convertText(whole.sliced(split), text.encoding(), settings, second, validUtf8,
                        secondPart);
        });
    // Read before numberOn, which may copy the second part's stop into firstPart. Read later, it
    // would drop the rows the second part made before stopping.
    const bool firstDone = firstPart.stoppedAt == 0;
    numberOn(firstPart, secondPart,
             [&] { return qint64(std::count(whole.begin(), whole.begin() + split, '\n')); });
    // firstPart.skipped already holds both parts' entries after numberOn, so the second's are not
    // added again.
    const qint64 count = testCount >= 0 ? testCount
                         : firstPart.stoppedAt > 0
                             ? CountTests(text)
                             : firstPart.rows.size() + (firstDone ? secondPart.rows.size() : 0) +
                                   qint64(firstPart.skipped.size());
    // The text goes before the second part's rows are copied after the first's: the two never
    // take memory at once.
    if (release)
        *release = TestText();
    if (firstDone)
        firstPart.rows.append(std::move(secondPart.rows));
    return finishRun(std::move(firstPart), count);
}

} // namespace

void numberOn(PartResult &first, const PartResult &second,
              const std::function<qint64()> &linesInFirst)
{
    if (first.stoppedAt > 0)
        return;
    // Taken before the loop below adds to first.skipped, which would shift the later numbers.
    const qint64 before = first.rows.size() + qint64(first.skipped.size());
    // Counting lines scans the whole first part, so it is done only when a line number needs it.
    const qint64 linesBefore = second.skipped.empty() && second.stoppedAt == 0 ? 0 : linesInFirst();
    for (const SkippedTest &skipped : second.skipped)
        first.skipped.push_back(
            {before + skipped.test, linesBefore + skipped.line, skipped.reason});
    if (second.stoppedAt > 0) {
        first.stoppedAt = before + second.stoppedAt;
        first.stoppedLine = linesBefore + second.stoppedLine;
        first.reason = second.reason;
        first.cancelled = second.cancelled;
    }
}

ConversionResult finishRun(PartResult &&part, qint64 testCount)
{
    ConversionResult result;
    result.rows = std::move(part.rows);
    result.testCount = testCount;
    result.skipped = std::move(part.skipped);
    if (part.stoppedAt > 0) {
        result.status = part.cancelled ? ConversionResult::Status::Cancelled
                                       : ConversionResult::Status::Stopped;
        result.stoppedAtTest = part.stoppedAt;
        result.stoppedAtLine = part.stoppedLine;
        result.reason = part.reason;
    } else {
        // A stopped or cancelled run keeps its rows in file order.
        SortRows(result.rows);
    }
    return result;
}

ConversionResult ConvertTests(const TestText &text, const ConversionSettings &settings,
                              const RunOptions &options)
{
    return runTests(text, settings, options, nullptr);
}

ConversionResult ConvertTests(TestText &&text, const ConversionSettings &settings,
                              const RunOptions &options)
{
    // The same object is both read and released, so the caller's text is empty after a run in a
    // known format.
    return runTests(text, settings, options, &text);
}

} // namespace brevaro

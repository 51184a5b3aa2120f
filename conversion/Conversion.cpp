#include "conversion/Conversion.h"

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
    return {};
}

namespace {

using namespace rowrules;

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
    std::vector<SkippedTest> skipped; // numbered within the part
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
    bool skipFaulty = false;
    // The internal text is valid UTF-8, so the rules can work on it in place.
    bool validUtf8 = false;
};

template <class Block>
void convertPart(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 const PartContext &context, PartResult &result)
{
    TestConverter<Block> converter(encoding, s);
    // A test takes about 180 bytes and its row about a fifth of that. Reserving touches no
    // memory yet, so a generous guess costs nothing.
    const qsizetype bytes = std::max(part.size(), context.expectedBytes);
    result.rows.reserve(context.expectedTests > 0 ? context.expectedTests : bytes / 160, bytes / 4);

    TestCursor tests(part);
    std::vector<QByteArrayView> lines;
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
        try {
            converter.appendTo(lines, result.rows);
        } catch (const ConversionError &e) {
            if (context.skipFaulty) {
                result.skipped.push_back({t, tests.firstLine(), e.reason()});
                continue;
            }
            result.stoppedAt = t;
            result.stoppedLine = tests.firstLine();
            result.reason = e.reason();
            return;
        }
    }
}

void convertText(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 const PartContext &context, PartResult &result)
{
    result.rows = RowList(encoding);
    if (encoding.singleByte())
        convertPart<ByteBlock>(part, encoding, s, context, result);
    else if (context.validUtf8)
        convertPart<Utf8TextBlock>(part, encoding, s, context, result);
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
    collectAnswer(b, settings, readIntegerText(settings.KS), buffer, answer);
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
    result.skipped = std::move(part.skipped);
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
    const bool validUtf8 = holdsValidUtf8(text);

    if (split < 0) {
        PartContext context;
        if (options.progress)
            context.onTest = report;
        context.cancel = options.cancel;
        context.skipFaulty = options.skipFaulty;
        context.validUtf8 = validUtf8;
        context.expectedTests = std::max<qint64>(testCount, 0);
        PartResult part;
        convertText(whole, text.encoding(), settings, context, part);
        const qint64 count = testCount >= 0       ? testCount
                             : part.stoppedAt > 0 ? CountTests(text)
                                                  : part.rows.size() + qint64(part.skipped.size());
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
    first.skipFaulty = second.skipFaulty = options.skipFaulty;
    first.validUtf8 = second.validUtf8 = validUtf8;
    first.expectedTests = std::max<qint64>(testCount, 0);
    first.expectedBytes = whole.size();
    PartResult firstPart, secondPart;
    inParallel(
        [&] { convertText(whole.first(split), text.encoding(), settings, first, firstPart); },
        [&] { convertText(whole.sliced(split), text.encoding(), settings, second, secondPart); });
    const bool firstDone = firstPart.stoppedAt == 0;
    if (firstDone) {
        const qint64 before = firstPart.rows.size() + qint64(firstPart.skipped.size());
        const qint64 linesBefore = secondPart.skipped.empty() && secondPart.stoppedAt == 0
                                       ? 0
                                       : std::count(whole.begin(), whole.begin() + split, '\n');
        for (const SkippedTest &skipped : secondPart.skipped)
            firstPart.skipped.push_back(
                {before + skipped.test, linesBefore + skipped.line, skipped.reason});
        if (secondPart.stoppedAt > 0) {
            firstPart.stoppedAt = before + secondPart.stoppedAt;
            firstPart.stoppedLine = linesBefore + secondPart.stoppedLine;
            firstPart.reason = secondPart.reason;
            firstPart.cancelled = secondPart.cancelled;
        }
    }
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

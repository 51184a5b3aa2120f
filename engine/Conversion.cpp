/*
 * Turns a text of tests into rows of the form key=answer. The small functions do one step for a
 * single test or question, converting between Qt strings and the Chars that the rules work on.
 * Both ConvertTests() overloads lead to runTests(), which gives the text to PartRun whole or cut
 * in two at a test boundary and converted in parallel. The second result is then renumbered and
 * appended to the first, and finishRun() makes the final result. The text may be released on the
 * way, so whatever reads it comes before that.
 */
#include "engine/Conversion.h"
#include "engine/PartRun.h"

#include "common/IntegerText.h"
#include "common/Parallel.h"
#include "engine/RowOrdering.h"
#include "engine/RowRules.h"
#include "text/TestCursor.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string>

namespace brevaro {

namespace {

using namespace rowrules;

QString toQString(const Chars &chars)
{
    return fromChars(chars);
}

} // namespace

namespace {

void convertText(QByteArrayView part, const TextEncoding &encoding, const ConversionSettings &s,
                 PartContext context, bool validUtf8, PartResult &result)
{
    // The part's own size is the least to expect; a caller that knows of more to come, as
    // runTests() does for the first of two parts, keeps its larger figure.
    context.expectedBytes = std::max(part.size(), context.expectedBytes);
    PartRun(encoding, s, context, result).convert(part, validUtf8);
}

} // namespace

qint64 CountWords(QStringView question)
{
    const Chars q = toChars(question);
    return rules::countWordsIn(rules::View<char32_t>(q));
}

qint64 FindNthSpace(QStringView question, qint64 k)
{
    const Chars q = toChars(question);
    return rules::nthSpaceIn(rules::View<char32_t>(q), k);
}

QString BuildAbbreviation(const TestBlock &block, const ConversionSettings &settings,
                          const TextEncoding &upperCaseIn)
{
    const StringBlock b{block, upperCaseIn, settings.Znak};
    Chars buffer, key;
    // The key is built in key; buffer is only working space.
    buildKey(b, settings, readIntegerText(settings.KB), buffer, key);
    return toQString(key);
}

QString CollectAnswer(const TestBlock &block, const ConversionSettings &settings)
{
    // Unlike BuildAbbreviation(), this takes no encoding from the caller and always uses UTF-8.
    const TextEncoding utf8 = TextEncoding::utf8();
    const StringBlock b{block, utf8, settings.Znak};
    Chars buffer, answer;
    collectAnswerInto(b, settings, readIntegerText(settings.KS), buffer, answer);
    return toQString(answer);
}

QString MakeRow(const QString &key, const QString &answer)
{
    // Key "AB" and answer "C" give "AB=C". Nothing is escaped, so an equals sign inside the key
    // stays as it is.
    return key + QLatin1Char('=') + answer;
}

namespace {

// The run; when release is given (it is the text), the text is let go once the rows are made,
// before they are ordered.
ConversionResult runTests(const TestText &text, const ConversionSettings &settings,
                          const RunOptions &options, TestText *release)
{
    // This comes before the text is looked at, so an unknown format costs no counting and leaves a
    // text given for release untouched.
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
    // A negative split, whether two parts were not wanted, the text is too short or no boundary
    // was found, means one run over the whole.
    const qsizetype split = options.inTwoParts && whole.size() >= options.twoPartMinimumBytes
                                ? testBoundaryAfter(whole, whole.size() / 2)
                                : -1;
    // It calls options.progress without a check, so it is handed on only when that is set.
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
        // A run that went to the end saw every test, so 98 rows and 2 skipped tests make 100. One
        // that stopped early did not, and the text must be counted. Either way this precedes the
        // release, because text and *release are the same object and whole points into it.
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
        // Each side stores its own count and adds the last one seen from the other: 30 done here
        // and 20 there report 50. The two sides may report at the same time, so totals can arrive
        // out of order. Relaxed order is enough because the counters guard no other data.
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
    // The first part's list also takes the second part's rows at the end, so its estimates are for
    // the whole text.
    first.expectedBytes = whole.size();
    PartResult firstPart, secondPart;
    // The two sides share only what they read and the counters; each writes to its own result, so
    // no lock is needed.
    inParallel(
        [&] {
            convertText(whole.first(split), text.encoding(), settings, first, validUtf8, firstPart);
        },
        [&] {
            convertText(whole.sliced(split), text.encoding(), settings, second, validUtf8,
                        secondPart);
        });
    // Noted before numberOn() is given firstPart to work on, so it describes the first part's own
    // run.
    const bool firstDone = firstPart.stoppedAt == 0;
    numberOn(firstPart, secondPart,
             [&] { return qint64(std::count(whole.begin(), whole.begin() + split, '\n')); });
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

ConversionResult ConvertTests(const TestText &text, const ConversionSettings &settings,
                              const RunOptions &options)
{
    return runTests(text, settings, options, nullptr);
}

ConversionResult ConvertTests(TestText &&text, const ConversionSettings &settings,
                              const RunOptions &options)
{
    // The text goes in twice, to be read and to be let go, so the caller's object is empty after a
    // run that made rows.
    return runTests(text, settings, options, &text);
}

} // namespace brevaro

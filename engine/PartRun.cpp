/*
 * Converts one part of a text window by window, then joins part results and turns them into the
 * run's result. PartRun walks the tests of each window, sends them through the converter that
 * suits the encoding, and writes rows, skipped tests and the stop into the caller's PartResult.
 * Test and line counts carry over between windows, so windows must come in text order. For two
 * parts, numberOn shifts the second's numbers and finishRun orders the rows.
 */
#include "engine/PartRun.h"

#include "engine/RowOrdering.h"
#include "engine/RowRules.h"
#include "text/TestCursor.h"

#include <optional>

namespace brevaro {

using namespace rowrules;

// One converter for each kind of block, built when a window first needs it and kept for later
// windows. UTF-8 windows can differ in validity, so one part may end up using both text
// converters.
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

// The encoding, settings, context and result are held by reference and must outlive the PartRun.
PartRun::PartRun(const TextEncoding &encoding, const ConversionSettings &settings,
                 const PartContext &context, PartResult &result)
    : m_encoding(encoding), m_context(context), m_result(result),
      m_converters(new Converters{encoding, settings, {}, {}, {}})
{
    m_result.rows = RowList(encoding);
    // A test takes about 180 bytes and its row about a fifth of that. Reserving touches no
    // memory yet, so a generous guess costs nothing.
    const qsizetype bytes = context.expectedBytes;
    // Without an expected test count, 1,600,000 bytes reserve 10,000 rows and 400,000 bytes of row
    // data.
    m_result.rows.reserve(context.expectedTests > 0 ? context.expectedTests : bytes / 160,
                          bytes / 4);
}

// Defined here because the unique_ptr needs the complete Converters type to delete it.
PartRun::~PartRun() = default;

bool PartRun::convert(QByteArrayView window, bool validUtf8)
{
    Converters &c = *m_converters;
    if (m_encoding.singleByte())
        return convertWith(c.get(c.bytes), window);
    if (validUtf8)
        return convertWith(c.get(c.validText), window);
    return convertWith(c.get(c.text), window);
}

template <class Converter> bool PartRun::convertWith(Converter &converter, QByteArrayView window)
{
    TestCursor tests(window);
    while (tests.next(m_testLines)) {
        // Counted before anything can stop or skip the test, so t is its number from 1 and faulty
        // tests use up a number too.
        const qint64 t = ++m_tests;
        // Relaxed order is enough: the flag is only a request to end, and no other data is read on
        // the strength of it.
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
            // The cursor counts lines within the window, so the lines of earlier windows are added
            // first.
            const qint64 line =
                stopLine(e.reason(), m_lines + tests.firstLine(), qsizetype(m_testLines.size()),
                         m_converters->settings.Number);
            if (m_context.skipFaulty) {
                m_result.skipped.push_back({t, line, e.reason()});
                continue;
            }
            m_result.stoppedAt = t;
            m_result.stoppedLine = line;
            m_result.reason = e.reason();
            return false;
        }
    }
    // Added only when the window is finished: until then m_lines must stay the number of lines
    // before it.
    m_lines += tests.linesRead();
    return true;
}

void numberOn(PartResult &first, const PartResult &second,
              const std::function<qint64()> &linesInFirst)
{
    // A stop in the first part ends the run there, so nothing the second part found is carried
    // over.
    if (first.stoppedAt > 0)
        return;
    // Each test of the first part counts as a row or a skip: with 5 rows and 2 skips, the second
    // part's test 3 becomes test 10. This must therefore run before the second part's rows are
    // appended to the first's.
    const qint64 before = first.rows.size() + qint64(first.skipped.size());
    // Counting the first part's lines is put off unless the second part has a line number to
    // shift.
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
        // Only a complete run is sorted; a stopped or cancelled one keeps its rows in file order.
        SortRows(result.rows);
    }
    return result;
}

} // namespace brevaro

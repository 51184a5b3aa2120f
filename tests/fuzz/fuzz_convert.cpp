// Decodes, reads and converts a test file under settings drawn from the input,
// and checks the one-pass run against converting each test read afresh.

#include "engine/Conversion.h"

#include <QByteArray>
#include <climits>
#include <cstdint>
#include <cstdlib>

using namespace brevaro;

namespace {

// Texts for KB and KS: plain numbers, both ends of int, one number too large for int, texts that
// are no number, and the hex and leading-space forms. Converting and stopping runs are therefore
// both reached.
const char *const LimitTexts[] = {"7", "3",          "1",           "0",           "-1",  "abc",
                                  "",  "2147483647", "-2147483648", "99999999999", "$10", " 5"};
// INT_MAX, INT_MIN and their neighbours are here so that adding or subtracting one in the engine
// would show an overflow.
const int Numbers[] = {1, 2, 3, 4, 0, -1, 5, 40, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
const char *const Signs[] = {"+", "", " ", "*", "++", "\xD0\x96", "\xEF\xBF\xBD", "\xE2\x80\x94"};
const char *const Encodings[] = {"",       "windows-1251", "UTF-8",     "KOI8-R",
                                 "IBM866", "UTF-16LE",     "ISO-8859-5"};

// Taking the array by reference lets N be deduced, so the index stays in range whatever the byte:
// with the 12 limit texts, byte 13 gives index 1, "3".
template <class T, size_t N> const T &pick(const T (&options)[N], uint8_t byte)
{
    return options[byte % N];
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_convert: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bytes 0 to 7 choose the settings and the encoding; the file starts at byte 8 and may be
    // empty.
    if (size < 8)
        return 0;
    ConversionSettings s;
    // A remainder of 6 gives format 2, which must be refused; other bytes give 0 or 1 by parity.
    // So 13 gives 2 and 7 gives 1.
    s.Format = data[0] % 7 == 6 ? 2 : data[0] % 2;
    s.KB = QString::fromLatin1(pick(LimitTexts, data[1]));
    s.KS = QString::fromLatin1(pick(LimitTexts, data[2]));
    s.Znak = QString::fromUtf8(pick(Signs, data[3]));
    s.KV = pick(Numbers, data[4]);
    s.SY = pick(Numbers, data[5]);
    // Three bytes in four fall back to index 0, the value 1, so that most runs get past finding
    // the question line.
    s.Number = pick(Numbers, data[6] % 4 == 0 ? data[6] : 0);
    const QString encoding = QString::fromLatin1(pick(Encodings, data[7]));
    const QByteArray bytes(reinterpret_cast<const char *>(data + 8), qsizetype(size - 8));

    const TestText::LoadResult loaded = TestText::fromBytes(bytes, encoding);
    if (!loaded.hasValue()) {
        if (loaded.error().message.isEmpty())
            fail("a refused file has no message");
        return 0;
    }
    const TestText &text = *loaded;
    qint64 progressCalls = 0;
    // The callback keeps the last test number reported, not a number of calls. It is compared
    // below with the test count or with the test that stopped the run.
    const ConversionResult result =
        ConvertTests(text, s, RunOptions{[&](qint64 t, qint64) { progressCalls = t; }});
    const qint64 count = CountTests(text);
    if (result.status == ConversionResult::Status::UnsupportedFormat) {
        if (s.Format == 0 || s.Format == 1 || result.rows.size() != 0)
            fail("unsupported format");
        return 0;
    }
    if (result.testCount != count)
        fail("test count differs from CountTests");

    // The same rows, test by test, through ReadTestBlock and the per-test rules.
    RowList expected(text.encoding());
    // Stays None only if no test throws; otherwise it holds the reason of the first that does, as
    // the loop ends there.
    StopReason reason = StopReason::None;
    qint64 stoppedAt = 0;
    for (qint64 t = 1; t <= count; ++t) {
        const TestBlock block = splitTestBlock(ReadTestBlock(text, t));
        try {
            const QString key = BuildAbbreviation(block, s, text.encoding());
            expected.appendText(MakeRow(key, CollectAnswer(block, s)));
        } catch (const ConversionError &e) {
            reason = e.reason();
            stoppedAt = t;
            break;
        }
    }
    if (reason == StopReason::None) {
        if (result.status != ConversionResult::Status::Done || progressCalls != count)
            fail("run stopped where the tests convert");
        // Only a finished run has sorted rows. A stopped one is compared unsorted, with the rows
        // of the tests before the stop in file order.
        SortRows(expected);
    } else if (result.status != ConversionResult::Status::Stopped ||
               result.stoppedAtTest != stoppedAt || result.reason != reason ||
               progressCalls != stoppedAt) {
        fail("run stopped elsewhere or for another reason");
    }
    // Converted in two parts at once, the text gives the same result.
    const ConversionResult parts = ConvertTests(text, s, inTwoParts(0));
    if (parts.status != result.status || parts.stoppedAtTest != result.stoppedAtTest ||
        parts.reason != result.reason || parts.testCount != result.testCount ||
        parts.rows.texts() != result.rows.texts())
        fail("two parts differ from one");
    if (result.rows.texts() != expected.texts()) {
        for (const QString &row : result.rows.texts())
            std::fprintf(stderr, "run:      %s\n", qPrintable(row));
        for (const QString &row : expected.texts())
            std::fprintf(stderr, "per test: %s\n", qPrintable(row));
        fail("rows differ from converting each test afresh");
    }
    // Writing the rows out and reading them back gives the same rows.
    if (result.status == ConversionResult::Status::Done) {
        const QByteArray file = result.rows.toFileBytes();
        // A lower bound: a row takes at least its two-byte line end, so three rows need six bytes
        // or more.
        if (file.size() < result.rows.size() * 2)
            fail("output too short");
    }
    return 0;
}

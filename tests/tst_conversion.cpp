/*
 * Checks, within the test process, how a loaded text is turned into rows. Fixed examples settle
 * the rows, stops, progress calls and cancelling, and generated texts are compared with a
 * reference that applies the per-test functions to one test after another. Many checks repeat a
 * run in Windows-1251 and UTF-8 against the same expectation, and several also cut the text in two
 * parts. A complete run gives sorted rows, while a stopped or cancelled one keeps file order, and
 * the expectations rest on that difference. Samples of the first tests are held against full runs
 * as well.
 */
#include "engine/Conversion.h"
#include "engine/SampleRows.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTest>

#include "EngineSupport.h"
#include "TestSupport.h"

#include <climits>
#include <functional>

using namespace brevaro;

// Lets the enum and the settings be used as columns of the data tables.
Q_DECLARE_METATYPE(brevaro::StopReason)
Q_DECLARE_METATYPE(brevaro::ConversionSettings)

namespace {

// One encoding has a single byte for every character and the other a varying number, so a mix-up
// of byte and character positions would show as a difference between the two.
const char *const Encodings[] = {"windows-1251", "UTF-8"};

// Encodes the source and loads it as the bytes of a file, so the tests can state their sources as
// plain strings whatever the encoding.
TestText loaded(const QString &source, const char *encoding)
{
    return loadedFixture(encoded(source, encoding), encoding);
}

// Called without an argument it gives the start values, and a change function alters only the
// fields a row is about. In the slots that fetch a column named settings, the local variable hides
// this function.
ConversionSettings settings(const std::function<void(ConversionSettings &)> &change = {})
{
    return settingsWith(change);
}

// Records the calls as pairs of test number and test count. The callback keeps a pointer to this
// object, so the object must stay in place until the run has ended.
struct Progress
{
    QList<QPair<qint64, qint64>> calls;
    ProgressCallback callback()
    {
        return [this](qint64 t, qint64 n) { calls.append({t, n}); };
    }
};

// What the run must give: every test read afresh by its number and put
// through the per-test rules; sorted when no test stopped.
// With skip: the faulty tests are left out and listed instead.
struct Reference
{
    // Rows are in file order when stoppedAt is above 0 and sorted otherwise. Tests are numbered
    // from 1, so 0 can mean that no test stopped the run. The skipped list is filled only when
    // skipping was asked for.
    QStringList rows;
    qint64 stoppedAt = 0;
    StopReason reason = StopReason::None;
    QList<qint64> skipped;
};

// Shares the per-test functions with the tested run but none of its splitting, counting ahead or
// joining of parts, which is what the comparison is meant to cover.
Reference referenceRun(const TestText &text, const ConversionSettings &s, bool skip = false)
{
    Reference ref;
    RowList rows(text.encoding());
    const qint64 count = CountTests(text);
    for (qint64 t = 1; t <= count; ++t) {
        const TestBlock block = splitTestBlock(ReadTestBlock(text, t));
        try {
            // The abbreviation is built before the answer is collected. A test with faults in both
            // must report the one in the abbreviation, so the two calls cannot change places.
            const QString key = BuildAbbreviation(block, s, text.encoding());
            const QString answer = CollectAnswer(block, s);
            rows.appendText(MakeRow(key, answer));
        } catch (const ConversionError &e) {
            // A skipped test leaves no row, since the exception comes before appendText. The loop
            // then goes on with the next number.
            if (skip) {
                ref.skipped.append(t);
                continue;
            }
            ref.stoppedAt = t;
            ref.reason = e.reason();
            // Returned before sorting: the rows of a stopped run stay in file order.
            ref.rows = rows.texts();
            return ref;
        }
    }
    SortRows(rows);
    ref.rows = rows.texts();
    return ref;
}

// A file of varied tests: Latin, Cyrillic with ё, digits, tabs, double and
// leading spaces, marked lines, lines of spaces, lone CRs and CR LF. Every
// character is in Windows-1251, and none upper-cases differently there.
QString variedTests(quint32 seed, int tests)
{
    // The same seed gives the same text, so a failing data row can be run again with identical
    // input.
    QRandomGenerator rng(seed);
    const QStringList words = {
        QStringLiteral("столица"), QStringLiteral("России"), QStringLiteral("ёжик"),
        QStringLiteral("Ёлка"),    QStringLiteral("война"),  QStringLiteral("мир"),
        QStringLiteral("яблоко"),  QStringLiteral("Paris"),  QStringLiteral("what"),
        QStringLiteral("is"),      QStringLiteral("a)"),     QStringLiteral("б)"),
        QStringLiteral("2+2"),     QStringLiteral("1."),     QStringLiteral("«да»"),
        QStringLiteral("верно"),   QStringLiteral("—"),      QStringLiteral("x\ty"),
        QStringLiteral("їжак"),    QStringLiteral("№5"),
    };
    const auto word = [&] { return words.at(rng.bounded(words.size())); };
    const auto lineEnd = [&] {
        return rng.bounded(4) == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    };
    // The number of words includes both bounds: for 1 and 9, bounded(9) gives 0 to 8 and n is 1 to
    // 9. With at least one word a line is never empty and so cannot end a test by accident.
    const auto line = [&](int minWords, int maxWords) {
        QString l;
        if (rng.bounded(8) == 0)
            l += QStringLiteral("  ");
        const int n = minWords + rng.bounded(maxWords - minWords + 1);
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                l += rng.bounded(6) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
            l += word();
            if (rng.bounded(25) == 0)
                l += QLatin1Char('\r');
        }
        // A quarter of the lines end in a plus sign, about half of those without a space before
        // it. Both forms are needed by the row whose sign is a space and a plus.
        if (rng.bounded(4) == 0)
            l += rng.bounded(2) ? QStringLiteral(" +") : QStringLiteral("+");
        if (rng.bounded(10) == 0)
            l += QLatin1Char(' ');
        return l;
    };

    QString text;
    if (rng.bounded(3) == 0)
        text += lineEnd();
    for (int t = 0; t < tests; ++t) {
        text += line(1, 9) + lineEnd();
        for (int a = 1 + rng.bounded(4); a > 0; --a) {
            switch (rng.bounded(10)) {
            // A line of spaces is not an empty line and must not end the test.
            case 0:
                text += QStringLiteral("   ") + lineEnd();
                break;
            case 1:
                text += QStringLiteral("a)") + lineEnd();
                break;
            default:
                // Letters run backwards as the counter falls: for three lines a is 3, 2, 1 and
                // gives г, в, б.
                text += QStringLiteral("%1) ").arg(QChar(u'а' + a)) + line(1, 8) + lineEnd();
            }
        }
        // At least one empty line closes the test, which keeps the number of tests equal to the
        // argument. A lone CR in front of the line end must still leave the line empty.
        for (int e = 1 + rng.bounded(3); e > 0; --e)
            text += (rng.bounded(8) == 0 ? QStringLiteral("\r") : QString()) + lineEnd();
    }
    return text;
}

// The first line of each test, counted from 1, found line by line.
QList<int> testFirstLines(const QString &source)
{
    QList<int> firsts;
    const QStringList lines = source.split(QLatin1Char('\n'));
    bool inTest = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Carriage returns are dropped wherever they stand, so a line made only of them counts as
        // empty and ends a test.
        line.remove(QLatin1Char('\r'));
        if (!line.isEmpty() && !inTest)
            firsts.append(i + 1);
        inTest = !line.isEmpty();
    }
    return firsts;
}

// Only the second test has a marked answer, and it is not the first one, so the two templates give
// different rows for it: Jupiter in one and Mars in the other.
const QString CapitalsAndPlanets = QStringLiteral("1. What is the capital of France\n"
                                                  "a) Paris\n"
                                                  "b) Rome\n"
                                                  "\n"
                                                  "2. Largest planet of the solar system\n"
                                                  "a) Jupiter the giant planet of gas and storms\n"
                                                  "b) Mars +\n"
                                                  "c) Venus\n");

// The keys come in the file as СБДПД, КЦУН, АРВИМ, the exact reverse of sorted order, so a run
// that forgot to sort, or sorted when it should not, is noticed.
const QString ThreeTests = QStringLiteral("Сколько будет два плюс два\n"
                                          "а) четыре\n"
                                          "б) пять +\n"
                                          "\n"
                                          "Какой цвет у неба\n"
                                          "а) голубой\n"
                                          "\n"
                                          "автор романа Война и мир\n"
                                          "а) Лев Николаевич Толстой\n"
                                          "б) Пушкин\n");

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. No state is kept between the slots.
class TestConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows_data();
    void rows();
    void capitalsAndPlanetsAsFile();
    void signOutsideTheEncoding();
    void stops_data();
    void stops();
    void unsupportedFormat_data();
    void unsupportedFormat();
    void progress();
    void cancelKeepsRowsInFileOrder_data();
    void cancelKeepsRowsInFileOrder();
    void sameAsPerTestRules_data();
    void sameAsPerTestRules();
    void sample_data();
    void sample();
    void signAnywhereInALine();
};

void TestConversion::rows_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QStringList>("expected");

    // Kept as a named function so that the marked variant below can apply it and then change
    // Format alone, which leaves the template as the only difference between the two rows.
    const auto example = [](ConversionSettings &s) {
        s.KB = "3";
        s.KS = "3";
        s.KV = 1;
        s.SY = 4;
        s.Number = 1;
        s.Znak = "+";
    };
    QTest::newRow("capitals and planets, first-answer template")
        << CapitalsAndPlanets << settings(example)
        << QStringList{"1WI=Paris ", "2LP=Jupiter the giant planet "};
    QTest::newRow("capitals and planets, marked template")
        << CapitalsAndPlanets << settings([&](ConversionSettings &s) {
               example(s);
               s.Format = 1;
           })
        << QStringList{"1WI=", "2LP=Mars + "};

    QTest::newRow("three tests, sorted")
        << ThreeTests << settings()
        << QStringList{QStringLiteral("АРВИМ=Лев Николаевич Толстой "),
                       QStringLiteral("КЦУН=голубой "), QStringLiteral("СБДПД=четыре ")};
    QTest::newRow("three tests, marked: unmarked tests end with =")
        << ThreeTests << settings([](ConversionSettings &s) { s.Format = 1; })
        << QStringList{QStringLiteral("АРВИМ="), QStringLiteral("КЦУН="),
                       QStringLiteral("СБДПД=пять + ")};
    // An empty sign marks nothing, not everything: even the test with a typed plus ends at its
    // equals sign.
    QTest::newRow("three tests, marked with an empty sign")
        << ThreeTests << settings([](ConversionSettings &s) {
               s.Format = 1;
               s.Znak.clear();
           })
        << QStringList{QStringLiteral("АРВИМ="), QStringLiteral("КЦУН="), QStringLiteral("СБДПД=")};
    // In UTF-8 ю is D1 8E and я is D1 8F. They share the first byte, so a comparison that stopped
    // there would take the line of ю as well.
    QTest::newRow("Cyrillic sign in UTF-8 bytes does not match a neighbour letter")
        << QStringLiteral("q one\nю) x\nя) y\n") << settings([](ConversionSettings &s) {
               s.Format = 1;
               s.Znak = QStringLiteral("я");
               s.SY = 1;
           })
        << QStringList{QStringLiteral("QO=я) y ")};
    // Spaces after the question's last word give initials (a space) but never cut it.
    QTest::newRow("spaces after the question, limit of its words")
        << QStringLiteral("один два  \nа) x\n")
        << settings([](ConversionSettings &s) { s.KB = QStringLiteral("2"); })
        << QStringList{QStringLiteral("ОД =x ")};
    // The second space counts as an initial of its own. The two places go to Р and that space, and
    // the word "два" is not reached.
    QTest::newRow("two spaces before the cut")
        << QStringLiteral("раз  два три\nа) x\n")
        << settings([](ConversionSettings &s) { s.KB = QStringLiteral("2"); })
        << QStringList{QStringLiteral("Р =x ")};
    QTest::newRow("Ukrainian and Belarusian letters are upper-cased too")
        << QStringLiteral("їжак і є ў ѓ ё\nа) x\n") << settings()
        << QStringList{QStringLiteral("ЇІЄЎЃЁ=x ")};
    QTest::newRow("empty file") << QString() << settings() << QStringList{};
    QTest::newRow("empty lines only") << QStringLiteral("\n\r\n\n") << settings() << QStringList{};
    QTest::newRow("text after code 26 is not converted")
        << QStringLiteral("b q\na) x\n\x1a\na q\na) y\n") << settings() << QStringList{"BQ=x "};
}

void TestConversion::rows()
{
    QFETCH(QString, source);
    QFETCH(ConversionSettings, settings);
    QFETCH(QStringList, expected);

    // The rows are compared as text, so one expected list serves both encodings. On a failure the
    // label tells which of them went wrong.
    for (const char *encoding : Encodings) {
        const QByteArray label(encoding);
        const TestText text = loaded(source, encoding);
        const ConversionResult r = ConvertTests(text, settings);
        QCOMPARE(r.status, ConversionResult::Status::Done);
        QCOMPARE(r.stoppedAtTest, qint64(0));
        QCOMPARE(r.reason, StopReason::None);
        // The count in the result must agree with the separate counting function, also for empty
        // files and for text after code 26.
        QCOMPARE(r.testCount, CountTests(text));
        QVERIFY2(r.rows.texts() == expected,
                 qPrintable(label + ": " + r.rows.texts().join(QLatin1Char('|'))));
    }
}

void TestConversion::capitalsAndPlanetsAsFile()
{
    const TestText text = loaded(CapitalsAndPlanets, "windows-1251");
    ConversionSettings s;
    s.KB = "3";
    s.KS = "3";
    // The fields left alone keep their start values and still give the rows of the example
    // settings above.
    const ConversionResult r = ConvertTests(text, s);
    QCOMPARE(r.testCount, qint64(2));
    // In a file every row ends with CR LF, the last one included, after the space that closes the
    // answer.
    QCOMPARE(r.rows.toFileBytes(), QByteArray("1WI=Paris \r\n2LP=Jupiter the giant planet \r\n"));
}

void TestConversion::signOutsideTheEncoding()
{
    // Windows-1251 has no "Ω": the sign marks nothing there, not even a "?"
    // that an encoder might have put in its place.
    ConversionSettings s;
    s.Format = 1;
    s.Znak = QStringLiteral("Ω");
    // The source is plain ASCII, so its bytes are valid in Windows-1251 as they stand.
    const auto legacy = TestText::fromBytes("q one\na) x ?\n\nq two\na) y\n", "windows-1251");
    QVERIFY(legacy.hasValue());
    QCOMPARE(ConvertTests(*legacy, s).rows.texts(), (QStringList{"QO=", "QT="}));

    // The same sign does mark its line when the text's encoding can hold it, so the outcome
    // depends on the encoding and not on the sign alone.
    const TestText utf8 = loaded(QStringLiteral("q one\na) x Ω\n\nq two\na) y\n"), "UTF-8");
    QCOMPARE(ConvertTests(utf8, s).rows.texts(), (QStringList{QStringLiteral("QO=x Ω "), "QT="}));
}

void TestConversion::stops_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QStringList>("rowsSoFar");
    QTest::addColumn<qint64>("stoppedAt");
    QTest::addColumn<StopReason>("reason");

    // Rows in file order are not sorted: "Z" before "A".
    const QString threeLines = QStringLiteral("1\nzz qq\nzz ans\n\n2\naa bb\naa ans\n\n"
                                              "3\n\n4\ncc dd\ncc ans\n");
    QTest::newRow("no question line") << threeLines << settings([](ConversionSettings &s) {
        s.Number = 2;
        s.SY = 1;
    }) << QStringList{"ZQ=zz ans ", "AB=aa ans "}
                                      << qint64(3) << StopReason::NoQuestionLine;

    // The third test is one line with nothing to answer it. The complete test after it shows that
    // nothing is converted past the stop.
    const QString noAnswer = QStringLiteral("zz qq\na) z\n\naa bb\na) a\n\nлишний вопрос\n\n"
                                            "cc dd\na) c\n");
    QTest::newRow("no answer line") << noAnswer << settings() << QStringList{"ZQ=z ", "AB=a "}
                                    << qint64(3) << StopReason::NoAnswerLine;
    QTest::newRow("letter limit not an integer")
        << noAnswer << settings([](ConversionSettings &s) { s.KB = "abc"; }) << QStringList{}
        << qint64(1) << StopReason::LetterLimitNotInteger;
    // This test also lacks an answer line, but the reason must be the letter limit, as the
    // abbreviation is built first. A trailing space is enough to make the value no integer.
    QTest::newRow("letter limit checked before the answer line")
        << QStringLiteral("one line\n") << settings([](ConversionSettings &s) { s.KB = "7 "; })
        << QStringList{} << qint64(1) << StopReason::LetterLimitNotInteger;

    // The first two answers have no word after the bracket, so their rows end at the equals sign
    // without the word limit being read. The third has one, and the fault comes out only there.
    const QString fewWords = QStringLiteral("zz qq\na)\n\naa bb\nb)    \n\ncc dd\nc) слово\n");
    QTest::newRow("word limit not an integer, read only when a word is taken")
        << fewWords << settings([](ConversionSettings &s) { s.KS = "five"; })
        << QStringList{"ZQ=", "AB="} << qint64(3) << StopReason::WordLimitNotInteger;
    // The first test has no marked line, so no word is taken from it and the bad value goes
    // unnoticed until test 2.
    QTest::newRow("word limit not an integer, marked template")
        << QStringLiteral("zz qq\na) z\n\naa bb\na) a +\n") << settings([](ConversionSettings &s) {
               s.Format = 1;
               s.KS = "";
           })
        << QStringList{"ZQ="} << qint64(2) << StopReason::WordLimitNotInteger;

    // Numbers no line can have must end in the ordinary stop at test 1. The two extremes below
    // also cover arithmetic on the line number, which must not wrap round to a real line.
    QTest::newRow("Number 0 stops at the first test")
        << noAnswer << settings([](ConversionSettings &s) { s.Number = 0; }) << QStringList{}
        << qint64(1) << StopReason::NoQuestionLine;
    QTest::newRow("Number most negative stops at the first test")
        << noAnswer << settings([](ConversionSettings &s) { s.Number = INT_MIN; }) << QStringList{}
        << qint64(1) << StopReason::NoQuestionLine;
    QTest::newRow("Number largest stops at the first test")
        << noAnswer << settings([](ConversionSettings &s) { s.Number = INT_MAX; }) << QStringList{}
        << qint64(1) << StopReason::NoQuestionLine;
}

void TestConversion::stops()
{
    QFETCH(QString, source);
    QFETCH(ConversionSettings, settings);
    QFETCH(QStringList, rowsSoFar);
    QFETCH(qint64, stoppedAt);
    QFETCH(StopReason, reason);

    for (const char *encoding : Encodings) {
        const TestText text = loaded(source, encoding);
        Progress progress;
        const ConversionResult r = ConvertTests(text, settings, RunOptions{progress.callback()});
        QCOMPARE(r.status, ConversionResult::Status::Stopped);
        QCOMPARE(r.rows.texts(), rowsSoFar);
        QCOMPARE(r.stoppedAtTest, stoppedAt);
        QCOMPARE(r.reason, reason);
        // The count covers the whole text, including the tests after the stop.
        QCOMPARE(r.testCount, CountTests(text));
        // Every test up to the faulty one was reported, none after it.
        QCOMPARE(qint64(progress.calls.size()), stoppedAt);
        // The faulty test is reported before it is converted, so the last call carries its number.
        // A stop at test 3 of 4 ends with the pair 3 and 4.
        QCOMPARE(progress.calls.last(), qMakePair(stoppedAt, r.testCount));
        // Every reason that can stop a run in these rows needs a text to show the user.
        QVERIFY(!stopReasonText(reason).isEmpty());

        // Without a progress report the run counts the tests its own way.
        const ConversionResult quiet = ConvertTests(text, settings);
        QCOMPARE(quiet.rows.texts(), rowsSoFar);
        QCOMPARE(quiet.stoppedAtTest, stoppedAt);
        QCOMPARE(quiet.testCount, r.testCount);
        // Nor does cutting the text in two parts converted at once change the stop.
        const ConversionResult parts = ConvertTests(text, settings, inTwoParts(1));
        QCOMPARE(parts.rows.texts(), rowsSoFar);
        QCOMPARE(parts.stoppedAtTest, stoppedAt);
        QCOMPARE(parts.reason, reason);
        QCOMPARE(parts.testCount, r.testCount);
    }
}

// Only 0 and 1 are known templates. The values here lie just outside that range on both sides and
// at the far end.
void TestConversion::unsupportedFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("2") << 2;
    QTest::newRow("-1") << -1;
    QTest::newRow("largest") << INT_MAX;
}

void TestConversion::unsupportedFormat()
{
    QFETCH(int, format);

    const TestText text = loaded(ThreeTests, "windows-1251");
    ConversionSettings s;
    s.Format = format;
    Progress progress;
    // The run is refused as a whole before any test is looked at, hence no progress call and test
    // number 0. That sets this status apart from a stop, which names a test.
    const ConversionResult r = ConvertTests(text, s, RunOptions{progress.callback()});
    QCOMPARE(r.status, ConversionResult::Status::UnsupportedFormat);
    QVERIFY(r.rows.isEmpty());
    QCOMPARE(r.stoppedAtTest, qint64(0));
    QVERIFY(progress.calls.isEmpty());
}

void TestConversion::progress()
{
    for (const char *encoding : Encodings) {
        Progress progress;
        const ConversionResult r = ConvertTests(loaded(ThreeTests, encoding), ConversionSettings{},
                                                RunOptions{progress.callback()});
        QCOMPARE(r.status, ConversionResult::Status::Done);
        // One call per test, in file order and with the full count from the first call on.
        const QList<QPair<qint64, qint64>> expected = {{1, 3}, {2, 3}, {3, 3}};
        QCOMPARE(progress.calls, expected);

        // A text without tests must make no call at all, not one with a count of 0.
        Progress none;
        ConvertTests(loaded(QString(), encoding), ConversionSettings{},
                     RunOptions{none.callback()});
        QVERIFY(none.calls.isEmpty());
    }
}

void TestConversion::cancelKeepsRowsInFileOrder_data()
{
    QTest::addColumn<int>("cancelAt"); // set while the progress reports this test; 0: before
    QTest::newRow("before the first test") << 0;
    QTest::newRow("during the first test") << 1;
    QTest::newRow("during the second test") << 2;
}

void TestConversion::cancelKeepsRowsInFileOrder()
{
    QFETCH(int, cancelAt);
    for (const char *encoding : Encodings) {
        const TestText text = loaded(ThreeTests, encoding);
        const ConversionSettings s;
        // For 0 the flag is already up when the run begins. The callback then never sets it, since
        // tests are numbered from 1.
        std::atomic<bool> cancel{cancelAt == 0};
        RunOptions options;
        options.progress = [&](qint64 test, qint64) {
            if (test == cancelAt)
                cancel = true;
        };
        // The run is given only the address, so the flag has to outlive both runs below.
        options.cancel = &cancel;
        const ConversionResult r = ConvertTests(text, s, options);
        QCOMPARE(r.status, ConversionResult::Status::Cancelled);
        // Stopped before the test after the one under way when the flag was set.
        QCOMPARE(r.stoppedAtTest, qint64(cancelAt + 1));
        QCOMPARE(r.testCount, 3);
        // The rows so far stay in file order.
        QStringList expected;
        // Expected rows are built test by test and left unsorted. With two of them СБДПД stands
        // before КЦУН, so sorting after a cancel would fail the comparison.
        for (int t = 1; t <= cancelAt; ++t) {
            const TestBlock block = splitTestBlock(ReadTestBlock(text, t));
            expected.append(
                MakeRow(BuildAbbreviation(block, s, text.encoding()), CollectAnswer(block, s)));
        }
        QCOMPARE(r.rows.texts(), expected);

        // The two-part run stops as well.
        RunOptions twoParts = inTwoParts(1);
        // The first run has left the flag up in every data row, so this run is cancelled from its
        // start and can have no rows.
        twoParts.cancel = &cancel;
        const ConversionResult parts = ConvertTests(text, s, twoParts);
        QCOMPARE(parts.status, ConversionResult::Status::Cancelled);
        QCOMPARE(parts.rows.size(), 0);
    }
}

// Each row has a seed of its own and so a different text. Some settings are expected to complete
// and others to stop, and the reference run decides which, so no expected rows are written here.
void TestConversion::sameAsPerTestRules_data()
{
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<quint32>("seed");

    QTest::newRow("start values") << settings() << quint32(1);
    // The generated words include "2+2", so the sign turns up inside lines as well as at their
    // ends.
    QTest::newRow("marked") << settings([](ConversionSettings &s) { s.Format = 1; }) << quint32(2);
    QTest::newRow("short limits, question start 3") << settings([](ConversionSettings &s) {
        s.KB = "2";
        s.KS = "1";
        s.KV = 3;
        s.SY = 1;
    }) << quint32(3);
    QTest::newRow("marked, zero limits, Cyrillic sign") << settings([](ConversionSettings &s) {
        s.Format = 1;
        s.KB = "0";
        s.KS = "0";
        s.SY = 0;
        s.Znak = QStringLiteral("ё");
    }) << quint32(4);
    // The smallest integers check that positions and limits are not carried past the range of int.
    // The row with the largest ones does the same at the other end.
    QTest::newRow("extreme numbers") << settings([](ConversionSettings &s) {
        s.KB = "-1";
        s.KS = "-2147483648";
        s.KV = INT_MIN;
        s.SY = INT_MIN;
    }) << quint32(5);
    QTest::newRow("marked, largest numbers, question start ignored")
        << settings([](ConversionSettings &s) {
               s.Format = 1;
               s.KB = "$7FFFFFFF";
               s.KS = "2147483647";
               s.KV = INT_MAX;
               s.SY = 2;
           })
        << quint32(6);
    QTest::newRow("question start past short lines") << settings([](ConversionSettings &s) {
        s.KB = "3";
        s.KV = 9;
        s.SY = 12;
    }) << quint32(7);
    QTest::newRow("marked, empty sign") << settings([](ConversionSettings &s) {
        s.Format = 1;
        s.Znak.clear();
    }) << quint32(8);
    // Of the two line endings the generator writes, "+" and " +", only the one with the space
    // matches this sign.
    QTest::newRow("marked, two-character sign") << settings([](ConversionSettings &s) {
        s.Format = 1;
        s.Znak = QStringLiteral(" +");
        s.SY = 1;
    }) << quint32(9);
    // About a quarter of the generated tests have just two lines. With the question on the second,
    // no answer line is left.
    QTest::newRow("question on line 2: stops at a two-line test")
        << settings([](ConversionSettings &s) { s.Number = 2; }) << quint32(10);
    QTest::newRow("marked, word limit not an integer") << settings([](ConversionSettings &s) {
        s.Format = 1;
        s.KS = "x";
    }) << quint32(11);
}

void TestConversion::sameAsPerTestRules()
{
    QFETCH(ConversionSettings, settings);
    QFETCH(quint32, seed);

    const QString source = variedTests(seed, 300);
    QList<QStringList> rowsPerEncoding;
    for (const char *encoding : Encodings) {
        const QByteArray label(encoding);
        const TestText text = loaded(source, encoding);
        // Confirms that the generated text really splits into 300 tests, lone CRs and lines of
        // spaces included, before anything is concluded from the rows.
        QCOMPARE(CountTests(text), qint64(300));
        const ConversionResult r = ConvertTests(text, settings);
        const Reference ref = referenceRun(text, settings);
        QCOMPARE(r.stoppedAtTest, ref.stoppedAt);
        QCOMPARE(r.reason, ref.reason);
        QCOMPARE(r.status, ref.stoppedAt ? ConversionResult::Status::Stopped
                                         : ConversionResult::Status::Done);
        const QStringList rows = r.rows.texts();
        for (qsizetype i = 0; i < std::max(rows.size(), ref.rows.size()); ++i) {
            const QString got = rows.value(i, QStringLiteral("<none>"));
            const QString want = ref.rows.value(i, QStringLiteral("<none>"));
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1, row %2: «%3», expected «%4»")
                                                 .arg(QString::fromLatin1(label))
                                                 .arg(i)
                                                 .arg(got, want)));
        }
        rowsPerEncoding.append(rows);

        // In two parts at once: the same rows and the same stop.
        const ConversionResult parts = ConvertTests(text, settings, inTwoParts(1));
        QCOMPARE(parts.status, r.status);
        QCOMPARE(parts.stoppedAtTest, r.stoppedAtTest);
        QCOMPARE(parts.reason, r.reason);
        QCOMPARE(parts.testCount, r.testCount);
        QCOMPARE(parts.rows.texts(), rows);

        // Skipping faulty tests: the other tests' rows, sorted, and the faulty ones listed with
        // the lines of their faults; the same in one part and in two. Without a faulty test, the
        // run is the plain one.
        const Reference refSkip = referenceRun(text, settings, true);
        RunOptions skipOne;
        skipOne.skipFaulty = true;
        RunOptions skipTwo = inTwoParts(1);
        skipTwo.skipFaulty = true;
        const QList<int> firstLines = testFirstLines(source);
        for (const RunOptions &options : {skipOne, skipTwo}) {
            const ConversionResult skipping = ConvertTests(text, settings, options);
            // Leaving tests out still counts as a completed run, even where the same text stops a
            // run without the option.
            QCOMPARE(skipping.status, ConversionResult::Status::Done);
            QCOMPARE(skipping.testCount, r.testCount);
            QCOMPARE(skipping.rows.texts(), refSkip.rows);
            QList<qint64> skippedTests, skippedLines, expectedLines;
            for (const SkippedTest &t : skipping.skipped) {
                skippedTests.append(t.test);
                skippedLines.append(t.line);
                // A missing answer line is shown at the question's line, the answer's place.
                expectedLines.append(
                    firstLines.at(t.test - 1) +
                    (t.reason == StopReason::NoAnswerLine ? settings.Number - 1 : 0));
                QVERIFY(t.reason != StopReason::None);
            }
            QCOMPARE(skippedTests, refSkip.skipped);
            QCOMPARE(skippedLines, expectedLines);
            // With nothing to skip the option must make no difference.
            if (ref.stoppedAt == 0)
                QCOMPARE(skipping.rows.texts(), rows);
        }
    }
    // The same tests in both encodings give the same rows in the same order.
    QCOMPARE(rowsPerEncoding.at(1), rowsPerEncoding.at(0));

    // A sample of the first tests: the run's rows in file order, or the test it stops at.
    for (const char *encoding : Encodings) {
        const TestText text = loaded(source, encoding);
        const Reference ref = referenceRun(text, settings);
        // The limit equals the number of generated tests, so this sample sees the whole text.
        const SampleRows all = sampleRows(text, settings, 300);
        if (ref.stoppedAt > 0) {
            QCOMPARE(all.test, ref.stoppedAt);
            // The line the run's stop names.
            QCOMPARE(all.line, ConvertTests(text, settings).stoppedAtLine);
            // A sample that meets a faulty test reports the test and gives none of the rows before
            // it. Asking for one test fewer gives those rows, in the file order the stopped
            // reference also has.
            QVERIFY(all.rows.isEmpty());
            QCOMPARE(sampleRows(text, settings, int(ref.stoppedAt - 1)).rows, ref.rows);
        } else {
            QCOMPARE(all.test, qint64(0));
            QVERIFY(all.problem.isEmpty());
            // The sample is in file order and the reference is sorted by the conversion's own
            // rule. Both are put in the same plain string order, so only the contents are
            // compared.
            QStringList sorted = all.rows;
            sorted.sort();
            QStringList expected = ref.rows;
            expected.sort();
            QCOMPARE(sorted, expected);
        }
    }
}

void TestConversion::sample_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<int>("maxTests");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<qint64>("test");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("problem");
    // Counted in bytes of the text. In the source below the first test with its line ends takes 6
    // + 5 = 11 bytes and the empty line the 12th, so a limit of 14 falls inside "aa bb" and the
    // second test is not read.
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<qint64>("cutTest");

    // The third test has no answer line.
    const QString source = QStringLiteral("zz qq\na) z\n\naa bb\na) a\n\ncc\n");
    QTest::newRow("the first tests in file order; the faulty one after them is not read")
        << source << settings() << 2 << QStringList{"ZQ=z ", "AB=a "} << qint64(0) << qint64(0)
        << "" << SampleBytes << qint64(0);
    // "cc" is the seventh line: two tests of two lines each and two empty lines come before it.
    // The rows of the good tests are withheld once a problem is reported.
    QTest::newRow("a test the run stops at, with its first line")
        << source << settings() << 5 << QStringList{} << qint64(3) << qint64(7)
        << "Преобразование остановится на тесте № 3 (строка 7): нет строки ответа после строки "
           "вопроса."
        << SampleBytes << qint64(0);
    QTest::newRow("letter limit not an integer")
        << source << settings([](ConversionSettings &s) { s.KB = QStringLiteral("7a"); }) << 5
        << QStringList{} << qint64(1) << qint64(1)
        << "Преобразование остановится на тесте № 1 (строка 1): количество букв не является "
           "целым числом."
        << SampleBytes << qint64(0);
    // The template is wrong for the run as a whole, so the message names no test and both numbers
    // stay 0.
    QTest::newRow("a template that is neither 0 nor 1")
        << source << settings([](ConversionSettings &s) { s.Format = 3; }) << 5 << QStringList{}
        << qint64(0) << qint64(0)
        << "Преобразование не будет выполнено: неизвестный вариант шаблона Format=3: допустимы "
           "только 0 и 1."
        << SampleBytes << qint64(0);
    QTest::newRow("no tests") << QStringLiteral("\n\n") << settings() << 5 << QStringList{}
                              << qint64(0) << qint64(0) << "" << SampleBytes << qint64(0);

    // Reading stops after the last whole line within the limit.
    QTest::newRow("tests past the limit are not read")
        << source << settings() << 5 << QStringList{"ZQ=z "} << qint64(0) << qint64(0) << ""
        << qsizetype(14) << qint64(0);
    // The first two lines take 11 bytes and the third ends at 16, so a limit of 13 leaves out the
    // line with the sign. The row ends at its equals sign, and cutTest 1 says that the test was
    // not read to its end.
    QTest::newRow("a test running past the limit is converted from its start")
        << QStringLiteral("zz qq\na) z\nb) y\n") << settings([](ConversionSettings &s) {
               s.Format = 1;
               s.Znak = QStringLiteral("y");
           })
        << 5 << QStringList{"ZQ="} << qint64(0) << qint64(0) << "" << qsizetype(13) << qint64(1);
    // Three bytes do not hold even the first line. The test is reported without an answer line,
    // and cutTest shows that the limit cut it short.
    QTest::newRow("a limit inside the first line")
        << source << settings() << 5 << QStringList{} << qint64(1) << qint64(1)
        << "Преобразование остановится на тесте № 1 (строка 1): нет строки ответа после строки "
           "вопроса."
        << qsizetype(3) << qint64(1);
    // The limit of 11 falls right after the second line. As the next line is empty, the test is
    // complete, and cutTest stays 0.
    QTest::newRow("a limit just before an empty line cuts no test")
        << source << settings() << 5 << QStringList{"ZQ=z "} << qint64(0) << qint64(0) << ""
        << qsizetype(11) << qint64(0);
}

void TestConversion::sample()
{
    QFETCH(QString, source);
    QFETCH(ConversionSettings, settings);
    QFETCH(int, maxTests);
    QFETCH(QStringList, rows);
    QFETCH(qint64, test);
    QFETCH(qint64, line);
    QFETCH(QString, problem);
    QFETCH(qsizetype, maxBytes);
    QFETCH(qint64, cutTest);

    for (const char *encoding : Encodings) {
        // The sources are plain ASCII, so a byte limit falls at the same place in both encodings.
        const SampleRows sample =
            sampleRows(loaded(source, encoding), settings, maxTests, maxBytes);
        QCOMPARE(sample.rows, rows);
        QCOMPARE(sample.test, test);
        QCOMPARE(sample.line, line);
        QCOMPARE(sample.problem, problem);
        QCOMPARE(sample.cutTest, cutTest);
    }
}

// The sign is found wherever it stands in a line of any length, and nowhere else: each line of
// a test is marked or not, its answer taken or not.
void TestConversion::signAnywhereInALine()
{
    ConversionSettings s;
    s.Format = ConversionSettings::AnswerMarked;
    s.SY = 1;
    QString source;
    QStringList expected;
    // A position of -1 stands for a line without the sign. Each length gives one such line and one
    // for every position, 820 + 40 = 860 tests in all.
    for (int length = 1; length <= 40; ++length) {
        for (int at = -1; at < length; ++at) {
            // The filler letter takes two bytes in UTF-8 and the sign one. A marked line of 40
            // characters is 79 bytes there and 40 in Windows-1251, so the sign is met at many byte
            // offsets.
            QString line(length, QChar(u'ж'));
            if (at >= 0)
                line[at] = u'+';
            source += QStringLiteral("Вопрос\n") + line + QStringLiteral("\n\n");
            // The whole line is the answer, followed by one space. The shortest marked line gives
            // "В=+ ", and an unmarked one just "В=".
            expected.append(QStringLiteral("В=") + (at >= 0 ? line + u' ' : QString()));
        }
    }
    for (const char *encoding : Encodings) {
        const ConversionResult r = ConvertTests(loaded(source, encoding), s);
        QCOMPARE(r.status, ConversionResult::Status::Done);
        QStringList rows = r.rows.texts();
        QStringList want = expected;
        // All the rows share the key В, so both lists are sorted the same way here and the order
        // the run chose among them does not matter.
        rows.sort();
        want.sort();
        QCOMPARE(rows, want);
    }
}

// No application object is created: the engine is called directly, and the tests start no process
// and need no event loop.
QTEST_APPLESS_MAIN(TestConversion)
#include "tst_conversion.moc"

/*
 * Feeds small banks of tests, written out in data rows, to CheckTests and compares the reported
 * problems with expected lines. A source is encoded as Windows-1251 and as UTF-8, loaded into a
 * TestText and checked; the result becomes short strings, so that kind, test, line and text are
 * compared together. The same text is then checked in two parts and with a constant key hash,
 * which must change nothing, and converted with skipping on, where the skipped tests must agree
 * with the errors. Separate functions cover an unreadable byte, a bank without errors and a
 * refused format.
 */
#include "check/TestCheck.h"
#include "engine/Conversion.h"

#include <QTest>

#include "EngineSupport.h"

#include "TestSupport.h"

#include <functional>

using namespace brevaro;

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, so the settings type is
// declared to it. The macro specialises a Qt template and has to stand outside any namespace,
// ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(brevaro::ConversionSettings)

namespace {

// Sources in problems_data() must use only characters that Windows-1251 has, since each row runs
// in both encodings. The no-break space, the micro sign, "ё" and "«»" all qualify.
const char *const Encodings[] = {"windows-1251", "UTF-8"};

TestText loaded(const QByteArray &bytes, const char *encoding)
{
    return loadedFixture(bytes, encoding);
}

// The generic lambdas in the rows, such as [](auto &s) { s.KB = "2"; }, convert to this
// std::function type. Without an argument the function is empty and the start values stay as they
// are.
ConversionSettings settings(const std::function<void(ConversionSettings &)> &change = {})
{
    return settingsWith(change);
}

// "E 3:7 fragment": kind, test, line, and a piece of the text.
QStringList described(const CheckResult &result)
{
    QStringList out;
    // The text is filled in last: each arg() call replaces the lowest place marker left, so a "%1"
    // inside a problem's text could not be taken for one.
    for (const TestProblem &p : result.problems)
        out.append(QStringLiteral("%1 %2:%3 %4")
                       .arg(QChar(p.kind == TestProblem::Kind::Error ? u'E' : u'W'))
                       .arg(p.test)
                       .arg(p.line)
                       .arg(p.text));
    return out;
}

// Each expected line's text is a fragment of the problem's text.
bool matches(const QStringList &got, const QStringList &want)
{
    // The sizes are compared first, so an extra or an absent problem fails the row and the loop
    // can index both lists alike.
    if (got.size() != want.size())
        return false;
    for (qsizetype i = 0; i < got.size(); ++i) {
        // The first two space-separated sections are the place, compared exactly; the rest is the
        // fragment, its own spaces kept. "E 2:4 нет строки ответа" gives the place "E 2:4" and the
        // fragment "нет строки ответа". Order counts, because entry i is only compared with entry
        // i.
        const QString place = want.at(i).section(u' ', 0, 1);
        const QString fragment = want.at(i).section(u' ', 2);
        if (got.at(i).section(u' ', 0, 1) != place || !got.at(i).contains(fragment))
            return false;
    }
    return true;
}

// Two tests, of which only the second has a line with "+". Under the first template nothing is
// wrong here; under the marked one the first test has no answer, which cleanFileHasNoProblems()
// relies on.
const QString Clean = QStringLiteral("1. Столица России\n"
                                     "а) Москва\n"
                                     "б) Казань\n"
                                     "\n"
                                     "2. Сколько планет\n"
                                     "а) восемь +\n");

} // namespace

// Qt Test runs the private slots as test functions. problems_data() is not a test of its own: it
// fills the table from which problems() is run once per row.
class TestCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void problems_data();
    void problems();
    void unreadableCharacters();
    void cleanFileHasNoProblems();
    void unsupportedFormat();
};

void TestCheck::problems_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no answer line, the run would stop; later tests still checked")
        << QStringLiteral("1. Вопрос один\na) да\n\n2. Вопрос без ответа\n\n\n3. Вопрос\n"
                          "а) ответ\n\n4. Ещё вопрос без ответа\n")
        << settings() << QStringList{"E 2:4 нет строки ответа", "E 4:10 нет строки ответа"};
    QTest::newRow("no question line")
        << QStringLiteral("первый\nвопрос\nа) ответ\n\nодна строка\n")
        << settings([](auto &s) { s.Number = 2; }) << QStringList{"E 2:5 нет строки вопроса"};
    QTest::newRow("letter limit not an integer: once, for the whole bank")
        << Clean << settings([](auto &s) { s.KB = "семь"; })
        << QStringList{"E 1:1 количество букв не является целым числом (так в каждом тесте)"};
    QTest::newRow("word limit not an integer")
        << Clean << settings([](auto &s) { s.KS = "5x"; })
        << QStringList{"E 1:1 количество слов не является целым числом"};
    QTest::newRow("marked: no marked line, and two marked lines")
        << QStringLiteral("1. Вопрос\nа) да\nб) нет\n\n2. Вопрос два\nа) да +\nб) нет +\n")
        << settings([](auto &s) { s.Format = 1; })
        << QStringList{"W 1:1 нет строки со знаком «+»", "W 2:6 строк со знаком «+»: 2"};
    // Answers are read from character 4 by default. The marked line here is one character long, so
    // nothing is left of it.
    QTest::newRow("marked: an empty answer points at the marked line")
        << QStringLiteral("1. Вопрос\nа) да\n+\n") << settings([](auto &s) { s.Format = 1; })
        << QStringList{"W 1:3 ответ пустой"};
    QTest::newRow("no answer line under question line 2: the question's line, as the run says")
        << QStringLiteral("Тема\nВопрос\nа) да\n\nТема\nВопрос без ответа\n")
        << settings([](auto &s) { s.Number = 2; }) << QStringList{"E 2:6 нет строки ответа"};
    QTest::newRow("a line of spaces joins two tests")
        << QStringLiteral("1. Вопрос\nа) да\n   \n2. Вопрос два\nа) нет\n\t\n\n3. Третий\nа) да\n")
        << settings() << QStringList{"W 1:3 строка из одних пробелов"};
    QTest::newRow("a line of no-break spaces joins two tests")
        << QStringLiteral("1. Вопрос\nа) да\n\u00A0\u00A0\n2. Вопрос два\nа) нет\n") << settings()
        << QStringList{"W 1:3 строка из неразрывных пробелов не разделяет тесты"};
    QTest::newRow("a form feed joins two tests")
        << QStringLiteral("1. Вопрос\nа) да\n\f\n2. Вопрос два\nа) нет\n") << settings()
        << QStringList{"W 1:3 строка со знаком перевода страницы не разделяет тесты"};
    QTest::newRow("a line of spaces after an empty line starts the next test")
        << QStringLiteral("1. Вопрос\nа) да\n\n   \n2. Вопрос два\nа) нет\n") << settings()
        << QStringList{"W 2:4 строка из одних пробелов или табуляций начинает тест"};
    QTest::newRow("code 26 mid-file: what follows is not read")
        << QStringLiteral("1. Вопрос\nа) да\n\n\u001A2. Вопрос два\nа) нет\n") << settings()
        << QStringList{"W 0:4 знак конца файла (код 26)"};
    QTest::newRow("code 26 at the end: nothing to say")
        << QStringLiteral("1. Вопрос\nа) да\n\u001A\r\n") << settings() << QStringList{};
    // The key starts from character 19, past the end of both questions: only the initials after
    // spaces are left.
    QTest::newRow("empty answer and empty key")
        << QStringLiteral("1. Вопрос один\na)\n\nВопрос\nа) ответ\n")
        << settings([](auto &s) { s.KV = 20; })
        << QStringList{"W 1:2 ответ пустой", "W 2:4 ключ пустой"};
    // With two letters both questions give "КН". Three give "КНВ" twice, and four give "КНВИ" and
    // "КНВС", so 4 is the smallest limit that parts them. The third test equals the first in full
    // and is reported as a repeat instead.
    QTest::newRow("same key, other answer: the letter limit that tells them apart")
        << QStringLiteral("Кто написал Войну и мир\nа) Толстой\n\nКто написал Вишнёвый сад\n"
                          "а) Чехов\n\nКто написал Войну и мир\nа) Толстой\n")
        << settings([](auto &s) { s.KB = "2"; })
        << QStringList{"W 2:4 тот же ключ «КН», что у теста 1 (строка 1), но другой ответ; "
                       "их различит количество букв 4",
                       "W 3:7 повторяет тест 1 (строка 1)"};
    QTest::newRow("same key, other answer: no letter limit tells them apart")
        << QStringLiteral("Кто автор\nа) Толстой\n\nКто автор\nа) Чехов\n") << settings()
        << QStringList{"W 2:4 тот же ключ «КА», что у теста 1 (строка 1), но другой ответ; "
                       "количество букв их не различит"};
    // Tests far apart, found again from where they start after the walk; in two parts, across
    // the cut.
    QString far;
    // Twenty letters without "К" and "А". Test i takes letter i % 20 for its first word and letter
    // i / 20 for its second, a pair no other i up to 200 has, so the filler keys neither meet each
    // other nor the key "КА".
    const QString letters = QStringLiteral("БВГДЕЖЗИЛМНОПРСТУФХЦ");
    for (int i = 1; i <= 200; ++i) {
        if (i == 5 || i == 190)
            far += QStringLiteral("Кто автор\nа) Толстой\n\n");
        else if (i == 140)
            far += QStringLiteral("Кто автор\nа) Чехов\n\n");
        else
            far += QStringLiteral("%1ит %2ор\nа) ответ\n\n")
                       .arg(letters.at(i % 20))
                       .arg(letters.at(i / 20));
    }
    QTest::newRow("same key far apart") << far << settings()
                                        << QStringList{"W 140:418 тот же ключ «КА», что у теста 5 "
                                                       "(строка 13), но другой ответ",
                                                       "W 190:568 повторяет тест 5 (строка 13)"};
    // All three tests give the same row, with the answer "Москва", but only the second and third
    // agree in their other lines. The repeat must therefore name test 2, not the first test that
    // has the row.
    QTest::newRow("a repeat of a test that is not the first with its row")
        << QStringLiteral("Столица\nа) Москва\nб) Тверь\n\nСтолица\nа) Москва\nб) Казань\n\n"
                          "Столица\nа) Москва\nб) Казань\n")
        << settings() << QStringList{"W 3:9 повторяет тест 2 (строка 5)"};
    QTest::newRow("a repeat of a test after one with another answer")
        << QStringLiteral("Кто автор\nа) Толстой\n\nКто автор\nа) Чехов\n\nКто автор\nа) Толстой\n")
        << settings()
        << QStringList{"W 2:4 тот же ключ «КА», что у теста 1 (строка 1), но другой ответ",
                       "W 3:7 повторяет тест 1 (строка 1)"};
    QTest::newRow("same key and answer, different tests: nothing to say")
        << QStringLiteral("Кто автор\nа) Толстой\nб) Чехов\n\nКто автор\nа) Толстой\nб) Гоголь\n")
        << settings() << QStringList{};
    QTest::newRow("Latin letters in Cyrillic words, once a line")
        << QStringLiteral("Столица Poccии и Франции\nа) Mосква и Пaриж, Paris\n") << settings()
        << QStringList{"W 1:1 латинские буквы «P» (1-я), «o» (2-я), «c» (3-я), «c» (4-я) в русском "
                       "слове «Poccии»",
                       "W 1:2 латинская «M» в русском слове «Mосква», 1-я буква (в строке таких "
                       "слов: 2)"};
    QTest::newRow("one Latin letter, named with its place")
        << QStringLiteral("Кто написaл «Войну и мир»\nа) Толстой\n") << settings()
        << QStringList{"W 1:1 латинская «a» в русском слове «написaл», 6-я буква"};
    QTest::newRow("a Cyrillic lookalike in a Latin word")
        << QStringLiteral("Что такое Windоws\nа) система\n") << settings()
        << QStringList{"W 1:1 русская «о» в латинском слове «Windоws», 5-я буква"};
    // A sign that is a letter in neither script keeps the word whole, in every encoding.
    QTest::newRow("a micro sign inside a mixed word")
        << QStringLiteral("Единица aµб\nа) да\n") << settings()
        << QStringList{"W 1:1 латинская «a» в русском слове «aµб», 1-я буква"};
    QTest::newRow("words apart: a no-break space and a dash are no part of a word")
        << QStringLiteral("Город\u00A0Paris — Париж\nа) да\n") << settings() << QStringList{};
}

void TestCheck::problems()
{
    QFETCH(QString, source);
    // QFETCH looks a column up by the variable's name and type, both of which must match
    // addColumn. From here on this local variable hides the helper settings() of the same name.
    QFETCH(ConversionSettings, settings);
    QFETCH(QStringList, expected);

    for (const char *encoding : Encodings) {
        const TestText text = loaded(encoded(source, encoding), encoding);
        const CheckResult result = CheckTests(text, settings);
        const QStringList got = described(result);
        QVERIFY2(matches(got, expected),
                 qPrintable(QStringLiteral("%1:\n  got:  %2\n  want: %3")
                                .arg(QString::fromLatin1(encoding), got.join("\n        "),
                                     expected.join("\n        "))));
        // CheckTests counts tests on its own walk; the number has to agree with CountTests on the
        // same text.
        QCOMPARE(result.testCount, CountTests(text));

        // Walked in two parts at once, as a large bank is: the same findings.
        CheckOptions twoParts;
        // A threshold of one byte makes even these short sources go through the two-part walk. The
        // full problem texts are compared here, not just fragments, so numbers and lines must come
        // out the same on both sides of the cut.
        twoParts.twoPartMinimumBytes = 1;
        const CheckResult parts = CheckTests(text, settings, twoParts);
        QCOMPARE(described(parts), got);
        QCOMPARE(parts.testCount, result.testCount);
        QCOMPARE(parts.errors, result.errors);

        // Every key with the same hash: each test's key is compared with every other's.
        CheckOptions oneHash;
        // An equal hash may only suggest an equal key. With the constant 7 all keys collide, and
        // the findings stay the same only if the keys themselves are compared as well.
        oneHash.keyHash = [](QByteArrayView) { return size_t(7); };
        QCOMPARE(described(CheckTests(text, settings, oneHash)), got);
        oneHash.twoPartMinimumBytes = 1;
        QCOMPARE(described(CheckTests(text, settings, oneHash)), got);

        // Every error is where the run stops or what it skips.
        RunOptions skip;
        skip.skipFaulty = true;
        const ConversionResult run = ConvertTests(text, settings, skip);
        QList<qint64> errorTests, skippedTests;
        for (const TestProblem &p : result.problems) {
            if (p.kind == TestProblem::Kind::Error)
                errorTests.append(p.test);
        }
        for (const SkippedTest &t : run.skipped) {
            // A limit that is no integer fails in each test: the run lists them all, the check
            // reports the first only. For Clean with KB "семь" the run skips tests 1 and 2 and the
            // check has one error, so a limit reason is taken only while the list is empty.
            if (skippedTests.isEmpty() || (t.reason != StopReason::LetterLimitNotInteger &&
                                           t.reason != StopReason::WordLimitNotInteger))
                skippedTests.append(t.test);
        }
        QCOMPARE(errorTests, skippedTests);
        QCOMPARE(result.errors, qint64(errorTests.size()));
        QCOMPARE(result.warnings, qint64(result.problems.size() - errorTests.size()));
    }
}

void TestCheck::unreadableCharacters()
{
    // An invalid UTF-8 byte in the third line of the second test.
    QByteArray bytes = encoded(QStringLiteral("Вопрос один\nа) да\n\nВопрос два\nа) нет\n"
                                              "б) и"),
                               "UTF-8");
    bytes += "\xFF\n";
    const TestText text = loaded(bytes, "UTF-8");
    QCOMPARE(text.replacedCount(), qint64(1));
    const CheckResult result = CheckTests(text, settings());
    QVERIFY2(matches(described(result), {"W 2:6 не удалось прочитать в кодировке UTF-8"}),
             qPrintable(described(result).join('\n')));
}

void TestCheck::cleanFileHasNoProblems()
{
    for (int format : {0, 1}) {
        const TestText text = loaded(encoded(Clean, "UTF-8"), "UTF-8");
        const ConversionSettings s = settings([format](auto &c) { c.Format = format; });
        const CheckResult result = CheckTests(text, s);
        const QStringList got = described(result);
        // The first test has no "+" under the marked template.
        QCOMPARE(got, format == 0 ? QStringList{}
                                  : QStringList{"W 1:1 нет строки со знаком «+»: ответ пустой"});
        QCOMPARE(result.testCount, qint64(2));
        // The format number doubles as the expected number of warnings: 0 under the first template
        // and 1 under the marked one, where the first test has no "+".
        QCOMPARE(checkSummary(result),
                 QStringLiteral("тестов: 2, ошибок: 0, предупреждений: %1").arg(format));
    }
}

void TestCheck::unsupportedFormat()
{
    const TestText text = loaded(encoded(Clean, "UTF-8"), "UTF-8");
    const ConversionSettings s = settings([](auto &c) { c.Format = 2; });
    const CheckResult result = CheckTests(text, s);
    // A failed QCOMPARE returns from the function, so the number of errors is confirmed before
    // front() is called, which needs a list that is not empty.
    QCOMPARE(result.errors, qint64(1));
    QCOMPARE(result.problems.front().text, s.formatProblem());
}

// No application object is created: nothing in these tests needs an event loop or a display.
QTEST_APPLESS_MAIN(TestCheck)
#include "tst_check.moc"

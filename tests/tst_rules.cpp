/*
 * Pins the rules that turn the lines of one test into a row of key and answer. Tables of input and
 * expected result run through CountWords and FindNthSpace, then through BuildAbbreviation and
 * CollectAnswer, and last through MakeRow, which joins the two parts. The settings are built
 * afresh in each test, and fields a test does not set keep the values that startValues() checks.
 * Input a rule cannot work with ends in a ConversionError, and separate tables check its reason,
 * including which reason wins when two apply.
 */
#include "engine/Conversion.h"

#include <QTest>

#include <climits>

using namespace brevaro;

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH pass their
// values. The macro has to stand outside every namespace, hence the full name.
Q_DECLARE_METATYPE(brevaro::StopReason)

namespace {

const QString Utf8 = QStringLiteral("UTF-8");
const QString Windows1251 = QStringLiteral("windows-1251");

TextEncoding encodingNamed(const QString &name)
{
    // Every name but the Windows-1251 constant gives UTF-8, so a further encoding in the tables
    // needs a branch here first.
    return name == Windows1251 ? TextEncoding::windows1251() : TextEncoding::utf8();
}

// The reason a rule stopped with, or None when it did not throw.
template <class F> StopReason stopOf(F &&f)
{
    // Only ConversionError is turned into a value. Any other exception passes through and fails
    // the test, rather than being taken for a stop.
    try {
        f();
    } catch (const ConversionError &e) {
        return e.reason();
    }
    return StopReason::None;
}

} // namespace

// Each table stands in the slot ending in _data, which Qt Test calls before the slot of the same
// name. Rules that can stop have a second pair of slots, because there the result is a reason and
// not a text.
class TestRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startValues();
    void countWords_data();
    void countWords();
    void findNthSpace_data();
    void findNthSpace();
    void abbreviation_data();
    void abbreviation();
    void abbreviationStops_data();
    void abbreviationStops();
    void answer_data();
    void answer();
    void answerStops_data();
    void answerStops();
    void makeRow_data();
    void makeRow();
};

// Other tests build on these values. answer() leaves Number at 1, for example, and
// abbreviationStops() leaves Format at 0, so a changed start value can shift results there too.
void TestRules::startValues()
{
    const ConversionSettings s;
    QCOMPARE(s.Format, 0);
    QCOMPARE(s.KB, QStringLiteral("7"));
    QCOMPARE(s.KS, QStringLiteral("5"));
    QCOMPARE(s.Znak, QStringLiteral("+"));
    QCOMPARE(s.KV, 1);
    QCOMPARE(s.SY, 4);
    QCOMPARE(s.Number, 1);
}

// The count is the number of spaces in the trimmed line plus one. Two spaces in a row therefore
// count twice, "one  two" giving 3, and a line with nothing left after trimming still gives 1.
void TestRules::countWords_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("four words") << "one two three four" << qint64(4);
    QTest::newRow("two spaces count twice") << "one  two" << qint64(3);
    QTest::newRow("surrounding spaces trimmed") << "  one two  " << qint64(2);
    // Trimming takes control characters off both ends as well as spaces. Inside the line they are
    // ordinary characters, as the tab in the next row shows.
    QTest::newRow("control characters trimmed") << "\t\r one two\x01" << qint64(2);
    QTest::newRow("tab does not separate") << "one\ttwo" << qint64(1);
    // Only the plain space separates. A check for white space in general, such as QChar::isSpace,
    // would split here and give 2.
    QTest::newRow("no-break space does not separate")
        << QStringLiteral("one\u00A0two") << qint64(1);
    QTest::newRow("empty") << "" << qint64(1);
    QTest::newRow("spaces only") << "    " << qint64(1);
    QTest::newRow("astral characters") << QStringLiteral("😀 😀 😀") << qint64(3);
}

void TestRules::countWords()
{
    QFETCH(QString, question);
    QFETCH(qint64, expected);
    QCOMPARE(CountWords(question), expected);
}

// Positions count from 1 in the trimmed line, and 0 means there is no such space. In "one two
// three four" the spaces stand at 4, 8 and 14.
void TestRules::findNthSpace_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<qint64>("k");
    QTest::addColumn<qint64>("expected");

    const QString q = QStringLiteral("one two three four");
    QTest::newRow("first space") << q << qint64(1) << qint64(4);
    QTest::newRow("second space") << q << qint64(2) << qint64(8);
    QTest::newRow("last space") << q << qint64(3) << qint64(14);
    QTest::newRow("too few spaces") << q << qint64(4) << qint64(0);
    // Zero asks for no space at all, yet gives 1 when the trimmed line has any character and 0
    // when it has none. The abbreviation with limit zero keeps one character in line with this.
    QTest::newRow("zero on a non-empty line") << q << qint64(0) << qint64(1);
    QTest::newRow("negative") << q << qint64(-1) << qint64(0);
    QTest::newRow("most negative") << q << qint64(INT_MIN) << qint64(0);
    QTest::newRow("largest") << q << qint64(INT_MAX) << qint64(0);
    // The position refers to the line after trimming: 4, where the line as given has that space at
    // 7.
    QTest::newRow("position in the trimmed line") << "   one two" << qint64(1) << qint64(4);
    QTest::newRow("trailing spaces are trimmed away") << "one   " << qint64(1) << qint64(0);
    QTest::newRow("second of two spaces in a row") << "a  b" << qint64(2) << qint64(3);
    QTest::newRow("zero on an empty line") << "" << qint64(0) << qint64(0);
    QTest::newRow("zero on a line of spaces") << "   " << qint64(0) << qint64(0);
    // Positions count whole characters, not UTF-16 units. The second space is the fourth
    // character, though it would be the fifth unit because the emoji takes two.
    QTest::newRow("astral character counts as one")
        << QStringLiteral("😀 b 😀 c") << qint64(2) << qint64(4);
}

void TestRules::findNthSpace()
{
    QFETCH(QString, question);
    QFETCH(qint64, k);
    QFETCH(qint64, expected);
    QCOMPARE(FindNthSpace(question, k), expected);
}

void TestRules::abbreviation_data()
{
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("questionStart");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("expected");

    // The defaults are the plain case: start at the first character, Format 0 and UTF-8. Number is
    // 1 throughout, so the question is the first line of the block; the second line is there only
    // to make up a test.
    const auto row = [](const char *name, const QString &question, const QString &letters,
                        const QString &expected, int questionStart = 1, int format = 0,
                        const QString &encoding = Utf8) {
        QTest::newRow(name) << QStringList{question, QStringLiteral("a) answer")} << 1 << format
                            << letters << questionStart << encoding << expected;
    };

    const QString q = QStringLiteral("one two three four");
    // Four words are more than the limit of 2, so the line is cut at the second space, position 8,
    // and "one two " gives OT. A limit equal to the number of words cuts nothing.
    row("limit below the words: cut after the second space", q, "2", "OT");
    row("limit above the words: whole line", q, "7", "OTTF");
    row("limit equal to the words: whole line", q, "4", "OTTF");
    row("limit three", q, "3", "OTT");
    // Each space contributes the character after it, whatever that is. In "one  two" the first
    // space is followed by a space and the second by t, so the result is O, a space and T.
    row("two spaces give a space", "one  two", "5", "O T");
    row("two spaces, cut after the first", "one  two", "1", "O");
    // The double space makes the count 3, so the limit of 2 cuts. The cut "one  " keeps both
    // spaces: the first contributes the second, and nothing follows the second.
    row("two spaces, cut after the second", "one  two", "2", "O ");
    // Leading spaces and a $ for hexadecimal are accepted in the limit. Trailing spaces are not,
    // as abbreviationStops_data() shows.
    row("limit as integer text with spaces", q, "  2", "OT");
    row("limit as hexadecimal", q, "$2", "OT");
    // Zero and negative limits follow FindNthSpace: it gives 1 for zero, which leaves one
    // character, and 0 for a negative number, which leaves none.
    row("limit zero: first character", "one two", "0", "O");
    row("limit negative: empty", "one two", "-1", "");
    row("limit most negative: empty", "one two", "-2147483648", "");
    row("limit largest", q, "2147483647", "OTTF");

    // A start above 2 moves the first letter only, to the character before the start: start 3
    // takes the n of "one". The initials after the spaces stay as they are.
    row("start 3, whole line: second character then initials", q, "7", "NTTF", 3);
    // The cut takes 8 characters from the second one on, "ne two t". Its own second character is
    // e, and its two spaces add T and T, which gives ETT.
    row("start 3, cut: applied to the line and again to the cut", q, "2", "ETT", 3);
    // The cut takes 4 characters from the third one on, "e tw". Its third character is t, and the
    // t after its space comes once more.
    row("start 4, cut", q, "1", "TT", 4);
    row("start 0 is the first character", q, "7", "OTTF", 0);
    row("start 2 is the first character", q, "2", "OT", 2);
    row("start most negative", q, "2", "OT", INT_MIN);
    // The start lies past the line, so there is no first letter, but the three spaces still give
    // theirs. In the next row the cut itself is empty, so nothing is left.
    row("start largest, whole line: initials only", q, "7", "TTF", INT_MAX);
    row("start largest, cut: empty", q, "2", "", INT_MAX);
    row("marked template ignores the start", q, "7", "OTTF", 3, 1);
    row("marked template ignores the start, cut", q, "2", "OT", INT_MAX, 1);

    // The limit is measured in the trimmed line, where the first space is at 4, but the cut is
    // made in the line as given. That leaves "  on", and so two spaces and an O.
    row("leading spaces end the cut earlier", "  one two three", "1", "  O");
    row("tab is part of a word", "one\ttwo three", "7", "OT");
    // The first character is a space, and the first two spaces each contribute the one after them.
    // The third has nothing after it, which makes three in all.
    row("spaces only", "   ", "7", "   ");
    row("spaces only, limit zero", "   ", "0", "");
    row("empty question", "", "7", "");
    row("empty question, limit zero", "", "0", "");
    row("space at the end gives nothing", "one two ", "7", "OT");
    row("digits and punctuation pass", "1. what is it", "3", "1WI");

    row("Cyrillic, limit 3", QStringLiteral("Как называется столица России?"), "3",
        QStringLiteral("КНС"));
    row("Cyrillic, limit 7", QStringLiteral("Как называется столица России?"), "7",
        QStringLiteral("КНСР"));
    // The same letters go through both encodings, where upper-casing must agree. The suffix keeps
    // the row names apart.
    for (const QString &enc : {Utf8, Windows1251}) {
        const QByteArray suffix = ", " + enc.toLatin1();
        row(("yo to capital yo" + suffix).constData(), QStringLiteral("ёж ёлка Ёлки"), "7",
            QStringLiteral("ЁЁЁ"), 1, 0, enc);
        row(("Ukrainian yi" + suffix).constData(), QStringLiteral("їжак і є"), "7",
            QStringLiteral("ЇІЄ"), 1, 0, enc);
    }
    // Windows-1251 has the micro sign but no Greek capital mu, so there the character has to stay.
    // UTF-8 can hold the capital, so the next row expects it.
    row("micro sign stays in windows-1251", QStringLiteral("µ b"), "7", QStringLiteral("µB"), 1, 0,
        Windows1251);
    row("micro sign becomes capital mu in UTF-8", QStringLiteral("µ b"), "7",
        QStringLiteral("\u039CB"), 1, 0, Utf8);
    row("astral character is one character for the cut", QStringLiteral("😀 b c"), "1",
        QStringLiteral("😀"));
    row("astral character is one character for the start", QStringLiteral("😀😀 ab cd"), "7",
        QStringLiteral("😀AC"), 3);
    // The letter takes two UTF-16 units. Upper-casing one unit at a time would leave it unchanged.
    row("astral letter upper-cased", QStringLiteral("\U00010428x yz"), "7",
        QStringLiteral("\U00010400Y"));

    // Needs a block and a Number of its own, which the helper above does not offer. Number 2
    // points at the second line, so "intro here" plays no part.
    QTest::newRow("question on line Number - 1")
        << QStringList{"intro here", "one two", "answer"} << 2 << 0 << "7" << 1 << Utf8 << "OT";
}

void TestRules::abbreviation()
{
    QFETCH(QStringList, block);
    QFETCH(int, number);
    QFETCH(int, format);
    QFETCH(QString, letters);
    QFETCH(int, questionStart);
    QFETCH(QString, encoding);
    QFETCH(QString, expected);

    ConversionSettings s;
    s.Number = number;
    s.Format = format;
    s.KB = letters;
    s.KV = questionStart;
    QCOMPARE(BuildAbbreviation(block, s, encodingNamed(encoding)), expected);
}

// The question line is looked up before the limit is read, so with both at fault the reason is
// NoQuestionLine.
void TestRules::abbreviationStops_data()
{
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<StopReason>("reason");

    const QStringList two = {"one two", "answer"};
    QTest::newRow("empty block") << QStringList{} << 1 << "7" << StopReason::NoQuestionLine;
    QTest::newRow("Number past the block") << two << 3 << "7" << StopReason::NoQuestionLine;
    QTest::newRow("Number 0") << two << 0 << "7" << StopReason::NoQuestionLine;
    // With INT_MIN, Number - 1 does not fit an int, so the range has to be settled before the
    // subtraction.
    QTest::newRow("Number most negative") << two << INT_MIN << "7" << StopReason::NoQuestionLine;
    QTest::newRow("Number largest") << two << INT_MAX << "7" << StopReason::NoQuestionLine;
    QTest::newRow("missing line before a bad limit")
        << two << 3 << "abc" << StopReason::NoQuestionLine;
    QTest::newRow("limit a word") << two << 1 << "abc" << StopReason::LetterLimitNotInteger;
    QTest::newRow("limit empty") << two << 1 << "" << StopReason::LetterLimitNotInteger;
    QTest::newRow("limit with a trailing space")
        << two << 1 << "7 " << StopReason::LetterLimitNotInteger;
    // One more than the largest 32-bit integer, which abbreviation_data() still accepts as a
    // limit.
    QTest::newRow("limit too large")
        << two << 1 << "2147483648" << StopReason::LetterLimitNotInteger;
    // The limit is read even when the question has no characters. CollectAnswer differs: it reads
    // its limit only once there is a word.
    QTest::newRow("bad limit on an empty question")
        << QStringList{"", "answer"} << 1 << "x" << StopReason::LetterLimitNotInteger;
}

void TestRules::abbreviationStops()
{
    QFETCH(QStringList, block);
    QFETCH(int, number);
    QFETCH(QString, letters);
    QFETCH(StopReason, reason);

    ConversionSettings s;
    s.Number = number;
    s.KB = letters;
    QCOMPARE(stopOf([&] { BuildAbbreviation(block, s); }), reason);
}

void TestRules::answer_data()
{
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("answerStart");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("expected");

    // Format 0 takes the line after the question. The question carries the sign on purpose: it
    // must have no influence here.
    const auto first = [](const char *name, const QString &answerLine, const QString &words,
                          int answerStart, const QString &expected) {
        QTest::newRow(name) << QStringList{QStringLiteral("question +"), answerLine} << 0 << words
                            << answerStart << "+" << expected;
    };
    // Format 1 looks for the sign in all lines, so these rows give the whole block.
    const auto marked = [](const char *name, const QStringList &block, const QString &words,
                           int answerStart, const QString &sign, const QString &expected) {
        QTest::newRow(name) << block << 1 << words << answerStart << sign << expected;
    };

    // The label "а) " takes up three characters, so start 4 begins at the word itself. Each word
    // is followed by a space, the last one included.
    first("start 4 drops the label", QStringLiteral("а) Москва"), "5", 4,
          QStringLiteral("Москва "));
    // The limit lets one word more through than it says: with 2 the words a, b and c are kept.
    // That is also why zero and negative limits below still keep one word.
    first("limit 2 keeps three words", "a b c d e", "2", 1, "a b c ");
    first("limit 5 keeps six words", "a b c d e f g h", "5", 1, "a b c d e f ");
    first("fewer words than the limit", "a b", "5", 1, "a b ");
    first("limit 0 keeps one word", "a b c", "0", 1, "a ");
    first("negative limit keeps one word", "a b c", "-1", 1, "a ");
    first("most negative limit keeps one word", "a b c", "-2147483648", 1, "a ");
    first("largest limit keeps all", "a b c", "2147483647", 1, "a b c ");
    first("limit as hexadecimal", "a b c d", "$1", 1, "a b ");
    // The line has four characters, so start 5 is already past its end. That gives an empty answer
    // and does not stop the conversion.
    first("start past the line: no words", "a) x", "5", 10, "");
    first("start one past the end: no words", "a) x", "5", 5, "");
    first("start at the last character", "a) xy", "5", 5, "y ");
    first("start 1 keeps the whole line", "a) x", "5", 1, "a) x ");
    first("start 0 keeps the whole line", "a) x", "5", 0, "a) x ");
    first("negative start keeps the whole line", "a) x", "5", -3, "a) x ");
    first("most negative start keeps the whole line", "a) x", "5", INT_MIN, "a) x ");
    first("largest start: no words", "a) x", "5", INT_MAX, "");
    // Runs of spaces separate only once here, unlike in CountWords, where each space counts.
    first("runs of spaces give no empty words", "  a   b  ", "5", 1, "a b ");
    first("tab belongs to a word", "a\tb c", "5", 1, "a\tb c ");
    first("sign is not looked at", "a) x +", "5", 4, "x + ");
    first("spaces only: no words", "      ", "5", 1, "");
    // Counted in characters, start 3 is the space after the bracket. Counted in UTF-16 units it
    // would be the bracket itself, which would then show up in the answer.
    first("astral characters count as one", QStringLiteral("😀) ab cd"), "5", 3,
          QStringLiteral("ab cd "));
    // answer() leaves Number at 1, and counted from 0 that is the second line. The question counts
    // from 1, so the same Number points at the question and at the line right after it.
    QTest::newRow("answer line is line Number counted from 0")
        << QStringList{"intro", "question", "the answer"} << 0 << "5" << 1 << "+"
        << "question ";

    const QStringList example = {"2. Largest planet", "a) Jupiter the giant planet of gas",
                                 "b) Mars +", "c) Venus"};
    marked("marked line from its start", example, "3", 4, "+", "Mars + ");
    // With limit 1 the first line stops after two words and ends in a semicolon and a space. The
    // second line runs out of words by itself and ends in a space only.
    marked("limit ends one line, words end the other", {"q", "x y z +", "+p"}, "1", 1, "+",
           "x y; +p ");
    marked("limit ends every line", {"q", "a b c +", "d e f +"}, "0", 1, "+", "a; d; ");
    marked("no marked line", {"q", "a) x", "b) y"}, "5", 1, "+", "");
    // The first line is searched like the rest, so a sign in the question brings the question into
    // the answer.
    marked("question line carries the sign", {"Q + here", "a", "b +"}, "5", 1, "+",
           "Q + here b + ");
    marked("empty sign marks nothing", {"q +", "a +", ""}, "5", 1, "", "");
    // The sign has to occur as a whole. "(*" and "(x)" share characters with it but do not mark
    // their lines.
    marked("sign longer than one character", {"q", "a (*) b", "c (*", "d (x)"}, "5", 1, "(*)",
           "a (*) b ");
    marked("sign is case-sensitive", {"q", "v yes", "V no"}, "5", 1, "V", "V no ");
    // The dot is no pattern. Taken as a regular expression it would match every line with a
    // character in it.
    marked("sign is plain text", {"q", "a.b", "cd"}, "5", 1, ".", "a.b ");
    marked("Cyrillic sign", {"q", QStringLiteral("а) верно"), QStringLiteral("б) Верно!")}, "5", 4,
           QStringLiteral("Верно"), QStringLiteral("Верно! "));
    // The sign is looked for in the whole line, but words are taken only from the start on. Both
    // lines are marked and yet too short to give a word.
    marked("sign before the start: no words", {"q", "+", "a)+"}, "5", 4, "+", "");
    marked("marked lines in order", {"b) two +", "a) one +"}, "5", 4, "+", "two + one + ");
    // With Format 0 a block of one line stops for want of an answer line. Format 1 does not ask
    // for one.
    marked("marked template needs no line after the question", {"only +"}, "5", 1, "+", "only + ");
    // The limit is read only when there is a word to count. Without a marked line, or without
    // words in it, even text that is no number passes unnoticed.
    marked("bad limit without a marked line", {"q", "a"}, "abc", 1, "+", "");
    marked("bad limit on a marked line without words", {"q", "+"}, "abc", 4, "+", "");
    first("bad limit without words", "a)", "abc", 4, "");
    first("bad limit on spaces only", "    ", "x", 1, "");
}

void TestRules::answer()
{
    QFETCH(QStringList, block);
    QFETCH(int, format);
    QFETCH(QString, words);
    QFETCH(int, answerStart);
    QFETCH(QString, sign);
    QFETCH(QString, expected);

    ConversionSettings s;
    s.Format = format;
    s.KS = words;
    s.SY = answerStart;
    s.Znak = sign;
    QCOMPARE(CollectAnswer(block, s), expected);
}

// A missing answer line is reported before a bad limit, in the same order as for the abbreviation.
void TestRules::answerStops_data()
{
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("words");
    QTest::addColumn<StopReason>("reason");

    QTest::newRow("no answer line")
        << QStringList{"q"} << 0 << 1 << "5" << StopReason::NoAnswerLine;
    // The line after the question is line Number counted from 0, so the largest value has to be
    // refused without adding to it, as one more would overflow.
    QTest::newRow("no answer line, Number largest")
        << QStringList{"q", "a"} << 0 << INT_MAX << "5" << StopReason::NoAnswerLine;
    QTest::newRow("no answer line, Number negative")
        << QStringList{"q", "a"} << 0 << -1 << "5" << StopReason::NoAnswerLine;
    QTest::newRow("missing line before a bad limit")
        << QStringList{"q"} << 0 << 1 << "abc" << StopReason::NoAnswerLine;
    // The start is left at its standard value 4, so "a) x" yields the word x. Without a word the
    // bad limit would not be read and nothing would stop.
    QTest::newRow("bad limit with words")
        << QStringList{"q", "a) x"} << 0 << 1 << "abc" << StopReason::WordLimitNotInteger;
    QTest::newRow("empty limit with words")
        << QStringList{"q", "a) x"} << 0 << 1 << "" << StopReason::WordLimitNotInteger;
    QTest::newRow("limit too large with words")
        << QStringList{"q", "a) x"} << 0 << 1 << "99999999999" << StopReason::WordLimitNotInteger;
    // With Format 1 too, the limit is read as soon as a marked line has a word, and a bad one
    // stops the conversion.
    QTest::newRow("bad limit on a marked line")
        << QStringList{"q", "a) x +"} << 1 << 1 << "abc" << StopReason::WordLimitNotInteger;
}

void TestRules::answerStops()
{
    QFETCH(QStringList, block);
    QFETCH(int, format);
    QFETCH(int, number);
    QFETCH(QString, words);
    QFETCH(StopReason, reason);

    ConversionSettings s;
    s.Format = format;
    s.Number = number;
    s.KS = words;
    QCOMPARE(stopOf([&] { CollectAnswer(block, s); }), reason);
}

// The row is the key, an equals sign and the answer, with nothing trimmed or escaped. The space at
// the end of an answer stays in the row.
void TestRules::makeRow_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("key and answer") << "OT"
                                    << "answer one "
                                    << "OT=answer one ";
    QTest::newRow("marked answer ends in a semicolon") << "Q"
                                                       << "a b; "
                                                       << "Q=a b; ";
    QTest::newRow("empty answer") << "KEY"
                                  << ""
                                  << "KEY=";
    QTest::newRow("both empty") << ""
                                << ""
                                << "=";
    // The key "A=", the separator and the answer "=b " give three equals signs in a row. The first
    // one in a row is therefore not always the separator.
    QTest::newRow("equals sign inside kept") << "A="
                                             << "=b "
                                             << "A===b ";
}

void TestRules::makeRow()
{
    QFETCH(QString, key);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(MakeRow(key, answer), expected);
}

// Each test file gets its own main this way, so the two have to be built as separate programs.
QTEST_APPLESS_MAIN(TestRules)
#include "tst_rules.moc"

/*
 * Tests readIntegerText, which turns a text into an optional int, against a table of texts. The
 * data method gives each text with whether it is an integer and its value; the test method runs
 * once per row and compares the value when one is expected. The rows cover signs, leading spaces,
 * hexadecimal prefixes, the ends of the int range, leading zeros and digits outside ASCII.
 */
#include "common/IntegerText.h"

#include <QTest>

using brevaro::readIntegerText;

class TestIntegerText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
};

void TestIntegerText::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<int>("value");

    const auto yes = [](const char *name, const QString &text, int value) {
        QTest::newRow(name) << text << true << value;
    };
    // The 0 just fills the column: read() does not compare the value of a refused text.
    const auto no = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << false << 0;
    };

    yes("decimal", "42", 42);
    yes("zero", "0", 0);
    yes("plus sign", "+7", 7);
    yes("minus sign", "-7", -7);
    yes("minus zero", "-0", 0);
    yes("leading spaces", "   15", 15);
    yes("leading spaces before the sign", "  -3", -3);
    no("space after the sign", "- 3");
    no("trailing space", "15 ");
    no("leading tab", "\t15");
    no("inner space", "1 5");
    no("sign alone", "-");
    no("two signs", "--5");

    yes("dollar hex", "$1F", 31);
    yes("x hex", "x1f", 31);
    yes("X hex", "XfF", 255);
    yes("0x hex", "0x10", 16);
    yes("0X hex", "0X10", 16);
    yes("negative hex", "-$10", -16);
    yes("spaces and sign before 0x", "  +0x7fffffff", 2147483647);
    no("0x alone", "0x");
    no("0X alone", "0X");
    no("dollar alone", "$");
    no("x alone", "x");
    no("hex digits without a prefix", "1F");
    no("hex prefix twice", "0x0x1");
    no("dollar after 0", "0$1");
    no("hex digit out of range", "$1G");
    no("decimal with a hex letter", "12a");

    yes("largest", "2147483647", 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the minus sign would be
    // applied to a wider type.
    yes("smallest", "-2147483648", -2147483647 - 1);
    no("one past the largest", "2147483648");
    no("one below the smallest", "-2147483649");
    no("eleven digits", "99999999999");
    no("twenty-five digits", "9999999999999999999999999");
    yes("hex largest", "$7FFFFFFF", 2147483647);
    yes("hex smallest", "-$80000000", -2147483647 - 1);
    // Hexadecimal texts keep the signed range too: $80000000 is 2147483648, accepted after a minus
    // sign but not alone, and $FFFFFFFF is not read as -1.
    no("hex one past the largest", "$80000000");
    no("hex all ones", "$FFFFFFFF");
    no("hex beyond 64 bits", "0x1FFFFFFFFFFFFFFFF");

    no("empty", "");
    no("spaces only", "   ");
    no("a word", "ten");
    no("decimal point", "1.5");
    // Length alone is no reason to refuse: these 202 characters have the value 12.
    yes("long run of leading zeros", QString(200, u'0') + "12", 12);
    yes("leading zeros before the smallest", "-" + QString(50, u'0') + "2147483648",
        -2147483647 - 1);
    yes("leading zeros after 0x", "0x" + QString(40, u'0') + "1", 1);
    no("Arabic-Indic digits", QStringLiteral("\u0661\u0662"));
    no("fullwidth digits", QStringLiteral("\uFF11\uFF12"));
    no("superscript two", QStringLiteral("\u00B2"));
    no("non-breaking space before digits", QStringLiteral("\u00A012"));
}

void TestIntegerText::read()
{
    QFETCH(QString, text);
    QFETCH(bool, isInteger);
    QFETCH(int, value);

    const std::optional<int> got = readIntegerText(text);
    QCOMPARE(got.has_value(), isInteger);
    if (isInteger)
        QCOMPARE(*got, value);
}

QTEST_APPLESS_MAIN(TestIntegerText)
#include "tst_integertext.moc"

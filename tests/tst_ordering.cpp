/*
 * Sorts lists of short texts with the engine and compares the result with orders written by hand,
 * with a separately built Windows-1251 order and with the same rows in another encoding. Texts go
 * into a RowList, are sorted in place and come back through texts(), so encoding and decoding are
 * tested along with the order. Further tests join lists and write them out as file bytes. Random
 * rows come from generators with fixed seeds, so changing the order or number of draws changes the
 * rows a test sees.
 */
#include "engine/RowList.h"
#include "engine/RowOrdering.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>

using namespace brevaro;

namespace {

// Rows keep the order of the texts, so row i is texts[i] until the list is sorted. Whatever
// appendText reports is not looked at here: callers pass texts the encoding can hold, and order()
// asks encodable() first.
RowList rowsIn(const TextEncoding &encoding, const QStringList &texts)
{
    RowList rows(encoding);
    for (const QString &t : texts)
        rows.appendText(t);
    return rows;
}

// Sorts a fresh list with the default options and leaves the given texts as they were.
QStringList sorted(const TextEncoding &encoding, const QStringList &texts)
{
    RowList rows = rowsIn(encoding, texts);
    SortRows(rows);
    return rows.texts();
}

// True for an empty list too, since all_of over nothing is true, so the empty case runs in each
// encoding.
bool encodable(const TextEncoding &encoding, const QStringList &texts)
{
    return std::all_of(texts.cbegin(), texts.cend(), [&encoding](const QString &t) {
        return encoding.encodeText(t).has_value();
    });
}

// An ordering written apart from the engine: each character weighs its
// Windows-1251 code as Qt's own decoder gives it, or 256 + its code point.
class ReferenceOrder
{
public:
    // Decodes the bytes 1 to 255 one at a time and records which character each gives. For
    // example, byte 193 gives Б, so Б weighs 193. A byte that yields no single character, or the
    // replacement character, gets no entry.
    ReferenceOrder()
    {
        QStringDecoder decoder("windows-1251");
        m_valid = decoder.isValid();
        for (int b = 1; b < 256; ++b) {
            const char byte = char(b);
            // A new decoder for each byte, so nothing carried over from the byte before can change
            // the result.
            const QString c = QStringDecoder("windows-1251").decode(QByteArrayView(&byte, 1));
            if (c.size() == 1 && c.at(0) != QChar::ReplacementCharacter)
                m_codes.insert(c.at(0).unicode(), uint(b));
        }
    }
    // ASCII alone would give 127 entries, so more than 200 means that the upper half was decoded
    // as well.
    bool isValid() const { return m_valid && m_codes.size() > 200; }
    bool has(char32_t c) const { return m_codes.contains(c); }

    // One weight for each code point, not for each UTF-16 unit, so an emoji counts as one
    // character. Codes end at 255 and missing characters start above them: "яΩ" gives 255 and 256
    // + 937 = 1193, which puts it after "яя" with 255 and 255.
    QList<uint> weights(const QString &row) const
    {
        QList<uint> w;
        for (uint c : row.toUcs4())
            w.append(m_codes.value(c, 256 + c));
        return w;
    }
    // A row that is the beginning of another is less than it, and equal rows are not less either
    // way, as the sorting algorithms require.
    bool less(const QString &a, const QString &b) const
    {
        const QList<uint> wa = weights(a), wb = weights(b);
        return std::lexicographical_compare(wa.cbegin(), wa.cend(), wb.cbegin(), wb.cend());
    }

private:
    bool m_valid = false;
    // From a character to its Windows-1251 byte. A character not found here counts as missing from
    // the encoding.
    QHash<char32_t, uint> m_codes;
};

// Random rows over a pool of characters, short enough to share prefixes.
QStringList randomRows(QRandomGenerator &rng, const QList<char32_t> &pool, int count, int maxLength)
{
    QStringList rows;
    for (int i = 0; i < count; ++i) {
        QList<char32_t> chars;
        // The bound is exclusive, hence the + 1: a maxLength of 4 gives lengths 0 to 4, so empty
        // rows occur as well.
        for (int n = int(rng.bounded(maxLength + 1)); n > 0; --n)
            chars.append(pool.at(rng.bounded(pool.size())));
        // Code points past U+FFFF become surrogate pairs here, so a row's size() can exceed the
        // number of characters drawn.
        rows.append(QString::fromUcs4(chars.constData(), chars.size()));
    }
    return rows;
}

// Splits by code point, so a surrogate pair stays one entry. Repeated characters stay repeated,
// which makes randomRows draw them more often.
QList<char32_t> charsOf(const QString &s)
{
    QList<char32_t> out;
    for (uint c : s.toUcs4())
        out.append(c);
    return out;
}

// Characters Windows-1251 has: ASCII, Cyrillic, Ё ё and its punctuation.
const QString In1251 = QStringLiteral(" !+-.0189=?AZaz[~АБЯабяЁёЇїЂђ«»—–№€‰’…\u00A0");
// Characters it lacks.
const QString Outside1251 = QStringLiteral("éΩ中😀\U00010400ß");

} // namespace

class TestOrdering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the _data slot of the same name and runs it once for each row of
    // data, so the names must stay matched.
    void order_data();
    void order();
    void sameOrderInEveryEncoding();
    void againstReference_data();
    void againstReference();
    void joinedLists();
    void fileInPieces_data();
    void fileInPieces();
};

void TestOrdering::order_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty list") << QStringList{} << QStringList{};
    QTest::newRow("one row") << QStringList{"B=x "} << QStringList{"B=x "};
    // Whole rows are compared, not keys cut at the equals sign: "A=" comes before "AB" because =
    // is 61 and B is 66.
    QTest::newRow("prefix key first")
        << QStringList{"B=x ", "A=y ", "AB=z "} << QStringList{"A=y ", "AB=z ", "B=x "};
    // Here the longer key comes first, as 1 is 49 and = is 61.
    QTest::newRow("digit before equals sign")
        << QStringList{"A=", "A1="} << QStringList{"A1=", "A="};
    QTest::newRow("space, digit, letter")
        << QStringList{"AB=x", "A9=x", "A =x"} << QStringList{"A =x", "A9=x", "AB=x"};
    QTest::newRow("shorter row first")
        << QStringList{"A=", "A", "A= "} << QStringList{"A", "A=", "A= "};
    QTest::newRow("capital Latin before small")
        << QStringList{"a=", "Z=", "b="} << QStringList{"Z=", "a=", "b="};
    // The codes are z 122, Б 193, Я 223 and б 225, so the capitals stand together before the small
    // letters.
    QTest::newRow("Cyrillic capital after Latin, before small")
        << QStringList{QStringLiteral("б="), QStringLiteral("Б="), "z=", "Z=", QStringLiteral("Я=")}
        << QStringList{"Z=", "z=", QStringLiteral("Б="), QStringLiteral("Я="),
                       QStringLiteral("б=")};
    // Ё is 168 and ё is 184, both below А at 192, so neither stands beside Е as it would in the
    // alphabet.
    QTest::newRow("Yo and small yo before A")
        << QStringList{QStringLiteral("А="), QStringLiteral("ё="), QStringLiteral("Ё="), "z="}
        << QStringList{"z=", QStringLiteral("Ё="), QStringLiteral("ё="), QStringLiteral("А=")};
    // The codes are € 136, — 151 and Ё 168, while the code points U+20AC, U+2014 and U+0401 run
    // the other way. Sorting by code point would reverse these three.
    QTest::newRow("Windows-1251 codes, not code points")
        << QStringList{QStringLiteral("Ё="), QStringLiteral("—="), QStringLiteral("€="), "z="}
        << QStringList{"z=", QStringLiteral("€="), QStringLiteral("—="), QStringLiteral("Ё=")};
    QTest::newRow("small ya is the last code")
        << QStringList{QStringLiteral("яа="), QStringLiteral("я="), QStringLiteral("Я="),
                       QStringLiteral("ю="),  QStringLiteral("я"),  QStringLiteral("яя")}
        << QStringList{QStringLiteral("Я="), QStringLiteral("ю="),  QStringLiteral("я"),
                       QStringLiteral("я="), QStringLiteral("яа="), QStringLiteral("яя")};
    // я has the highest code, 255, and the missing é weighs 256 + 233 = 489, so even "яя=" comes
    // before "é=".
    QTest::newRow("missing characters after small ya, by code point")
        << QStringList{QStringLiteral("😀="),  QStringLiteral("Ω="), QStringLiteral("я="),
                       QStringLiteral("中="), QStringLiteral("é="), QStringLiteral("яя=")}
        << QStringList{QStringLiteral("я="), QStringLiteral("яя="), QStringLiteral("é="),
                       QStringLiteral("Ω="), QStringLiteral("中="), QStringLiteral("😀=")};
    QTest::newRow("missing character after ya in second place")
        << QStringList{QStringLiteral("яΩ"), QStringLiteral("яя"), QStringLiteral("я"),
                       QStringLiteral("ΩΩ"), QStringLiteral("Ω")}
        << QStringList{QStringLiteral("я"), QStringLiteral("яя"), QStringLiteral("яΩ"),
                       QStringLiteral("Ω"), QStringLiteral("ΩΩ")};
    // In UTF-16 the character U+10400 begins with the unit D801, which is below FFFC. Comparing
    // units instead of code points would put it first.
    QTest::newRow("astral after the rest of the plane")
        << QStringList{QStringLiteral("\U00010400"), QStringLiteral("\uFFFD"),
                       QStringLiteral("\uFFFC")}
        << QStringList{QStringLiteral("\uFFFC"), QStringLiteral("\uFFFD"),
                       QStringLiteral("\U00010400")};
    // Duplicates are neither merged nor dropped: four rows go in and four come out.
    QTest::newRow("equal rows stay whole")
        << QStringList{"B=", "A=x ", "B=", "A=x "} << QStringList{"A=x ", "A=x ", "B=", "B="};
}

void TestOrdering::order()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);

    QCOMPARE(sorted(TextEncoding::utf8(), rows), expected);
    // The same rows in the single-byte encodings that can hold them.
    const std::optional<TextEncoding> koi8 = TextEncoding::fromName(QStringLiteral("KOI8-R"));
    // The optional must be checked before the loop below dereferences it.
    QVERIFY(koi8);
    // Rows with a character that an encoding lacks, such as 😀, are passed over for that encoding,
    // so one table serves all three.
    for (const TextEncoding &enc : {TextEncoding::windows1251(), *koi8}) {
        if (encodable(enc, rows))
            QCOMPARE(sorted(enc, rows), expected);
    }
}

void TestOrdering::sameOrderInEveryEncoding()
{
    QRandomGenerator rng(1251);
    // All characters of this pool exist in Windows-1251, so both encodings can hold the same 3000
    // rows.
    const QStringList rows = randomRows(rng, charsOf(In1251), 3000, 8);
    const QStringList in1251 = sorted(TextEncoding::windows1251(), rows);
    QCOMPARE(sorted(TextEncoding::utf8(), rows), in1251);

    // KOI8-R orders its letters differently; the rows still sort by Windows-1251 codes.
    const std::optional<TextEncoding> koi8 = TextEncoding::fromName(QStringLiteral("KOI8-R"));
    QVERIFY(koi8);
    // KOI8-R has no €, for one, so the pool is cut down to characters found in both encodings. The
    // sorted lists are compared as text because their bytes differ.
    const QStringList russian =
        randomRows(rng, charsOf(QStringLiteral(" =0AZaz") + QStringLiteral("АБЮЯабюяЁё")), 3000, 6);
    QCOMPARE(sorted(*koi8, russian), sorted(TextEncoding::windows1251(), russian));
}

void TestOrdering::againstReference_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("pool");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("lead");     // put before every row
    QTest::addColumn<int>("parallelFrom"); // rows from which two threads sort them
    // Read from SortOptions, so these cases follow the engine's own threshold if it changes.
    const int Default = int(SortOptions().parallelMinimum);

    // In1251 already holds one я, so the pool has four. Rows then often carry code 255, right at
    // the border with the missing characters.
    QTest::newRow("UTF-8, mixed characters")
        << "UTF-8" << In1251 + Outside1251 + QStringLiteral("яяя") << 10 << quint32(1) << 4000
        << QString() << Default;
    // Five characters in lengths 0 to 4 make 1 + 5 + 25 + 125 + 625 = 781 different rows, so 4000
    // rows must contain equal ones.
    QTest::newRow("UTF-8, few characters, many ties")
        << "UTF-8" << QStringLiteral("яaΩ=😀") << 4 << quint32(2) << 4000 << QString() << Default;
    QTest::newRow("windows-1251") << "windows-1251" << In1251 + QStringLiteral("яяя") << 10
                                  << quint32(3) << 4000 << QString() << Default;
    QTest::newRow("windows-1251, few characters, many ties")
        << "windows-1251" << QStringLiteral("яaЁ=") << 4 << quint32(4) << 4000 << QString()
        << Default;
    // Enough rows to be dealt into buckets by two threads, with long equal beginnings.
    QTest::newRow("UTF-8, two halves, long ties")
        << "UTF-8" << QStringLiteral("яaΩ😀") << 14 << quint32(5) << 110000 << QString() << Default;
    QTest::newRow("windows-1251, two halves, long ties")
        << "windows-1251" << QStringLiteral("яaЁ") << 14 << quint32(6) << 110000 << QString()
        << Default;
    // Rows dealt by their first two key bytes into many buckets, and rows that all fall into
    // one, which are sorted in halves and merged instead.
    QTest::newRow("windows-1251, many rows over many buckets")
        << "windows-1251" << In1251 << 6 << quint32(7) << 120000 << QString() << Default;
    QTest::newRow("UTF-8, many rows in one bucket")
        << "UTF-8" << QStringLiteral("яaΩ😀") << 10 << quint32(8) << 120000 << QStringLiteral("ЖЖ")
        << Default;
    // The same paths on few rows, dealt into buckets from two rows on.
    QTest::newRow("UTF-8, few rows dealt into buckets, long ties")
        << "UTF-8" << QStringLiteral("яaΩ😀") << 14 << quint32(9) << 3000 << QString() << 2;
    QTest::newRow("windows-1251, few rows dealt into buckets")
        << "windows-1251" << In1251 << 6 << quint32(10) << 3000 << QString() << 2;
    QTest::newRow("UTF-8, few rows in one bucket, sorted in halves and merged")
        << "UTF-8" << QStringLiteral("яaΩ😀") << 10 << quint32(11) << 3000 << QStringLiteral("ЖЖ")
        << 2;
    // Two rows with a threshold of two: the smallest list that reaches it.
    QTest::newRow("windows-1251, two rows dealt into buckets")
        << "windows-1251" << QStringLiteral("яaЁ") << 3 << quint32(12) << 2 << QString() << 2;
}

void TestOrdering::againstReference()
{
    QFETCH(QString, encoding);
    QFETCH(QString, pool);
    QFETCH(int, maxLength);
    QFETCH(quint32, seed);
    QFETCH(int, count);
    QFETCH(QString, lead);
    QFETCH(int, parallelFrom);

    const ReferenceOrder reference;
    if (!reference.isValid())
        QSKIP("Qt has no windows-1251 decoder here");
    const QList<char32_t> chars = charsOf(pool);
    // The pools must agree with the decoder first: a character listed on the wrong side would be
    // weighed differently from what the test cases describe.
    for (char32_t c : charsOf(In1251))
        QVERIFY2(reference.has(c), qPrintable(QString::fromUcs4(&c, 1)));
    for (char32_t c : charsOf(Outside1251))
        QVERIFY2(!reference.has(c), qPrintable(QString::fromUcs4(&c, 1)));

    QRandomGenerator rng(seed);
    QStringList rows = randomRows(rng, chars, count, maxLength);
    // The lead goes in before the copy for the expected order is taken, so both sides sort the
    // same rows.
    for (QString &row : rows)
        row.prepend(lead);
    QStringList expected = rows;
    // Different characters have different weights, so rows that tie are the same text and their
    // order among themselves cannot show in the comparison.
    std::stable_sort(
        expected.begin(), expected.end(),
        [&reference](const QString &a, const QString &b) { return reference.less(a, b); });
    // A name other than "UTF-8" selects Windows-1251.
    const TextEncoding enc =
        encoding == "UTF-8" ? TextEncoding::utf8() : TextEncoding::windows1251();
    RowList list = rowsIn(enc, rows);
    SortOptions options;
    options.parallelMinimum = parallelFrom;
    SortRows(list, options);
    QCOMPARE(list.texts(), expected);
}

// Lists made apart and joined (the first join takes the other's bytes over, a later one copies)
// read and sort as one list made whole.
void TestOrdering::joinedLists()
{
    QRandomGenerator rng(7);
    const QStringList texts = randomRows(rng, charsOf(QStringLiteral("яaΩ😀=")), 3000, 9);
    // The parts hold 1000, 1200 and 800 rows, 3000 together.
    RowList joined = rowsIn(TextEncoding::utf8(), texts.mid(0, 1000));
    joined.append(rowsIn(TextEncoding::utf8(), texts.mid(1000, 1200)));
    joined.append(rowsIn(TextEncoding::utf8(), texts.mid(2200)));
    QCOMPARE(joined.texts(), texts);
    const RowList whole = rowsIn(TextEncoding::utf8(), texts);
    // The first row, the two rows on either side of the first join, and the last row, where a
    // wrong offset after joining would show.
    for (qsizetype i : {qsizetype(0), qsizetype(999), qsizetype(1000), qsizetype(2999)}) {
        QCOMPARE(joined.key(i), whole.key(i));
        QCOMPARE(joined.answer(i), whole.answer(i));
    }
    // A joined list must still take new rows: this one gets index 3000, right after the joined
    // ones.
    joined.appendText(QStringLiteral("ЯЯ=после"));
    QCOMPARE(joined.text(3000), QStringLiteral("ЯЯ=после"));
    QStringList all = texts;
    all.append(QStringLiteral("ЯЯ=после"));
    SortRows(joined);
    QCOMPARE(joined.texts(), sorted(TextEncoding::utf8(), all));
}

void TestOrdering::fileInPieces_data()
{
    QTest::addColumn<QStringList>("rows");
    // In UTF-8 this row takes 3 + 2 × 700000 = 1400003 bytes, in Windows-1251 700002.
    const QString huge = QStringLiteral("К=") + QString(700000, QChar(u'я'));
    QStringList many;
    // arg() fills both places with the same number, so row 5 is "КЛЮЧ5=ответ номер 5".
    for (int i = 0; i < 120000; ++i)
        many.append(QStringLiteral("КЛЮЧ%1=ответ номер %1").arg(i));
    QTest::newRow("rows over several pieces") << many;
    QTest::newRow("a row longer than a piece between short ones")
        << QStringList{QStringLiteral("А=1"), huge, QStringLiteral("Б=2")};
    QTest::newRow("a row longer than a piece first") << QStringList{huge, QStringLiteral("Б=2")};
    // An empty row still gets its line end, so these three rows make 7 bytes: three CR LF pairs
    // and one equals sign.
    QTest::newRow("empty rows") << QStringList{QString(), QStringLiteral("="), QString()};
}

// The file is the rows each followed by CR LF, however they fall into pieces; a sink that
// refuses a piece is given nothing more.
void TestOrdering::fileInPieces()
{
    QFETCH(QStringList, rows);
    for (const TextEncoding &enc : {TextEncoding::utf8(), TextEncoding::windows1251()}) {
        const RowList list = rowsIn(enc, rows);
        QByteArray expected;
        for (const QString &row : rows)
            expected += *enc.encodeText(row) + "\r\n";
        QCOMPARE(list.toFileBytes(), expected);
        // Written in another encoding, row by row.
        const TextEncoding other =
            enc.isWindows1251() ? TextEncoding::utf8() : TextEncoding::windows1251();
        // join() puts CR LF only between rows, so the last one is added by hand. With no rows at
        // all that would leave a lone CR LF, hence the separate case for an empty file.
        QCOMPARE(list.toFileBytes(other),
                 expected.isEmpty()
                     ? expected
                     : *other.encodeText(rows.join(QStringLiteral("\r\n"))) + "\r\n");
        int pieces = 0;
        QByteArray first;
        list.writeFile(
            [&](QByteArrayView piece) {
                // The view need not outlive the call, so the first piece is copied.
                if (pieces++ == 0)
                    first = piece.toByteArray();
                return false;
            },
            enc);
        // Exactly one call: the sink was reached, and its refusal ended the writing.
        QCOMPARE(pieces, 1);
        QVERIFY(expected.startsWith(first));
    }
}

QTEST_APPLESS_MAIN(TestOrdering)
#include "tst_ordering.moc"

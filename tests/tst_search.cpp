/*
 * Checks row search and the building of search keys from typed questions, mostly by comparing two
 * ways of reaching the same answer. A short crib with known row numbers fixes the basic matching
 * rules. Larger or random data is then checked against the crib's own results or against folding
 * each text on its own. The same texts go in both as rows and as lines of a file, in more than one
 * encoding, and expected results are ascending row numbers counted from 0. The last part runs a
 * real conversion and looks up its rows with keys made from the typed questions.
 */
#include "engine/Conversion.h"
#include "search/RowSearch.h"

#include <QRandomGenerator>
#include <QTest>

#include "TestSupport.h"

#include <functional>

using namespace brevaro;

// Test table columns travel through Qt's meta-type system, which is why these types are declared
// to it. The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(brevaro::ConversionSettings)
Q_DECLARE_METATYPE(brevaro::RowSearch::Field)

namespace {

// One encoding with a single byte per letter and one where Cyrillic letters take two, so the loops
// below cover both layouts. Crib characters must exist in both.
const char *const Encodings[] = {"windows-1251", "UTF-8"};

RowList rowsIn(const QStringList &texts, const char *encoding)
{
    // The lookup result is dereferenced unchecked, so callers must pass a name that TextEncoding
    // knows.
    RowList rows(*TextEncoding::fromName(QString::fromLatin1(encoding)));
    for (const QString &t : texts)
        rows.appendText(t);
    return rows;
}

// Gives the result the same type as the table's "rows" column, so that QCOMPARE can compare the
// two.
QList<qsizetype> listed(const std::vector<qsizetype> &rows)
{
    return QList<qsizetype>(rows.begin(), rows.end());
}

// An empty function tests false, so settings() returns the start values, and a lambda needs to
// name just the field that its case changes.
ConversionSettings settings(const std::function<void(ConversionSettings &)> &change = {})
{
    ConversionSettings s;
    if (change)
        change(s);
    return s;
}

// The position of a text here is the row number expected in matching_data(), so inserting or
// reordering texts means renumbering those lists. Each text holds exactly one equals sign, which
// parts the key from the answer.
const QStringList Crib = {
    QStringLiteral("1КГЯСР=Москва "),          // 0
    QStringLiteral("2СПВСС=восемь "),          // 1
    QStringLiteral("3ЁЖ=ёжик колючий "),       // 2
    QStringLiteral("4WI=Paris "),              // 3
    QStringLiteral("5ЕЛ=ель и берёза "),       // 4
    QStringLiteral("6ОА=Ocean and Atlantic "), // 5
    QStringLiteral("7МТ=Мopе ТЁПЛОЕ "),        // 6: "Мopе" has Latin o and p
};

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with its table by the _data suffix, so
// the two names must change together.
class TestSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data();
    void matching();
    void narrowingGivesTheSameRows();
    void againstPlainFolding_data();
    void againstPlainFolding();
    void manyRowsAsFewRows();
    void manyLinesAsFewLines();
    void questionToKey_data();
    void questionToKey();
    void questionFindsItsRow();
};

void TestSearch::matching_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<RowSearch::Field>("field");
    QTest::addColumn<QList<qsizetype>>("rows");

    const auto whole = RowSearch::Field::Whole;
    const auto key = RowSearch::Field::Key;
    QTest::newRow("empty query: every row")
        << QString() << whole << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("case ignored") << QStringLiteral("мОСКВА") << whole << QList<qsizetype>{0};
    QTest::newRow("ё typed finds е") << QStringLiteral("ёль") << whole << QList<qsizetype>{4};
    QTest::newRow("е typed finds ё, capital Ё too")
        << QStringLiteral("еж") << whole << QList<qsizetype>{2};
    QTest::newRow("берeза: Latin e typed finds берёза")
        << QStringLiteral("берeза") << whole << QList<qsizetype>{4};
    QTest::newRow("Cyrillic typed finds Latin lookalikes in the row")
        << QStringLiteral("море теплое") << whole << QList<qsizetype>{6};
    QTest::newRow("Latin capitals typed as Cyrillic: KГ")
        << QStringLiteral("KГ") << whole << QList<qsizetype>{0};
    QTest::newRow("Latin text still finds Latin text")
        << QStringLiteral("paris") << whole << QList<qsizetype>{3};
    QTest::newRow("lookalikes both ways: Ocean")
        << QStringLiteral("осеаn") << whole << QList<qsizetype>{5};
    // Row 4 has these letters in its key and again in its answer; the next case and the "=" case
    // below show that neither the answer nor the sign counts as key.
    QTest::newRow("key only: the answer is not searched")
        << QStringLiteral("ел") << key << QList<qsizetype>{4};
    QTest::newRow("key only: one letter that only answers hold")
        << QStringLiteral("б") << key << QList<qsizetype>{};
    QTest::newRow("key only: one letter of keys")
        << QStringLiteral("с") << key << QList<qsizetype>{0, 1};
    QTest::newRow("key only: not past the key's end")
        << QStringLiteral("ЕЛ=") << key << QList<qsizetype>{};
    // The letters occur twice in row 4, in ЕЛ and in ель, yet the row is listed once.
    QTest::newRow("whole row: key and answer")
        << QStringLiteral("ел") << whole << QList<qsizetype>{4};
    QTest::newRow("across the equals sign")
        << QStringLiteral("ЕЛ=ель") << whole << QList<qsizetype>{4};
    QTest::newRow("nothing") << QStringLiteral("лондон") << whole << QList<qsizetype>{};
    // Row 5 is there because of the Latin c in Ocean, while the s in Paris is no lookalike and
    // leaves row 3 out.
    QTest::newRow("many rows, each once")
        << QStringLiteral("с") << whole << QList<qsizetype>{0, 1, 5};
}

void TestSearch::matching()
{
    QFETCH(QString, query);
    QFETCH(RowSearch::Field, field);
    QFETCH(QList<qsizetype>, rows);
    for (const char *encoding : Encodings) {
        const RowSearch search = RowSearch::ofRows(rowsIn(Crib, encoding));
        QCOMPARE(search.size(), qsizetype(Crib.size()));
        QCOMPARE(listed(search.find(query, field)), rows);
    }
    // Lines of a file, with no keys: the whole line is searched, the same way; a lone CR
    // inside a line is not there for the search, as it is not shown.
    QString file = Crib.join(QStringLiteral("\r\n"));
    // The CR lands before the first equals sign, turning the first line into 1КГЯСР, CR, =Москва.
    // Being without a following LF, it must not split the line, or the size check below would
    // fail.
    file.insert(file.indexOf(u'='), u'\r');
    for (const char *encoding : Encodings) {
        auto text = TestText::fromBytes(encoded(file, encoding), QString::fromLatin1(encoding));
        QVERIFY(text.hasValue());
        const RowSearch lines = RowSearch::ofLines(*text);
        QCOMPARE(lines.size(), qsizetype(Crib.size()));
        // Key cases have no counterpart in a file's lines, so for them just the line count is
        // checked.
        if (field == RowSearch::Field::Whole)
            QCOMPARE(listed(lines.find(query)), rows);
    }
}

// Many rows are folded in two halves: each copy of the crib finds what the crib alone finds.
void TestSearch::manyRowsAsFewRows()
{
    // With 7 crib texts this is 120000 / 7 + 1 = 17143 copies, or 120001 rows; the + 1 makes up
    // for the division rounding down.
    const qsizetype copies = 120000 / Crib.size() + 1;
    QStringList many;
    for (qsizetype c = 0; c < copies; ++c)
        many += Crib;
    for (const char *encoding : Encodings) {
        const RowSearch few = RowSearch::ofRows(rowsIn(Crib, encoding));
        const RowSearch search = RowSearch::ofRows(rowsIn(many, encoding));
        QCOMPARE(search.size(), many.size());
        for (const QString &query : {QStringLiteral("с"), QStringLiteral("ель и бер"),
                                     QStringLiteral("мос"), QStringLiteral("=")}) {
            for (const auto field : {RowSearch::Field::Whole, RowSearch::Field::Key}) {
                std::vector<qsizetype> expected;
                const std::vector<qsizetype> once = few.find(query, field);
                for (qsizetype c = 0; c < copies; ++c) {
                    // Copy c starts at row c * 7, so a hit on crib row 4 is expected at row 18 in
                    // copy 2. Going copy by copy keeps the list ascending, the order the
                    // comparison demands.
                    for (qsizetype row : once)
                        expected.push_back(c * Crib.size() + row);
                }
                QCOMPARE(search.find(query, field), expected);
            }
        }
    }
}

// A large file's lines are folded in two halves: each copy of the lines finds what one finds.
void TestSearch::manyLinesAsFewLines()
{
    // The closing line break keeps the last line of one copy from running into the first line of
    // the next. It must not count as an extra empty line, as the size check shows.
    QString few = Crib.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    few.insert(few.indexOf(u'='), u'\r');
    // The size is counted in UTF-16 units, and each takes at least one byte in either encoding, so
    // the encoded text passes 5 MiB in both.
    const qsizetype copies = 5 * 1024 * 1024 / few.size() + 1; // past the size split in two
    for (const char *encoding : Encodings) {
        auto one = TestText::fromBytes(encoded(few, encoding), QString::fromLatin1(encoding));
        auto many = TestText::fromBytes(encoded(few.repeated(copies), encoding),
                                        QString::fromLatin1(encoding));
        QVERIFY(one.hasValue() && many.hasValue());
        const RowSearch once = RowSearch::ofLines(*one);
        const RowSearch search = RowSearch::ofLines(*many);
        QCOMPARE(search.size(), copies * Crib.size());
        // The third query runs across the lone CR put in above, so it matches only if the search
        // leaves that CR out.
        for (const QString &query : {QStringLiteral("с"), QStringLiteral("ель и бер"),
                                     QStringLiteral("1кгяср=мос"), QStringLiteral("тёплое")}) {
            std::vector<qsizetype> expected;
            const std::vector<qsizetype> found = once.find(query);
            // Without this, two empty results would compare equal and prove nothing.
            QVERIFY(!found.empty());
            for (qsizetype c = 0; c < copies; ++c) {
                for (qsizetype row : found)
                    expected.push_back(c * Crib.size() + row);
            }
            QCOMPARE(search.find(query), expected);
        }
    }
}

// Types the query one character at a time and hands each search the rows found for the shorter
// prefix. A longer prefix can't match a row that the shorter one missed, so the narrowed search
// must equal a full one at each step.
void TestSearch::narrowingGivesTheSameRows()
{
    const RowSearch search = RowSearch::ofRows(rowsIn(Crib, "UTF-8"));
    const QString query = QStringLiteral("ель и бер");
    // An empty query matches every row, which gives the first step a complete list to narrow.
    std::vector<qsizetype> found = search.find({});
    for (qsizetype n = 1; n <= query.size(); ++n) {
        const std::vector<qsizetype> narrowed = search.find(query.first(n), {}, &found);
        QCOMPARE(listed(narrowed), listed(search.find(query.first(n))));
        found = narrowed;
    }
    QCOMPARE(listed(found), QList<qsizetype>{4});
}

void TestSearch::againstPlainFolding_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("pool");
    QTest::addColumn<quint32>("seed");
    // Lookalikes both ways, ё and Ё, capitals, digits, signs.
    const QString russian =
        QStringLiteral("аеоскхрмтнвуёЁАЕОСКХРМТНВУЯяжЖ aeocxpymtkhbAEOCXPYMTKHB019.,");
    QTest::newRow("windows-1251") << "windows-1251" << russian << quint32(1);
    // These extra characters go with UTF-8 because the single-byte encodings can't hold them all,
    // and the expected rows are worked out from the original texts.
    QTest::newRow("UTF-8, with characters past Cyrillic")
        << "UTF-8" << russian + QStringLiteral("éΩ中😀ß") << quint32(2);
    QTest::newRow("KOI8-R") << "KOI8-R" << russian << quint32(3);
}

// The folded copy and its masks find what folding each text and the query finds.
void TestSearch::againstPlainFolding()
{
    QFETCH(QString, encoding);
    QFETCH(QString, pool);
    QFETCH(quint32, seed);
    // A fixed seed gives the same texts and queries on each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    const auto randomText = [&](int most) {
        QString t;
        // The bound is exclusive, so lengths run from 0 to most, and empty keys, answers and
        // queries can occur.
        for (int n = int(rng.bounded(most + 1)); n > 0;) {
            const qsizetype at = rng.bounded(pool.size());
            // A character past the plane is two units: both or neither.
            const qsizetype length = pool.at(at).isHighSurrogate() ? 2 : 1;
            // Drawing the second half of a pair draws again without counting it, so n still counts
            // whole characters.
            if (pool.at(at).isLowSurrogate())
                continue;
            t += pool.mid(at, length);
            --n;
        }
        return t;
    };
    QStringList texts;
    for (int i = 0; i < 2000; ++i)
        texts.append(randomText(6) + u'=' + randomText(12));
    QStringList queries;
    for (int i = 0; i < 60; ++i) {
        const QString &from = texts.at(rng.bounded(texts.size()));
        const qsizetype at = rng.bounded(from.size());
        // A third of the queries are random and may match nothing; the rest are slices of 1 to 4
        // units from a real text, so hits are certain to occur. A slice may span the equals sign.
        // No text is empty, so the draw of a start position has a valid range.
        queries.append(i % 3 == 0 ? randomText(3) : from.mid(at, 1 + rng.bounded(4)));
    }
    const QByteArray name = encoding.toLatin1();
    const RowList list = rowsIn(texts, name.constData());
    auto file = TestText::fromBytes(encoded(texts.join(u'\n'), name.constData()), encoding);
    QVERIFY(file.hasValue());
    // As few rows fold and scan, and as many do, on two threads.
    SearchSizes twoThreads;
    // Thresholds this low send even 2000 short texts down the parallel path, while the default
    // sizes in the same loop give the other setting to compare.
    twoThreads.parallelRows = 2;
    twoThreads.parallelBytes = 1;
    for (const SearchSizes &sizes : {SearchSizes(), twoThreads}) {
        const RowSearch rows = RowSearch::ofRows(list, sizes);
        const RowSearch lines = RowSearch::ofLines(*file, sizes);
        for (const QString &query : queries) {
            // The expected rows come from the plain definition: fold the query, fold each text,
            // and look for one in the other. The key is the part before the equals sign, cut off
            // before folding.
            const QString sought = foldForSearch(query);
            std::vector<qsizetype> whole, inKeys;
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const QString &t = texts.at(i);
                if (foldForSearch(t).contains(sought))
                    whole.push_back(i);
                if (foldForSearch(t.first(t.indexOf(u'='))).contains(sought))
                    inKeys.push_back(i);
            }
            QCOMPARE(rows.find(query), whole);
            QCOMPARE(rows.find(query, RowSearch::Field::Key), inKeys);
            QCOMPARE(lines.find(query), whole);
        }
    }
}

void TestSearch::questionToKey_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QString>("key");

    QTest::newRow("start values, no number typed: a letter for the number")
        << QStringLiteral("Какой город является столицей Российской Федерации сейчас и всегда")
        << settings() << QStringLiteral("КГЯСРФ");
    QTest::newRow("fewer words than letters")
        << QStringLiteral("какой город") << settings() << QStringLiteral("КГ");
    // With a limit of 3 the typed number takes one place, leaving two letters: 1КГ. The next case
    // has the same limit but no number, and the place stays reserved, giving КГ.
    QTest::newRow("number typed: the whole letter limit")
        << QStringLiteral("1. Какой город является столицей")
        << settings([](auto &s) { s.KB = "3"; }) << QStringLiteral("1КГ");
    QTest::newRow("letter limit 3 without a number: two letters")
        << QStringLiteral("Какой город является столицей") << settings([](auto &s) { s.KB = "3"; })
        << QStringLiteral("КГ");
    QTest::newRow("question start ignored: always from the first character")
        << QStringLiteral("какой город") << settings([](auto &s) { s.KV = 5; })
        << QStringLiteral("КГ");
    QTest::newRow("spaces typed loosely")
        << QStringLiteral("  какой   город ") << settings() << QStringLiteral("КГ");
    QTest::newRow("question line other than the first does not matter")
        << QStringLiteral("какой город") << settings([](auto &s) { s.Number = 3; })
        << QStringLiteral("КГ");
    // Keeping a place for the number would leave nothing here, and an empty key would match every
    // row, so one letter has to remain.
    QTest::newRow("letter limit 1 keeps its one letter")
        << QStringLiteral("какой город") << settings([](auto &s) { s.KB = "1"; })
        << QStringLiteral("К");
}

void TestSearch::questionToKey()
{
    QFETCH(QString, question);
    // This local hides the helper function of the same name for the rest of the test.
    QFETCH(ConversionSettings, settings);
    QFETCH(QString, key);
    const Expected<QString> got = questionKey(question, settings);
    // error() is asked for only when there is no value, since the message may be evaluated even
    // when the check passes.
    QVERIFY2(got.hasValue(), qPrintable(got.hasValue() ? QString() : got.error()));
    QCOMPARE(*got, key);

    // The same question with a word in place of a number must fail with the stop reason's own
    // text. The lambda changes a copy, leaving the fetched settings alone.
    const Expected<QString> bad = questionKey(question, [&] {
        ConversionSettings s = settings;
        s.KB = QStringLiteral("семь");
        return s;
    }());
    QVERIFY(!bad.hasValue());
    QCOMPARE(bad.error(), stopReasonText(StopReason::LetterLimitNotInteger));
}

// The question as the user sees it finds the row the run made of it, under several settings.
void TestSearch::questionFindsItsRow()
{
    // Questions 1 and 3 both start with Какой and a word in г, so short keys can't tell them
    // apart.
    const QString file = QStringLiteral("1. Какой город является столицей России\nа) Москва\n\n"
                                        "2. Сколько планет в Солнечной системе сейчас\nа) восемь\n"
                                        "\n3. Какой газ преобладает в атмосфере Земли\nа) азот\n");
    const struct
    {
        const char *typed;
        const char *answer;
    } cases[] = {{"Какой город является столицей России", "Москва"},
                 {"сколько планет в солнечной системе сейчас", "восемь"},
                 {"Какой газ преобладает", "азот"},
                 {"3. Какой газ преобладает в атмосфере Земли", "азот"}};
    // The limits run from very short keys to more letters than any of these questions has words.
    for (const char *letters : {"2", "3", "7", "20"}) {
        ConversionSettings s;
        s.KB = QString::fromLatin1(letters);
        for (const char *encoding : Encodings) {
            auto text = TestText::fromBytes(encoded(file, encoding), QString::fromLatin1(encoding));
            QVERIFY(text.hasValue());
            const ConversionResult run = ConvertTests(*text, s);
            const RowSearch search = RowSearch::ofRows(run.rows);
            for (const auto &c : cases) {
                // The key is built with the same settings as the run, since the letter limit
                // shapes both the row's key and the one searched for.
                const QString key = *questionKey(QString::fromUtf8(c.typed), s, text->encoding());
                const std::vector<qsizetype> found = search.find(key, RowSearch::Field::Key);
                QStringList answers;
                for (qsizetype row : found)
                    answers.append(run.rows.answer(row).trimmed());
                // Asks that the right answer is among those found, not that it is the only one: at
                // limit 3, Какой город and Какой газ both give КГ. The message shows the settings,
                // the key and the answers found.
                QVERIFY2(answers.contains(QString::fromUtf8(c.answer)),
                         qPrintable(QStringLiteral("KB %1, %2: «%3» → %4 found %5")
                                        .arg(letters, encoding, QString::fromUtf8(c.typed), key,
                                             answers.join(u','))));
            }
        }
    }
}

// Runs the tests without creating an application object. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestSearch)
#include "tst_search.moc"

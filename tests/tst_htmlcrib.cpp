// The HTML crib's search, run by node on a small stand-in for the browser's page: the script is
// the page's own, the rows are the page's own.
#include "engine/Conversion.h"
#include "print/HtmlCrib.h"
#include "search/RowSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

using namespace brevaro;

namespace {

// Four tests, two with numbers and two without. With three letters their keys are 1КГ, 2СП, КН«
// and КЯГ, the quotation mark counting as the sign of its word. A test added here changes the «из
// 4» in the rows below.
const QString Bank = QStringLiteral("1. Какой город является столицей России?\nа) Москва\n\n"
                                    "2. Сколько планет в Солнечной системе?\nа) восемь\n\n"
                                    "Кто написал «Войну и мир»?\nа) Толстой\n\n"
                                    "Какой язык государственный?\nа) русский\n");

} // namespace

class TestHtmlCrib : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the key length, the kind of search, the typed text, the keys that must stay
    // shown and the page's count line.
    void search_data()
    {
        QTest::addColumn<int>("letters");
        QTest::addColumn<bool>("byQuestion");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("count");
        const QStringList all{"1КГ", "2СП", "КН«", "КЯГ"};
        QTest::newRow("nothing typed: every row") << 3 << false << "" << all << "Строк: 4";
        QTest::newRow("words anywhere in the row")
            << 3 << false << "москва 1к" << QStringList{"1КГ"} << "найдено: 1 из 4";
        QTest::newRow("a Latin lookalike typed")
            << 3 << false << "pусский" << QStringList{"КЯГ"} << "найдено: 1 из 4";
        // The Latin letters k and h are taken for the Cyrillic К and Н, so the query finds the key
        // КН«.
        QTest::newRow("a Latin lookalike in a key typed")
            << 3 << false << "kh" << QStringList{"КН«"} << "найдено: 1 из 4";
        QTest::newRow("by question, with its number")
            << 3 << true << "1. Какой город является столицей России?" << QStringList{"1КГ"}
            << "Ключ «1КГ»: найдено: 1 из 4";
        // A question typed without its number gives one sign fewer than the row's key: with three
        // letters, 1КГ loses its 1 and КГ is searched for.
        QTest::newRow("by question, without its number: one letter fewer")
            << 3 << true << "Какой город является столицей" << QStringList{"1КГ"}
            << "Ключ «КГ»: найдено: 1 из 4";
        // Four letters make the row's key КН«И; the three signs КН« asked for are its beginning.
        QTest::newRow("by question, a sign in place of a word's letter")
            << 4 << true << "Кто написал «Войну и мир»" << QStringList{"КН«И"}
            << "Ключ «КН«»: найдено: 1 из 4";
        QTest::newRow("by question, Latin letters and odd spaces typed")
            << 3 << true << "  Kтo   нaписал" << QStringList{"КН«"} << "Ключ «КН»: найдено: 1 из 4";
        QTest::newRow("by question, a key no row holds")
            << 3 << true << "Где растут пальмы" << QStringList{} << "Ключ «ГР»: найдено: 0 из 4";
        // Москва stands in the first row's answer, but its key М occurs in none of the four keys.
        QTest::newRow("by question, the answer's words are not looked at")
            << 3 << true << "Москва" << QStringList{} << "Ключ «М»: найдено: 0 из 4";
        QTest::newRow("by question, nothing typed: every row")
            << 3 << true << "  " << all << "Строк: 4";
    }

    // Converts the bank, writes the page and the one search as files, lets node run the harness on
    // them and reads the result as JSON from standard output.
    void search()
    {
        QFETCH(int, letters);
        QFETCH(bool, byQuestion);
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QFETCH(QString, count);
#ifndef NODE
        QSKIP("node (Debian package nodejs) was not found when the tests were built");
#else
        ConversionSettings settings;
        settings.KB = QString::number(letters);
        const TestText::LoadResult text =
            TestText::fromBytes(Bank.toUtf8(), QStringLiteral("UTF-8"));
        QVERIFY(text);
        const ConversionResult made = ConvertTests(*text, settings);
        QCOMPARE(made.rows.size(), qsizetype(4));

        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("crib.html"));
        const QString asked = dir.filePath(QStringLiteral("searches.json"));
        const QString harness = QStringLiteral(HARNESS);
        QVERIFY(writeAll(page, htmlCrib(made.rows, QStringLiteral("bank.txt"), letters)));
        const QJsonArray searches{QJsonObject{{"byQuestion", byQuestion}, {"query", query}}};
        QVERIFY(writeAll(asked, QJsonDocument(searches).toJson()));
        QProcess node;
        node.start(QStringLiteral(NODE), {harness, page, asked});
        QVERIFY(node.waitForFinished(30000));
        // A failing harness shows node's own error text.
        QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
        const QJsonObject got =
            QJsonDocument::fromJson(node.readAllStandardOutput()).array().first().toObject();
        QStringList keys;
        for (const QJsonValue &key : got.value(QStringLiteral("shown")).toArray())
            keys.append(key.toString());
        // The keys the page shows: those the window's rows have.
        QStringList expected;
        // Each wanted key is looked up among the converted rows; a key that is missing, or held by
        // two rows, makes the lengths differ in the check after the loop.
        for (const QString &key : shown) {
            for (qsizetype i = 0; i < made.rows.size(); ++i) {
                if (made.rows.key(i) == key)
                    expected.append(key);
            }
        }
        QCOMPARE(expected.size(), shown.size());
        QCOMPARE(keys, expected);
        QCOMPARE(got.value(QStringLiteral("count")).toString(), count);
        // The page makes the key the window's search makes of the same question.
        const Expected<QString> windowKey = questionKey(query, settings);
        // A blank query has an empty key and is passed over. Otherwise the count line must begin
        // with the folded, upper-cased window key in quotes, such as «1КГ» for the first question
        // with its number.
        if (byQuestion && windowKey && !windowKey->isEmpty())
            QVERIFY2(count.startsWith(
                         QStringLiteral("Ключ «%1»").arg(foldForSearch(*windowKey).toUpper())),
                     qPrintable(*windowKey));
#endif
    }
};

// A core application is enough for QProcess, so the test needs no display.
QTEST_GUILESS_MAIN(TestHtmlCrib)
#include "tst_htmlcrib.moc"

/*
 * Feeds byte strings in many encodings through detection, loading, conversion and writing back,
 * and checks names, rows, line numbers and output bytes. QTest pairs a slot with the table slot of
 * the same name plus _data, running the body once per row with the columns fetched by name and
 * type. Most bodies load bytes with TestText::fromBytes(), hand the result to ConvertTests() and
 * compare rows; others call the detector, the UTF-8 scans or the stretch finders directly, with a
 * slow reference beside a fast version. The tests share constant texts alone, so a slot can run by
 * itself.
 */
#include "engine/Conversion.h"
#include "text/EncodingDetection.h"
#include "text/Utf8.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTest>

#include "TestSupport.h"

using namespace brevaro;

namespace {

// One short test, repeated to make large files.
const QString OneTest =
    QStringLiteral("1. Какой город является столицей России?\nа) Москва\nб) Санкт-Петербург\n\n");

// Three tests parted by blank lines. The characters have to exist in each encoding the tables
// below use, ISO-8859-5 and IBM866 included, hence a plain hyphen and no long dash. The one "+"
// stands on the second option of test 2, which is what the marked format looks for.
const QString Tests = QStringLiteral("1. Какой город является столицей России?\n"
                                     "а) Москва - столица и крупнейший город страны\n"
                                     "б) Санкт-Петербург\n"
                                     "\n"
                                     "2. Сколько планет в Солнечной системе?\n"
                                     "а) восемь планет\n"
                                     "б) девять +\n"
                                     "\n"
                                     "3. Ёжик в тумане: кто автор мультфильма?\n"
                                     "а) Юрий Норштейн\n");

// Capitals are a separate case for detection because windows-1251 and KOI8-R swap the two halves
// of the alphabet's range: the byte 0xCC is a capital М in the first and a small л in the second,
// so letter case misleads a guess by bytes.
const QString Capitals = QStringLiteral("ВОПРОС: КАКОЙ ГОРОД ЯВЛЯЕТСЯ СТОЛИЦЕЙ РОССИИ?\n"
                                        "ОТВЕТ: МОСКВА\n");

} // namespace

class TestEncoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Five texts in seven forms each give 35 rows, and two more cover input that holds no Cyrillic
    // byte. The single words matter most: six or seven letters are all the evidence there is.
    void detection_data()
    {
        // Columns must be declared before the first row, and each row streams its values in this
        // same order and of these types. A plain literal streamed into a row becomes a QString,
        // which is why "expected" can be written without QStringLiteral.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("bom");

        struct Text
        {
            const char *label;
            QString text;
        };
        const Text texts[] = {
            {"tests", Tests},
            {"capitals", Capitals},
            {"one word", QStringLiteral("Москва")},
            {"one capital word", QStringLiteral("МОСКВА")},
            {"one small word", QStringLiteral("столица")},
        };
        for (const Text &t : texts) {
            // A QByteArray, since two plain C strings cannot be joined with "+" to make the row
            // name.
            const QByteArray l(t.label);
            QTest::newRow(l + ", windows-1251")
                << encoded(t.text, "windows-1251") << "windows-1251" << false;
            QTest::newRow(l + ", KOI8-R") << encoded(t.text, "KOI8-R") << "KOI8-R" << false;
            QTest::newRow(l + ", IBM866") << encoded(t.text, "IBM866") << "IBM866" << false;
            QTest::newRow(l + ", UTF-8") << t.text.toUtf8() << "UTF-8" << false;
            QTest::newRow(l + ", UTF-8 with mark")
                << encoded(t.text, "UTF-8", true) << "UTF-8" << true;
            QTest::newRow(l + ", UTF-16LE with mark")
                << encoded(t.text, "UTF-16LE", true) << "UTF-16LE" << true;
            QTest::newRow(l + ", UTF-16BE with mark")
                << encoded(t.text, "UTF-16BE", true) << "UTF-16BE" << true;
        }
        // Bytes below 128 mean the same in UTF-8 and in the three code pages, so nothing in them
        // decides. This row and the empty one pin the fallback, windows-1251 without a mark.
        QTest::newRow("plain ASCII is read as windows-1251")
            << QByteArray("1. one two\na) three\n") << "windows-1251" << false;
        QTest::newRow("empty") << QByteArray() << "windows-1251" << false;
    }
    // The name leaves the byte order mark out: UTF-8 with and without it has the same name and
    // differs in hasBom() alone, hence two comparisons.
    void detection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QFETCH(bool, bom);
        const TextEncoding e = detectEncoding(bytes).encoding;
        QCOMPARE(e.name(), expected);
        QCOMPARE(e.hasBom(), bom);
    }

    // The same tests in every encoding give the same rows in the same order,
    // and the output goes back in the input's encoding.
    void sameRowsInEveryEncoding_data()
    {
        // Rows called "named" pass an encoding name to the loader; the others leave it null and
        // depend on detection. The output encoding is a column of its own because a name may be
        // looser than the result, as "UTF-16" is.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("outputEncoding");
        QTest::addColumn<bool>("bom");
        QTest::newRow("windows-1251")
            << encoded(Tests, "windows-1251") << QString() << QByteArray("windows-1251") << false;
        QTest::newRow("UTF-8") << Tests.toUtf8() << QString() << QByteArray("UTF-8") << false;
        QTest::newRow("UTF-8 with mark")
            << encoded(Tests, "UTF-8", true) << QString() << QByteArray("UTF-8") << true;
        QTest::newRow("UTF-16LE with mark")
            << encoded(Tests, "UTF-16LE", true) << QString() << QByteArray("UTF-16LE") << true;
        QTest::newRow("KOI8-R") << encoded(Tests, "KOI8-R") << QString() << QByteArray("KOI8-R")
                                << false;
        QTest::newRow("IBM866") << encoded(Tests, "IBM866") << QString() << QByteArray("IBM866")
                                << false;
        // The name is given in small letters, so the lookup must not depend on case.
        QTest::newRow("KOI8-R named") << encoded(Tests, "KOI8-R") << QStringLiteral("koi8-r")
                                      << QByteArray("KOI8-R") << false;
        // ISO-8859-5 appears here by name alone; no row of this file expects detection to find it.
        QTest::newRow("ISO-8859-5 named")
            << encoded(Tests, "ISO-8859-5") << QStringLiteral("ISO-8859-5")
            << QByteArray("ISO-8859-5") << false;
        QTest::newRow("UTF-16LE named, no mark")
            << encoded(Tests, "UTF-16LE") << QStringLiteral("UTF-16LE") << QByteArray("UTF-16LE")
            << false;
        // Without a mark the zero and 0x04 high bytes have to give UTF-16 away. The letter К is
        // U+041A, stored here as 1A 04, so a byte search for the end-of-file code 26 would cut
        // this text at its first word.
        QTest::newRow("UTF-16LE, no mark")
            << encoded(Tests, "UTF-16LE") << QString() << QByteArray("UTF-16LE") << false;
        QTest::newRow("UTF-16BE, no mark")
            << encoded(Tests, "UTF-16BE") << QString() << QByteArray("UTF-16BE") << false;
        QTest::newRow("UTF-16BE with mark")
            << encoded(Tests, "UTF-16BE", true) << QString() << QByteArray("UTF-16BE") << true;
        // "UTF-16" leaves the byte order open. The mark settles it here, and the output must keep
        // both that order and the mark.
        QTest::newRow("UTF-16 named, big-endian with mark")
            << encoded(Tests, "UTF-16BE", true) << QStringLiteral("UTF-16")
            << QByteArray("UTF-16BE") << true;
        // With neither a mark nor an order in the name, big-endian has to be read from the bytes
        // themselves, and no mark may appear in the output.
        QTest::newRow("UTF-16 named, big-endian without mark")
            << encoded(Tests, "UTF-16BE") << QStringLiteral("UTF-16") << QByteArray("UTF-16BE")
            << false;
        // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has
        // to be tried first, or this file would pass for UTF-16LE.
        QTest::newRow("UTF-32LE with mark")
            << encoded(Tests, "UTF-32LE", true) << QString() << QByteArray("UTF-32LE") << true;
        QTest::newRow("UTF-32BE with mark")
            << encoded(Tests, "UTF-32BE", true) << QString() << QByteArray("UTF-32BE") << true;
        QTest::newRow("UTF-32 named, big-endian with mark")
            << encoded(Tests, "UTF-32BE", true) << QStringLiteral("UTF-32")
            << QByteArray("UTF-32BE") << true;
    }
    // Each row is converted twice, once per format, and both results are compared as text and as
    // file bytes. A wrong decoding shows in the rows, a wrong encoding or a lost mark in the
    // bytes.
    void sameRowsInEveryEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QByteArray, outputEncoding);
        QFETCH(bool, bom);

        // A key is made of the question's number and the capitals of its words: "1. Какой город
        // является столицей России?" gives 1КГЯСР. The third stops at 3ЁВТКА, six characters,
        // although the question has one more word.
        const QStringList expected = {
            QStringLiteral("1КГЯСР=Москва - столица и "),
            QStringLiteral("2СПВСС=восемь планет "),
            QStringLiteral("3ЁВТКА=Юрий Норштейн "),
        };
        for (int format : {0, 1}) {
            ConversionSettings s;
            s.Format = format;
            s.KB = QStringLiteral("6");
            s.KS = QStringLiteral("3");
            const TestText::LoadResult loaded = TestText::fromBytes(bytes, encoding);
            // The conditional keeps error() from being asked of a load that succeeded.
            QVERIFY2(loaded.hasValue(), loaded ? "" : qPrintable(loaded.error().message));
            const ConversionResult r = ConvertTests(*loaded, s);
            QCOMPARE(r.status, ConversionResult::Status::Done);
            if (format == 0) {
                QCOMPARE(r.rows.texts(), expected);
            } else {
                // Only "девять +" carries a sign, so tests 1 and 3 keep their keys with nothing
                // after "=", and the conversion still ends as Done.
                QCOMPARE(r.rows.texts(),
                         QStringList({QStringLiteral("1КГЯСР="), QStringLiteral("2СПВСС=девять + "),
                                      QStringLiteral("3ЁВТКА=")}));
            }
            // The input breaks lines with LF, the output with CR LF, after the last row too. The
            // expected file is built as text first and encoded once, so that the mark comes a
            // single time at its start.
            QString file;
            for (const QString &row : r.rows.texts())
                file += row + QStringLiteral("\r\n");
            QCOMPARE(r.rows.toFileBytes(), encoded(file, outputEncoding.constData(), bom));
        }
    }

    // Raising a letter must give one letter that the file's encoding can hold; otherwise the
    // letter stays as it is. The last row changes lengths in UTF-8: ı and ſ shrink from two bytes
    // to one, ɐ grows from two to three, and ж stays at two.
    void upperCaseKeepsWhatTheEncodingHas_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("key");
        // The capital of µ is the Greek U+039C, which windows-1251 lacks, so µ stays. The
        // Ukrainian і and ґ do have capitals there and are raised beside it.
        QTest::newRow("micro sign has no capital in windows-1251")
            << QStringLiteral("windows-1251") << QStringLiteral("µ ё і ґ")
            << QStringLiteral("µЁІҐ");
        QTest::newRow("micro sign becomes Greek Mu in UTF-8")
            << QStringLiteral("UTF-8") << QStringLiteral("µ ё") << QStringLiteral("ΜЁ");
        // In KOI8-R a capital lies 0x20 above its small letter, я at D1 and Я at F1, but Ё at B3
        // is only 0x10 above ё at A3, so one fixed distance would spoil it.
        QTest::newRow("KOI8-R has both cases of ё")
            << QStringLiteral("KOI8-R") << QStringLiteral("ёж ящик") << QStringLiteral("ЁЯ");
        // The full capital of ß is "SS", two letters, so the key keeps ß itself.
        QTest::newRow("sharp s has no simple capital")
            << QStringLiteral("UTF-8") << QStringLiteral("ß straße") << QStringLiteral("ßS");
        // Their full mapping is two letters; the simple one is the letter with prosgegrammeni.
        QTest::newRow("Greek with ypogegrammeni")
            << QStringLiteral("UTF-8") << QStringLiteral("ᾳ ᾀ ῃ ῳ ᾧ") << QStringLiteral("ᾼᾈῌῼᾯ");
        // In UTF-8 a capital may take fewer or more bytes than its letter.
        QTest::newRow("capitals of other lengths in UTF-8")
            << QStringLiteral("UTF-8") << QStringLiteral("ı ɐ ſ ж") << QStringLiteral("IⱯSЖ");
    }
    void upperCaseKeepsWhatTheEncodingHas()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, question);
        QFETCH(QString, key);
        const std::optional<TextEncoding> e = TextEncoding::fromName(encoding);
        QVERIFY(e);
        // The line breaks and the answer "x" are joined on as single bytes, which fits the
        // ASCII-compatible encodings of the table; a UTF-16 row would not work with this line.
        const QByteArray bytes = *e->encodeText(question) + "\nx\n";
        const TestText::LoadResult loaded = TestText::fromBytes(bytes, encoding);
        QVERIFY(loaded.hasValue());
        const ConversionResult r = ConvertTests(*loaded, ConversionSettings());
        QCOMPARE(r.rows.texts(), QStringList{key + QStringLiteral("=")});
    }

    void signIsSearchedInTheFileEncoding()
    {
        // A Cyrillic sign in a KOI8-R file, and a sign the encoding cannot hold.
        ConversionSettings s;
        s.Format = ConversionSettings::AnswerMarked;
        s.SY = 1;
        s.Znak = QStringLiteral("(верно)");
        const QString text = QStringLiteral("Вопрос\nответ один\nответ два (верно)\n");
        // Loaded once and converted twice below, with a different sign each time.
        const TestText::LoadResult koi =
            TestText::fromBytes(encoded(text, "KOI8-R"), QStringLiteral("KOI8-R"));
        QVERIFY(koi.hasValue());
        QCOMPARE(ConvertTests(*koi, s).rows.texts(),
                 QStringList{QStringLiteral("В=ответ два (верно) ")});
        // KOI8-R has no ★, so no line can match. The test still gets its row, with an empty
        // answer, and no failure.
        s.Znak = QStringLiteral("★");
        QCOMPARE(ConvertTests(*koi, s).rows.texts(), QStringList{QStringLiteral("В=")});
    }

    void notText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("line");
        // The length is passed because the constructor from a C string would stop at the NUL. The
        // seven bytes are a, LF, b, LF, c, NUL, d, with the NUL on the third line.
        QTest::newRow("NUL in a single-byte file")
            << QByteArray("a\nb\nc\0d", 7) << QString() << QStringLiteral("строке 3");
        // Each ASCII character has a zero byte in UTF-16, so a zero byte alone proves nothing
        // there; a whole zero unit does.
        QTest::newRow("NUL character in UTF-16")
            << encoded(QStringLiteral("a\nb") + QChar(0) + QStringLiteral("\n"), "UTF-16LE", true)
            << QString() << QStringLiteral("строке 2");
    }
    // The third argument is the name that the message must quote in guillemets, next to the line
    // where the NUL was found.
    void notText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, line);
        const TestText::LoadResult r =
            TestText::fromBytes(bytes, encoding, QStringLiteral("x.txt"));
        QVERIFY(!r.hasValue());
        QCOMPARE(r.error().error, TestText::LoadError::NotText);
        QVERIFY2(r.error().message.contains(QStringLiteral("«x.txt»")),
                 qPrintable(r.error().message));
        QVERIFY2(r.error().message.contains(line), qPrintable(r.error().message));
    }

    // Code 26 ends the text, as endMarkInALargeFile() shows, yet the NULs behind it still count.
    // The seven bytes are q, LF, a, LF, 1A and two NULs.
    void nulPastTheEndOfFileMarkStillRefuses()
    {
        // Binary data often holds a code 26 before its first NUL.
        const TestText::LoadResult r = TestText::fromBytes(QByteArray("q\na\n\x1A\0\0", 7));
        QVERIFY(!r.hasValue());
        QCOMPARE(r.error().error, TestText::LoadError::NotText);
    }

    void invalidUtf8InTheMiddle()
    {
        // One bad byte does not turn a UTF-8 file into a legacy one: it reads as
        // U+FFFD and everything else as written.
        const QByteArray bytes = QStringLiteral("Вопрос один\n").toUtf8() + "\xFF\xD0" +
                                 QStringLiteral("ответ\n\nВопрос два\nответ\n").toUtf8();
        // FF starts no sequence, and the D0 after it is followed by the D0 of "о" (D0 BE), which
        // is no continuation byte. That makes two replaced bytes, with "ответ" whole behind them.
        QCOMPARE(detectEncoding(bytes).encoding.name(), QStringLiteral("UTF-8"));
        const TestText::LoadResult r = TestText::fromBytes(bytes);
        QVERIFY(r.hasValue());
        ConversionSettings s;
        s.SY = 1;
        // Rows come sorted by key, so ВД stands before ВО although the file asks "один" first.
        QCOMPARE(
            ConvertTests(*r, s).rows.texts(),
            QStringList({QStringLiteral("ВД=ответ "), QStringLiteral("ВО=\uFFFD\uFFFDответ ")}));
        // Tests are numbered from 1 in file order, not row order, and the block comes back with CR
        // LF inside and none at its end.
        QCOMPARE(ReadTestBlock(*r, 1), QStringLiteral("Вопрос один\r\n\uFFFD\uFFFDответ"));
    }

    // Characters that cannot be read become U+FFFD, are counted with the line of the first,
    // and match no sign but U+FFFD itself.
    void unreadableCharacters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<qint64>("replaced");
        QTest::addColumn<qint64>("firstLine");
        QTest::addColumn<QStringList>("rows");
        // Lays the units out by hand, low byte first after the mark, since an encoder would
        // replace a lone surrogate before it reached the file. 0xD800 becomes 00 D8.
        const auto utf16 = [](const char16_t *units, qsizetype n) {
            QByteArray bytes("\xFF\xFE");
            for (qsizetype i = 0; i < n; ++i)
                bytes.append(char(units[i] & 0xFF)).append(char(units[i] >> 8));
            return bytes;
        };
        static const char16_t loneHigh[] = u"Q\na) x\n\nR\nb) \xD800y?\n";
        // One is taken off the array size to drop the literal's closing zero, which would
        // otherwise be a NUL in the file and have it refused.
        QTest::newRow("lone high surrogate in UTF-16")
            << utf16(loneHigh, std::size(loneHigh) - 1) << QString() << qint64(1) << qint64(5)
            << QStringList{QStringLiteral("Q="), QStringLiteral("R=\uFFFDy? ")};
        static const char16_t loneLow[] = u"Q\na) x\xDC00 ?\n";
        QTest::newRow("lone low surrogate in UTF-16")
            << utf16(loneLow, std::size(loneLow) - 1) << QString() << qint64(1) << qint64(2)
            << QStringList{QStringLiteral("Q=x\uFFFD ? ")};
        static const char16_t cut[] = u"Q\na) x ?\n\xD83D";
        QTest::newRow("pair cut off at the end")
            << utf16(cut, std::size(cut) - 1) << QString() << qint64(1) << qint64(3)
            << QStringList{QStringLiteral("Q=x ? ")};
        QTest::newRow("stray bytes in UTF-8")
            << (QStringLiteral("Вопрос о столице\nа) Москва ?\n\nЕщё\nб) ").toUtf8() + "\xFF\xFE\n")
            << QString() << qint64(2) << qint64(5)
            << QStringList{QStringLiteral("ВОС=Москва ? "), QStringLiteral("Е=")};
        // C0 and C1 cannot occur in valid UTF-8. Each counts as one replacement, and the real "?"
        // further on still marks the line.
        QTest::newRow("bad bytes in UTF-8 read as named")
            << QByteArray("Q\na) \xC0\xC1 ?\n") << QStringLiteral("UTF-8") << qint64(2) << qint64(2)
            << QStringList{QStringLiteral("Q=\uFFFD\uFFFD ? ")};
        // Lines count from 1, so a first line of 0 says that nothing was replaced.
        QTest::newRow("nothing unreadable")
            << QStringLiteral("Q\na) x ?\n").toUtf8() << QString() << qint64(0) << qint64(0)
            << QStringList{QStringLiteral("Q=x ? ")};
    }
    void unreadableCharacters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(qint64, replaced);
        QFETCH(qint64, firstLine);
        QFETCH(QStringList, rows);
        const TestText::LoadResult r = TestText::fromBytes(bytes, encoding);
        QVERIFY(r.hasValue());
        QCOMPARE(r->replacedCount(), replaced);
        QCOMPARE(r->firstReplacedLine(), firstLine);
        QCOMPARE(r->replacementNote().isEmpty(), replaced == 0);
        // A "?" sign marks only lines that hold a real "?".
        ConversionSettings s;
        s.Format = ConversionSettings::AnswerMarked;
        s.Znak = QStringLiteral("?");
        s.SY = 4;
        QCOMPARE(ConvertTests(*r, s).rows.texts(), rows);
    }

    // The whole file decides, wherever its letters stand.
    void detectionOverTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const QString &tests = OneTest;
        QByteArray preamble;
        // Plain ASCII favours no encoding, so a detector that sampled just the start of this file
        // would see no evidence.
        while (preamble.size() < 600 * 1024)
            preamble += "An ASCII preamble line, long enough to fill a large sample.\n";
        QByteArray utf8Then1251;
        while (utf8Then1251.size() < 10 * 1024)
            utf8Then1251 += tests.toUtf8();
        const QByteArray utf8Part = utf8Then1251;
        // Starts from about 10 KB of UTF-8 and adds windows-1251 up to 40 KB, so the legacy text
        // outweighs the other by far. The copy taken before keeps the UTF-8 part alone for the
        // opposite case, with a single legacy test at its end.
        while (utf8Then1251.size() < 40 * 1024)
            utf8Then1251 += encoded(tests, "windows-1251");
        QByteArray mostlyUtf8 = utf8Part;
        mostlyUtf8 += encoded(tests, "windows-1251");
        QTest::newRow("KOI8-R after a long ASCII preamble")
            << preamble + encoded(tests, "KOI8-R") << "KOI8-R";
        QTest::newRow("IBM866 after a long ASCII preamble")
            << preamble + encoded(tests, "IBM866") << "IBM866";
        QTest::newRow("UTF-8 tests, then more windows-1251 tests")
            << utf8Then1251 << "windows-1251";
        QTest::newRow("UTF-8 tests, then one windows-1251 test") << mostlyUtf8 << "UTF-8";
        QTest::newRow("UTF-8 after a long ASCII preamble") << preamble + tests.toUtf8() << "UTF-8";
    }
    void detectionOverTheWholeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const TestText::LoadResult r = TestText::fromBytes(bytes);
        QVERIFY(r.hasValue());
        QCOMPARE(r->encoding().name(), expected);
        // A UTF-8 file with a stray legacy test says what it could not read.
        QCOMPARE(r->replacedCount() > 0,
                 bytes.contains(encoded(QStringLiteral("Москва"), "windows-1251")) &&
                     expected == QLatin1String("UTF-8"));
    }

    // The end-of-file mark is found by the pass that detects the encoding, in a large file by
    // two threads: the text ends at the first mark, wherever it lies.
    void endMarkInALargeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("end");
        const QString &test = OneTest;
        QByteArray utf8;
        QByteArray cp1251;
        // One copy of the text takes 125 bytes in UTF-8 and 71 in windows-1251, so the second
        // array ends near 6.8 MB when the first reaches 12.
        while (utf8.size() < 12 * 1024 * 1024) {
            utf8 += test.toUtf8();
            cp1251 += encoded(test, "windows-1251");
        }
        // Works on its own copy and overwrites bytes, so sizes and offsets stay. 1000 is eight
        // copies of 125 bytes, and both UTF-8 marks land on the "1" that opens a copy, so no
        // two-byte letter is split.
        const auto marked = [](QByteArray bytes, std::initializer_list<qsizetype> at) {
            for (const qsizetype i : at)
                bytes[i] = '\x1A';
            return bytes;
        };
        const qsizetype late = utf8.size() - 1000;
        QTest::newRow("UTF-8, past the middle") << marked(utf8, {late}) << late;
        // The half that starts later finds a mark too, and the earlier one must win.
        QTest::newRow("UTF-8, in both halves") << marked(utf8, {1000, late}) << qsizetype(1000);
        QTest::newRow("UTF-8, none") << utf8 << utf8.size();
        QTest::newRow("windows-1251, past the middle")
            << marked(cp1251, {cp1251.size() - 7}) << cp1251.size() - 7;
    }

    // The kept size is the offset of the mark, so the mark itself is dropped. The windows-1251 row
    // also shows that the text stays at one byte a letter in memory.
    void endMarkInALargeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, end);
        const TestText::LoadResult r = TestText::fromBytes(bytes);
        QVERIFY(r.hasValue());
        QCOMPARE(r->internal().size(), end);
    }

    // The word-at-a-time passes count exactly what a byte-by-byte walk counts, wherever a
    // sequence falls against their eight-byte steps.
    void utf8ScanCounts_data()
    {
        // A motif is the sequence under test, and "around" is the text it is put into at shifting
        // places.
        QTest::addColumn<QByteArray>("motif");
        QTest::addColumn<QByteArray>("around");
        const QByteArray cyrillic = QStringLiteral("Вопрос о столице ").toUtf8();
        const QByteArray legacy = encoded(QStringLiteral("Вопрос о столице "), "windows-1251");
        QTest::newRow("two-byte letter in ASCII") << QByteArray("\xD0\x96") << QByteArray("ab cd ");
        QTest::newRow("three-byte sign in Cyrillic") << QByteArray("\xE2\x82\xAC") << cyrillic;
        QTest::newRow("four-byte sign in Cyrillic") << QByteArray("\xF0\x9F\x98\x80") << cyrillic;
        QTest::newRow("overlong C0 and C1") << QByteArray("\xC0\x80\xC1\xBF") << cyrillic;
        QTest::newRow("lone continuation") << QByteArray("\x80") << cyrillic;
        QTest::newRow("lead without continuation") << QByteArray("\xD0 ") << cyrillic;
        // Nothing goes around this one: the body pads in front of it, so that the lead byte stays
        // last in the buffer.
        QTest::newRow("lead cut off at the end") << QByteArray("\xD0") << QByteArray();
        // ED A0 80 has the shape of a three-byte sequence but stands for U+D800, which UTF-8
        // excludes.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << cyrillic;
        QTest::newRow("legacy ё among legacy letters") << QByteArray("\xB8") << legacy;
        QTest::newRow("UTF-8 letter among legacy letters") << QByteArray("\xD0\x96") << legacy;
    }
    void utf8ScanCounts()
    {
        QFETCH(QByteArray, motif);
        QFETCH(QByteArray, around);
        // Eighteen offsets run through two full eight-byte steps and into a third. Odd ones near
        // the start split a Cyrillic letter, which adds errors of its own; the reference walk
        // counts those too.
        for (int offset = 0; offset <= 17; ++offset) {
            QByteArray bytes = around.repeated(3);
            bytes.insert(std::min<qsizetype>(offset, bytes.size()), motif);
            if (around.isEmpty())
                bytes.prepend(QByteArray(offset, 'x'));
            utf8::Scan expected;
            // Plain char may be signed, and then bytes from 0x80 up would be negative and pass the
            // ASCII test below.
            const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
            const auto *end = p + bytes.size();
            // The reference walk: ASCII advances by one, a valid sequence by its length, and a
            // byte that starts none by one as an error. Sequences count from two bytes up, and the
            // first error's offset is stored once.
            for (const auto *q = p; q < end;) {
                const int n = *q < 0x80 ? 1 : utf8::sequenceLength(q, end);
                if (n > 1)
                    ++expected.sequences;
                if (n == 0 && expected.errors++ == 0)
                    expected.firstError = q - p;
                q += n > 0 ? n : 1;
            }
            const utf8::Scan scan = utf8::scan(bytes);
            QVERIFY2(scan.complete, qPrintable(QString::number(offset)));
            QCOMPARE(scan.sequences, expected.sequences);
            QCOMPARE(scan.errors, expected.errors);
            QCOMPARE(scan.firstError, expected.firstError);
            // This mode may stop early, so its counts can fall short; the verdict alone has to
            // agree.
            const utf8::Scan quick = utf8::scan(bytes, utf8::ScanOption::GiveUpWhenLegacy);
            QCOMPARE(utf8::isUtf8(quick), utf8::isUtf8(expected));
        }
    }

    // The scan that skips blocks without a pair's lead byte finds the stretch the byte-by-byte
    // scan finds, wherever the pieces fall against the blocks.
    void utf8StretchFastAndPlain_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("minimumPairs");
        const QByteArray utf8 = QStringLiteral("Вопрос — «Столица» №1\n").toUtf8();
        QStringEncoder to1251("windows-1251");
        // The tail "РСр" is D0 D1 F0 in windows-1251: two bytes that lead Cyrillic pairs in UTF-8,
        // with no continuation after them. A scan that looks for lead bytes stops there and must
        // find no pair.
        const QByteArray cp1251 = to1251.encode(QStringLiteral("Вопрос — «Столица» №1\nРСр\n"));
        QTest::newRow("none") << cp1251.repeated(50) << 4;
        QTest::newRow("a stretch in the middle")
            << cp1251.repeated(3) + utf8.repeated(5) + cp1251 << 8;
        QTest::newRow("a stretch at the very end") << cp1251 + utf8.repeated(4) << 8;
        QTest::newRow("too short, then long enough")
            << utf8 + cp1251 + utf8.repeated(3) + cp1251 << 12;
        // The lead byte is the last in the buffer, so testing it for a pair must not read on.
        QTest::newRow("a pair cut at the end") << cp1251 + utf8.repeated(2) + "\xD0" << 4;
        // Random pieces: ASCII, code-page letters (capitals among them), UTF-8 text.
        for (int seed = 1; seed <= 40; ++seed) {
            // The generator is seeded by the row number, so a failing row gives the same bytes on
            // the next run.
            QRandomGenerator random{quint32(seed)};
            QByteArray bytes;
            for (int piece = 0; piece < 30; ++piece) {
                const int take = int(random.bounded(40));
                // The UTF-8 piece may be cut inside a letter and the code-page piece may begin
                // anywhere, so broken pairs arise at the joins.
                switch (random.bounded(3)) {
                case 0:
                    bytes += utf8.left(take);
                    break;
                case 1:
                    bytes += cp1251.mid(int(random.bounded(int(cp1251.size()))), take);
                    break;
                default:
                    bytes += QByteArray(take, 'a' + char(random.bounded(26)));
                }
            }
            QTest::addRow("random pieces, seed %d", seed) << bytes << int(1 + random.bounded(8));
        }
    }
    // Lines are compared after both sides agree on having a stretch; QCOMPARE leaves the function
    // on a mismatch, so plain is set wherever it is read.
    void utf8StretchFastAndPlain()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, minimumPairs);
        const auto fast = utf8StretchIn(bytes, minimumPairs);
        const auto plain = utf8StretchByBytes(bytes, minimumPairs);
        QCOMPARE(fast.has_value(), plain.has_value());
        if (fast) {
            QCOMPARE(fast->firstLine, plain->firstLine);
            QCOMPARE(fast->lastLine, plain->lastLine);
        }
    }

    // A wrong name is an error of its own and does not fall back to detection, though "x" could be
    // read either way.
    void unknownEncodingName()
    {
        const TestText::LoadResult r = TestText::fromBytes("x", QStringLiteral("no-such-encoding"));
        QVERIFY(!r.hasValue());
        QCOMPARE(r.error().error, TestText::LoadError::UnknownEncoding);
        QVERIFY(r.error().message.contains(QStringLiteral("no-such-encoding")));
    }
};

// Runs without a GUI. The .moc below must be included, because a class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"

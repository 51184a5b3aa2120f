/*
 * Feeds documents to XmlScanner whole and cut into pieces, and expects the same outcome either
 * way. cuts makes the lists of pieces, and scan, an included helper, runs one list through the
 * scanner and returns the events as text with the error, line and column. reads compares the
 * events of well-formed documents, refuses and errorColumn go through expectRefused, and
 * sameInAnyPieces sets random documents against their whole reading. The remaining tests call the
 * scanner and sameBytes directly; there the data is added and finish called before the first next.
 */
#include "XmlScan.h"
#include "documents/XmlScanner.h"

#include <QRandomGenerator>
#include <QTest>

using brevaro::XmlScanner;

namespace {

// The ways a document is cut into pieces: whole; in two at every byte and a byte at a time
// when it is small; in pieces of a few kilobytes when it is large.
QList<QList<QByteArrayView>> cuts(QByteArrayView xml)
{
    // The whole document comes first, which sameInAnyPieces relies on. A small one of n bytes
    // gives n + 3 lists, so 4 bytes are cut in 7 ways; an empty one also gives a list with no
    // pieces. The pieces are views, so the caller's bytes have to outlive them.
    QList<QList<QByteArrayView>> all{{xml}};
    // Cutting at every byte scans the document once more for each byte it has, so the work grows
    // with the square of the size and is kept to small ones.
    if (xml.size() <= 256) {
        for (qsizetype at = 0; at <= xml.size(); ++at)
            all.append({xml.first(at), xml.sliced(at)});
        QList<QByteArrayView> bytes;
        for (qsizetype i = 0; i < xml.size(); ++i)
            bytes.append(xml.sliced(i, 1));
        all.append(bytes);
    } else {
        QList<QByteArrayView> pieces;
        // 4093 is odd and leaves 13 over whole blocks of sixteen, so the cuts shift against the
        // blocks and fall inside two-byte letters as well as between them.
        for (qsizetype at = 0; at < xml.size(); at += 4093)
            pieces.append(xml.sliced(at, std::min<qsizetype>(4093, xml.size() - at)));
        all.append(pieces);
    }
    return all;
}

QString cutName(const QList<QByteArrayView> &pieces)
{
    // value(0) gives an empty view when there are no pieces, as with an empty document taken byte
    // by byte.
    return QStringLiteral("%1 piece(s), the first of %2 bytes")
        .arg(pieces.size())
        .arg(pieces.value(0).size());
}

// Every way of cutting xml into pieces gives the same error on the same line, and in the same
// column when one is given.
void expectRefused(const QByteArray &xml, const QString &reason, int line, int column = 0)
{
    for (const QList<QByteArrayView> &pieces : cuts(xml)) {
        const Scanned s = scan(pieces);
        QVERIFY2(s.error.contains(reason), qPrintable(cutName(pieces) + ": " + s.error));
        QCOMPARE(s.line, line);
        // Columns count from 1, so 0 is free to mean that the column is not compared.
        if (column > 0)
            QCOMPARE(s.column, column);
    }
}

} // namespace

class TestXmlScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls the slot with _data added to the name first, then the test once for each row it
    // made.
    void reads_data();
    void reads();
    void names();
    void refuses_data();
    void refuses();
    void errorColumn_data();
    void errorColumn();
    void sameInAnyPieces();
    void comparesBytes();
    void skipsOnlyWhatIsThere();
};

void TestXmlScanner::reads_data()
{
    // A bare literal would go into the row as a QString, so the documents are made QByteArray;
    // that also keeps bytes that are not valid UTF-8.
    QTest::addColumn<QByteArray>("xml");
    // Events look like markup but are written without quotes and with references resolved, so they
    // are compared as plain text and could not be parsed again: a value b>c and a text d>e stand
    // there with just the tag's > between them.
    QTest::addColumn<QString>("events");

    QTest::newRow("elements and text") << QByteArray("<a><b>x</b>y</a>") << "<a><b>x</b>y</a>";
    QTest::newRow("empty-element tag: start and end")
        << QByteArray("<a><b/><c x='1'/></a>") << "<a><b></b><c x=1></c></a>";
    QTest::newRow("attributes in either quotes")
        << QByteArray("<a x=\"1\" y='say \"q\"' z=\"it's\"/>") << "<a x=1 y=say \"q\" z=it's></a>";
    QTest::newRow("space around = and before >")
        << QByteArray("<a x = \"1\"\n\ty\t=\t'2' ></a >") << "<a x=1 y=2></a>";
    QTest::newRow("> in text and in a value")
        << QByteArray("<a x=\"b>c\">d>e</a>") << "<a x=b>c>d>e</a>";
    QTest::newRow("predefined entities")
        << QByteArray("<a>&lt;&gt;&amp;&apos;&quot;</a>") << "<a><>&'\"</a>";
    QTest::newRow("character references")
        << QByteArray("<a>&#1071;&#x44f;&#x1F600;&#0065;</a>") << "<a>Яя😀A</a>";
    // References are resolved once: &amp;amp; gives &amp; and is not read again.
    QTest::newRow("references in a value")
        << QByteArray("<a v=\"&lt;&#65;&amp;amp;\"/>") << "<a v=<A&amp;></a>";
    // Of the ]]]> at the end, the first ] is still content and the other three characters close
    // the section.
    QTest::newRow("CDATA as it is")
        << QByteArray("<a><![CDATA[<b>&amp; ]] ]]]></a>") << "<a><b>&amp; ]] ]</a>";
    QTest::newRow("declaration, comments and instructions skipped")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                      "<!-- before --><?pi data?><a><!-- in - side -->t<?pi x?></a>"
                      "<!-- after --> <?pi?>\n")
        << "<a>t</a>";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<a/>") << "<a></a>";
    // CR LF is one line end, so it gives one space in the value or one LF in the text, also when a
    // cut falls between the two bytes.
    QTest::newRow("line ends read as LF, as spaces in values")
        << QByteArray("<a x='1\r\n2\r3\t4'>l\r\nm\rn</a>") << "<a x=1 2 3 4>l\nm\nn</a>";
    QTest::newRow("document type without declarations")
        << QByteArray("<!DOCTYPE a SYSTEM \"a>b.dtd\"><a/>") << "<a></a>";
    QTest::newRow("names and text beyond ASCII")
        << QByteArray("<вопрос ответ=\"да\">Ёлка 😀</вопрос>") << "<вопрос ответ=да>Ёлка 😀</вопрос>";
    QTest::newRow("long names and values")
        << QByteArray("<a-long-element-prefix:and-a-long-local-name.x_y "
                      "an-attribute-name-longer-than-sixteen=\"a value longer than sixteen "
                      "bytes &amp; a reference\" ascii-then-more-than-sixteen-bytes-ёж=\"0123456789"
                      "abcdefПривет\"/>")
        << "<a-long-element-prefix:and-a-long-local-name.x_y an-attribute-name-longer-than-"
           "sixteen=a value longer than sixteen bytes & a reference ascii-then-more-than-"
           "sixteen-bytes-ёж=0123456789abcdefПривет></a-long-element-prefix:and-a-long-local-"
           "name.x_y>";
    QTest::newRow("prefixed names as written")
        << QByteArray("<w:p xmlns:w=\"urn:w\"><w:t xml:space=\"preserve\"> x </w:t></w:p>")
        << "<w:p xmlns:w=urn:w><w:t xml:space=preserve> x </w:t></w:p>";
    {
        // Text longer than any piece still arrives whole, and a reference at a cut stays whole.
        QByteArray text;
        // One round adds 17 bytes, so the text has 51000 and comes in 13 pieces. The cuts move
        // through the round; the fourth falls just before the ; of an &amp;.
        for (int i = 0; i < 3000; ++i)
            text += "слово &amp; ";
        QByteArray expected = text;
        expected.replace("&amp;", "&");
        QTest::newRow("long text with references") << "<a>" + text + "</a>"
                                                   << "<a>" + QString::fromUtf8(expected) + "</a>";
    }
    {
        // The limit itself is still accepted; refuses goes one level deeper.
        const int depth = XmlScanner::MaxDepth;
        QTest::newRow("nesting as deep as allowed")
            << QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth)
            << QString("<a>").repeated(depth) + QString("</a>").repeated(depth);
    }
}

void TestXmlScanner::reads()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, events);
    for (const QList<QByteArrayView> &pieces : cuts(xml)) {
        const Scanned s = scan(pieces);
        QVERIFY2(s.error.isEmpty(), qPrintable(cutName(pieces) + ": " + s.error));
        QVERIFY2(s.events == events, qPrintable(cutName(pieces) + ": " + s.events));
    }
}

void TestXmlScanner::names()
{
    XmlScanner s;
    s.addData("<w:p w:val=\"1\" xml:space=\"preserve\" plain=\"2\"/>");
    s.finish();
    QCOMPARE(s.next(), XmlScanner::Token::StartElement);
    QCOMPARE(s.qualifiedName().toByteArray(), QByteArray("w:p"));
    QCOMPARE(s.name().toByteArray(), QByteArray("p"));
    // Attributes are looked up by the name after the prefix: val finds w:val, while the name
    // written with its prefix finds nothing.
    QCOMPARE(s.attribute("val").toByteArray(), QByteArray("1"));
    QCOMPARE(s.attribute("space").toByteArray(), QByteArray("preserve"));
    QCOMPARE(s.attribute("plain").toByteArray(), QByteArray("2"));
    QVERIFY(!s.hasAttribute("w:val"));
    QVERIFY(!s.hasAttribute("other"));
    QCOMPARE(s.next(), XmlScanner::Token::EndElement);
    QCOMPARE(s.name().toByteArray(), QByteArray("p"));
    QCOMPARE(s.next(), XmlScanner::Token::EndDocument);

    // Past sixteen bytes too: the prefix ends at the first colon.
    XmlScanner longer;
    // The prefix has 28 bytes. The colon after local belongs to the name, which is local:more.
    longer.addData("<a-prefix-longer-than-sixteen:local:more a-prefix-longer-than-sixteen:v='1'/>");
    longer.finish();
    QCOMPARE(longer.next(), XmlScanner::Token::StartElement);
    QCOMPARE(longer.name().toByteArray(), QByteArray("local:more"));
    QCOMPARE(longer.attribute("v").toByteArray(), QByteArray("1"));
}

void TestXmlScanner::refuses_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("line");

    QTest::newRow("mismatched tags") << QByteArray("<a><b></a></b>") << "не соответствует" << 1;
    QTest::newRow("mismatch on the second line")
        << QByteArray("<a>\n<b></c></a>") << "не соответствует" << 2;
    QTest::newRow("unclosed element") << QByteArray("<a><b>x</b>") << "не закрыт элемент <a>" << 1;
    QTest::newRow("cut inside a tag") << QByteArray("<a><b x=\"1") << "оборвана" << 1;
    QTest::newRow("nothing") << QByteArray() << "нет корневого" << 1;
    QTest::newRow("only space and comments") << QByteArray(" <!-- x --> ") << "нет корневого" << 1;
    QTest::newRow("text before the root") << QByteArray("x<a/>") << "до корневого" << 1;
    // Cut after the first mark, the second must not be taken for one too.
    QTest::newRow("a second byte-order mark")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<a/>") << "до корневого" << 1;
    QTest::newRow("text after the root") << QByteArray("<a/>x") << "после корневого" << 1;
    QTest::newRow("second root") << QByteArray("<a/><b/>") << "второй корневой" << 1;
    QTest::newRow("end tag without a start") << QByteArray("</a>") << "вне корневого" << 1;
    QTest::newRow("value without quotes") << QByteArray("<a x=1/>") << "кавычках" << 1;
    QTest::newRow("attribute without value") << QByteArray("<a x/>") << "нет значения" << 1;
    QTest::newRow("attribute twice") << QByteArray("<a x='1' x='2'/>") << "повторяется" << 1;
    QTest::newRow("no space between attributes")
        << QByteArray("<a x='1'y='2'/>") << "нет пробела" << 1;
    QTest::newRow("< in a value") << QByteArray("<a x='<'/>") << "«<»" << 1;
    QTest::newRow("bad element name") << QByteArray("<1a/>") << "имя элемента" << 1;
    QTest::newRow("unknown entity") << QByteArray("<a>&nbsp;</a>") << "ссылка" << 1;
    QTest::newRow("reference without ;") << QByteArray("<a>&amp</a>") << "ссылка" << 1;
    QTest::newRow("bare &") << QByteArray("<a>fish & chips</a>") << "ссылка" << 1;
    QTest::newRow("reference to NUL") << QByteArray("<a>&#0;</a>") << "ссылка" << 1;
    QTest::newRow("reference to a surrogate") << QByteArray("<a>&#xD800;</a>") << "ссылка" << 1;
    // 10FFFF is the last code point, so this is the first one out of range.
    QTest::newRow("reference past Unicode") << QByteArray("<a>&#x110000;</a>") << "ссылка" << 1;
    QTest::newRow("bad reference in a value") << QByteArray("<a x='&bad;'/>") << "ссылка" << 1;
    QTest::newRow("invalid UTF-8 in text") << QByteArray("<a>\xFF</a>") << "UTF-8" << 1;
    // C0 AF would decode to 2F, a slash, which UTF-8 allows in one byte only.
    QTest::newRow("overlong UTF-8") << QByteArray("<a>\xC0\xAF</a>") << "UTF-8" << 1;
    QTest::newRow("UTF-8 cut short at the end of text")
        << QByteArray("<a>\xD0</a>") << "UTF-8" << 1;
    // Text is checked sixteen bytes at a time where it can be: a sequence across two blocks.
    QTest::newRow("UTF-8 cut short across sixteen bytes")
        << "<a>" + QByteArray(15, 'x') + '\xD0' + QByteArray(14, 'y') + "</a>"
        << "UTF-8" << 1;
    QTest::newRow("UTF-8 cut short before markup past sixteen bytes")
        << "<a>" + QByteArray(20, 'x') + "\xD0</a>"
        << "UTF-8" << 1;
    QTest::newRow("invalid UTF-8 in a name") << QByteArray("<a\xFF/>") << "UTF-8" << 1;
    QTest::newRow("invalid UTF-8 in a value") << QByteArray("<a x='\xFE'/>") << "UTF-8" << 1;
    // These bytes are well-formed UTF-8, but XML does not allow the character, so the reason
    // differs from the rows above.
    QTest::newRow("U+FFFF") << QByteArray("<a>\xEF\xBF\xBF</a>") << "недопустимый символ" << 1;
    QTest::newRow("control character") << QByteArray("<a>\x01</a>") << "управляющий" << 1;
    QTest::newRow("]]> in text") << QByteArray("<a>x]]>y</a>") << "«]]>»" << 1;
    QTest::newRow("-- in a comment") << QByteArray("<a><!-- a -- b --></a>") << "«--»" << 1;
    QTest::newRow("unclosed comment") << QByteArray("<a/><!-- x") << "комментария" << 1;
    QTest::newRow("unclosed CDATA") << QByteArray("<a><![CDATA[x") << "CDATA" << 1;
    QTest::newRow("CDATA outside the root")
        << QByteArray("<![CDATA[x]]><a/>") << "вне корневого" << 1;
    QTest::newRow("unknown <! markup") << QByteArray("<a><!ELEMENT a></a>") << "«<!»" << 1;
    QTest::newRow("entity declarations")
        << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>") << "DTD" << 1;
    QTest::newRow("document type inside the root")
        << QByteArray("<a><!DOCTYPE a></a>") << "не на своём месте" << 1;
    QTest::newRow("declaration not at the start")
        << QByteArray(" <?xml version=\"1.0\"?><a/>") << "не в начале" << 1;
    QTest::newRow("declaration without version")
        << QByteArray("<?xml encoding=\"UTF-8\"?><a/>") << "объявление XML" << 1;
    // No element is closed here, so the depth has to be reported before the missing end tags are.
    QTest::newRow("nesting too deep")
        << QByteArray("<a>").repeated(XmlScanner::MaxDepth + 1) << "вложенность" << 1;
    {
        QByteArray many = "<a";
        // The loop includes the limit itself, which makes one attribute too many.
        for (int i = 0; i <= XmlScanner::MaxAttributes; ++i)
            many += " x" + QByteArray::number(i) + "=''";
        QTest::newRow("too many attributes") << many + "/>"
                                             << "атрибутов" << 1;
        QByteArray twice = "<a";
        // x7 comes again after 40 different names, so the repeat has to be found far from its
        // first use, not just next to it.
        for (int i = 0; i < 40; ++i)
            twice += " x" + QByteArray::number(i) + "=''";
        QTest::newRow("attribute twice among many") << twice + " x7=''/>"
                                                    << "повторяется" << 1;
    }
    // The value alone is as long as the limit; the name and the marks around it take the tag 9
    // bytes past it.
    QTest::newRow("tag too long") << "<a x='" + QByteArray(XmlScanner::MaxMarkupSize, 'y') + "'/>"
                                  << "длиннее" << 1;
}

void TestXmlScanner::refuses()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, reason);
    QFETCH(int, line);
    expectRefused(xml, reason, line);
}

// An error's column counts characters, also where pieces of a long line were let go before it.
void TestXmlScanner::errorColumn_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    // Two bytes a letter, over many blocks of sixteen bytes and many pieces.
    const QByteArray russian = QStringLiteral("ж").toUtf8().repeated(5000);
    // The column is that of the first character of the end tag: the start tag's 3 characters and 2
    // letters come before it, which makes 6.
    QTest::newRow("after a few Russian letters") << QByteArray("<a>жж</b>") << 1 << 6;
    // Counted in bytes the end tag would be in column 10004; in characters it is 3 + 5000 + 1.
    QTest::newRow("after a long Russian line") << "<a>" + russian + "</b>" << 1 << 5004;
    QTest::newRow("on the line after a long one") << "<a>" + russian + "\nжж</b>" << 2 << 3;
}

void TestXmlScanner::errorColumn()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QFETCH(int, column);
    expectRefused(xml, QStringLiteral("не соответствует"), line, column);
}

// Random names, values and text, valid and not: the scanner reads a document whole (where it
// looks at sixteen bytes at a time) as it reads it cut anywhere (where it mostly cannot), to the
// same events, or to the same error in the same place.
void TestXmlScanner::sameInAnyPieces()
{
    const QList<QByteArray> good = {
        "a",  "Zq",   "\xD0\xAF",     "\xD1\x8F\xD0\xB6", " ",     "\t",
        "\n", "\r\n", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "&amp;", "&#x44F;",
        "]",  "\x7F", "\xC2\xA0"};
    // Bad alone, but not always in place: \xD0 followed by \xAF is the letter Я, and ]]> may stand
    // in a value. So the test does not foretell an error but compares the cuts with the whole.
    const QList<QByteArray> bad = {"\xD0",     "\xAF", "\xFF", "\x01", "\xEF\xBF\xBF", "\xE2\x80",
                                   "\xC1\xBF", "]]>",  "&x;",  "&",    "\xED\xA0\x80", "<"};
    // The fixed seed makes the generator repeat its numbers, so a failure can be met again.
    QRandomGenerator random(41);
    const auto text = [&](int pieces) {
        QByteArray t;
        for (int i = 0; i < pieces; ++i) {
            // About one piece in a hundred is bad, so a text of up to 39 pieces is often valid to
            // its end.
            const QList<QByteArray> &from = random.bounded(100) == 0 ? bad : good;
            t += from[random.bounded(int(from.size()))];
        }
        // A bad byte just before the markup that ends the text.
        if (random.bounded(8) == 0)
            t += bad[random.bounded(int(bad.size()))];
        return t;
    };
    const QList<QByteArray> names = {
        "r", "w:t", "a-much-longer:name.of-it", "\xD0\xB8\xD0\xBC\xD1\x8F", "x\xFF", "w:p1"};
    int refused = 0;
    for (int round = 0; round < 1000; ++round) {
        // One name of the six is not valid UTF-8, so about a sixth of the rounds are refused
        // whatever the texts hold.
        const QByteArray name = names[random.bounded(int(names.size()))];
        QByteArray value = text(random.bounded(12));
        value.replace('"', "&quot;");
        const QByteArray xml = "<r><" + name + " v=\"" + value + "\">" + text(random.bounded(40)) +
                               "</" + name + "><t>" + text(random.bounded(20)) +
                               "</t></r><!-- a comment that leaves room after the root -->";
        const QList<QList<QByteArrayView>> all = cuts(xml);
        const Scanned whole = scan(all.front());
        refused += !whole.error.isEmpty();
        for (const QList<QByteArrayView> &pieces : all) {
            const Scanned s = scan(pieces);
            // The bytes may not be valid text, so they are percent-encoded; the document can be
            // rebuilt from the message.
            const QString where =
                cutName(pieces) + " of " + QString::fromLatin1(xml.toPercentEncoding());
            // Text before an error may come in parts or not at all.
            if (whole.error.isEmpty())
                QVERIFY2(s.events == whole.events, qPrintable(where + ": " + s.events));
            QVERIFY2(s.error == whole.error, qPrintable(where + ": " + s.error));
            QCOMPARE(s.line, whole.line);
            QCOMPARE(s.column, whole.column);
        }
    }
    // Both kinds came up.
    QVERIFY2(refused > 100 && refused < 900, qPrintable(QString::number(refused)));
}

// Names are compared a word at a time: a difference in any byte of any length counts.
void TestXmlScanner::comparesBytes()
{
    const QByteArray a = "abcdefghijklmnopqrstuvwxyz";
    // Lengths 0 to 20 take in no bytes at all, multiples of 8 and lengths that leave a rest.
    for (qsizetype n = 0; n <= 20; ++n) {
        QVERIFY(brevaro::sameBytes(a.constData(), QByteArray(a).constData(), n));
        for (qsizetype i = 0; i < n; ++i) {
            QByteArray b = a;
            // b shares its bytes with a until this write detaches it, so a stays as it was. X is
            // not among the small letters, so the byte surely differs.
            b[i] = 'X';
            QVERIFY2(!brevaro::sameBytes(a.constData(), b.constData(), n),
                     qPrintable(QStringLiteral("%1 bytes, differing at %2").arg(n).arg(i)));
        }
    }
}

// A skip longer than the data there is moves nowhere, in a release build as in a debug one, and
// the scan goes on as if it had not been asked for.
void TestXmlScanner::skipsOnlyWhatIsThere()
{
    XmlScanner s;
    s.addData("<a><b/>text</a>");
    s.finish();
    QCOMPARE(s.next(), XmlScanner::Token::StartElement);
    const qsizetype ahead = s.contentAhead().size();
    QVERIFY(ahead > 0);
    // One byte too many is the nearest length that must be refused; a negative one must not move
    // the scanner back.
    QVERIFY(!s.skipContent(ahead + 1));
    QVERIFY(!s.skipContent(-1));
    QVERIFY(!s.skipElementRest(ahead + 1, 4));
    QVERIFY(!s.skipElementRest(ahead, ahead + 1));
    // The next token is still the start of b, so none of the four refused skips has moved the
    // scanner.
    QCOMPARE(s.next(), XmlScanner::Token::StartElement);
    QCOMPARE(QByteArray(s.qualifiedName().toByteArray()), QByteArray("b"));
}

// Nothing here needs a window, so a core application will do.
QTEST_GUILESS_MAIN(TestXmlScanner)
#include "tst_xmlscanner.moc"

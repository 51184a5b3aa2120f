/*
 * Runs the converter as a child process on word-processor documents built in memory, and checks
 * its exit code, output bytes and error text. The shared fixtures are written into one temporary
 * folder before the first test, and the tests read and write there. Data functions supply
 * arguments and expected results, and the slots they are named after run every row through the
 * convert helper. Conversions are compared byte for byte, while refusals must also leave an
 * existing output file as it was.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "DocumentFixtures.h"
#include "TestSupport.h"

Q_DECLARE_METATYPE(DocumentParts)

namespace {

// The number goes into the paragraph's properties, so the text itself carries no "1." or "а)".
// Level 0 is used for questions and level 1 for answers, both in list 1, which bank() defines.
QByteArray numberedParagraph(const QString &text, int level)
{
    return wordParagraph(text.toUtf8(), "<w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) +
                                            "\"/><w:numId w:val=\"1\"/></w:numPr>");
}

// The example bank with Word's numbering and the right answer of the second test in bold.
DocumentParts bank()
{
    // The empty paragraph ends the first test. The last answer is written out as raw XML because
    // its run needs a bold property, and numberedParagraph only sets properties of the paragraph.
    const QByteArray body =
        numberedParagraph(QStringLiteral("Какой город является столицей России?"), 0) +
        numberedParagraph(QStringLiteral("Москва"), 1) +
        numberedParagraph(QStringLiteral("Санкт-Петербург"), 1) + "<w:p/>" +
        numberedParagraph(QStringLiteral("Сколько планет в Солнечной системе?"), 0) +
        numberedParagraph(QStringLiteral("восемь"), 1) +
        "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
        "<w:r><w:rPr><w:b/></w:rPr><w:t>" +
        QStringLiteral("девять").toUtf8() + "</w:t></w:r></w:p>";
    // Level 0 counts in decimals with a dot and level 1 in Russian small letters with a bracket.
    // The list must keep the id 1, since the numbered paragraphs refer to it, and the expected
    // keys begin with the numbers it produces.
    const QByteArray numbering =
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
        "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\">"
        "<w:start w:val=\"1\"/><w:numFmt w:val=\"russianLower\"/><w:lvlText w:val=\"%2)\"/>"
        "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    return wordParts(body, {}, numbering);
}

} // namespace

class TestCliDocuments : public QObject
{
    Q_OBJECT

private:
    // Deleted with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in this slot makes Qt Test skip the other tests, so none runs without its
        // fixtures.
        QVERIFY(m_dir.isValid());
        QVERIFY(zipParts(path(QStringLiteral("bank.docx")), bank()));
        QVERIFY(zipParts(
            path(QStringLiteral("bank.odt")),
            odfParts("<text:p>" +
                     QStringLiteral("1. Какой город является столицей России?").toUtf8() +
                     "</text:p><text:p>" + QStringLiteral("а) Москва").toUtf8() + "</text:p>")));
    }

    void converts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("rows");
        // With three letters the list number takes one of the places: "1. Какой город является
        // столицей России?" gives 1, К and Г, hence the key 1КГ.
        const QStringList limits = {QStringLiteral("--letters"), QStringLiteral("3"),
                                    QStringLiteral("--words"), QStringLiteral("3")};
        QTest::newRow("docx, first answer")
            << limits + QStringList{path(QStringLiteral("bank.docx"))}
            << QStringLiteral("1КГ=Москва \r\n2СП=восемь \r\n").toUtf8();
        // Only the second test has a bold answer, so the first row ends at its equals sign. The
        // bold answer is followed by the sign, as if it had been typed in the document.
        QTest::newRow("docx, bold answer marked")
            << limits + QStringList{QStringLiteral("--template"), QStringLiteral("marked"),
                                    QStringLiteral("--marked-by"), QStringLiteral("bold"),
                                    path(QStringLiteral("bank.docx"))}
            << QStringLiteral("1КГ=\r\n2СП=девять + \r\n").toUtf8();
        QTest::newRow("docx, sign of the user's choosing")
            << limits + QStringList{QStringLiteral("--template"),     QStringLiteral("marked"),
                                    QStringLiteral("--marked-by"),    QStringLiteral("bold"),
                                    QStringLiteral("--sign"),         QStringLiteral("*"),
                                    path(QStringLiteral("bank.docx"))}
            << QStringLiteral("1КГ=\r\n2СП=девять * \r\n").toUtf8();
        QTest::newRow("docx, encoding asked is not used")
            << limits + QStringList{QStringLiteral("--encoding"), QStringLiteral("KOI8-R"),
                                    path(QStringLiteral("bank.docx"))}
            << QStringLiteral("1КГ=Москва \r\n2СП=восемь \r\n").toUtf8();
        QTest::newRow("odt") << limits + QStringList{path(QStringLiteral("bank.odt"))}
                             << QStringLiteral("1КГ=Москва \r\n").toUtf8();
        QTest::newRow("count") << QStringList{QStringLiteral("--count"),
                                              path(QStringLiteral("bank.docx"))}
                               << QByteArray("2\n");
    }

    void converts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, rows);
        const Run r = convert(arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, rows);
    }

    void writesUtf8File()
    {
        const QString out = path(QStringLiteral("rows.txt"));
        const Run r = convert({QStringLiteral("--letters"), QStringLiteral("3"),
                               QStringLiteral("-o"), out, path(QStringLiteral("bank.docx"))});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // UTF-8 without a byte-order mark, as the document's lines are held.
        QCOMPARE(readAll(out), QStringLiteral("1КГ=Москва \r\n2СП=восемь \r\n").toUtf8());
    }

    // Without catdoc an old document is refused, and the message says what to install.
    void oldDocumentWithoutCatdoc()
    {
        const QString file = path(QStringLiteral("old.doc"));
        QVERIFY(writeAll(file, "not really a document"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // PATH is narrowed to the temporary folder, which holds only the files of this class, so a
        // catdoc installed on the machine is not found either.
        env.insert(QStringLiteral("PATH"), m_dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BREVARO_CONVERT), {file});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("old.doc")) &&
                     err.contains(QStringLiteral("установите пакет catdoc")),
                 qPrintable(err));
    }

    // A row fills either bytes or parts, never both, and refuses() chooses the writer by that.
    // Exit code 2 is expected for a bad argument and 3 for a document that cannot be read.
    void refuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<DocumentParts>("parts");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");

        // The document itself is readable, so the refusal can only come from the argument. The row
        // writes bank.docx again from the same parts, which leaves the converts rows unaffected.
        QTest::newRow("unknown marking")
            << "bank.docx" << QByteArray() << bank()
            << QStringList{QStringLiteral("--marked-by"), QStringLiteral("italic")} << 2
            << "italic";
        QTest::newRow("damaged zip") << "damaged.docx" << QByteArray("PK\x03\x04 not really")
                                     << DocumentParts() << QStringList() << 3 << "повреждён";
        QTest::newRow("no main part")
            << "empty.docx" << QByteArray() << DocumentParts{{"[Content_Types].xml", "<Types/>"}}
            << QStringList() << 3 << "word/document.xml";
        // Named docx but not a zip archive: 8 leading bytes and 504 zeros, 512 bytes in all.
        QTest::newRow("encrypted")
            << "locked.docx" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + QByteArray(504, 0))
            << DocumentParts() << QStringList() << 3 << "паролем";
        QTest::newRow("zip bomb") << "bomb.docx" << QByteArray()
                                  << wordParts(QByteArray(3 * 1024 * 1024, ' ')) << QStringList()
                                  << 3 << "зип-бомб";
        QTest::newRow("XML not well-formed")
            << "broken.odt" << QByteArray() << odfParts("<text:p>open") << QStringList() << 3
            << "content.xml повреждена";
    }

    void refuses()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(DocumentParts, parts);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);

        const QString file = path(name);
        QVERIFY(parts.isEmpty() ? writeAll(file, bytes) : zipParts(file, parts));
        const QString out = path(QStringLiteral("kept.txt"));
        // Output of an earlier run is put in place first, so the comparison at the end shows that
        // a refused run neither empties nor replaces it.
        QVERIFY(writeAll(out, "earlier rows\r\n"));
        const Run r = convert(arguments + QStringList{QStringLiteral("-o"), out, file});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // A document that cannot be read must be named in the message. With a wrong argument the
        // file is not at fault, so only the argument's value is looked for.
        if (exitCode == 3)
            QVERIFY2(r.err.contains(name), qPrintable(r.err));
        QCOMPARE(readAll(out), QByteArray("earlier rows\r\n"));
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliDocuments)
#include "tst_cli_documents.moc"

/*
 * Checks that print settings survive a trip through an INI file shared with other sections, and
 * that bad values still load as usable ones. The round trip uses a real file, while bad values are
 * read from bytes in memory. Type sizes are whole half points in the code and points in text, so
 * 11 is written as 5.5. Text given to halfPointsFromText is judged more strictly than the INI
 * value: a size too small is refused there but raised to the minimum here.
 */
#include "print/PrintSettings.h"
#include "settings/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

using namespace brevaro;

class TestPrintSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Written and read back unchanged; the section "Options", other sections and comments stay
    // byte for byte.
    void roundTripKeepsTheRestOfTheFile()
    {
        // CRLF line ends and a quoted value with a trailing space would show up any rewriting of
        // the lines that are not print settings.
        const QByteArray before = "; Brevaro\r\n[Options]\r\nFormat=1\r\nKB=3\r\nZnak=\"+ \"\r\n"
                                  "\r\n[Other]\r\nx=1\r\n";
        const QString path = m_dir.filePath(QStringLiteral("Settings.ini"));
        QVERIFY(writeAll(path, before));

        // Values such as 7 columns and Letter differ from the start values, so a field lost in
        // saving or loading would fail the comparison.
        PrintSettings s;
        s.paper = PrintSettings::Paper::Letter;
        s.landscape = true;
        s.marginMm = 7.5;
        s.columns = 7;
        s.columnRules = false;
        s.fontFamily = QStringLiteral("DejaVu Sans Condensed");
        s.halfPoints = 11;
        s.lineSpacing = 1.15;
        s.zebra = true;
        s.header = false;
        s.fitPages = 3;
        QVERIFY(SavePrintSettings(s, path).hasValue());
        const QByteArray after = readAll(path);
        QVERIFY2(after.startsWith(before), after.constData());
        QVERIFY(after.contains("[Print]\r\nPaper=Letter\r\n"));
        QVERIFY(after.contains("FontSize=5.5\r\n"));

        PrintSettings read;
        LoadPrintSettings(read, path);
        QCOMPARE(read, s);

        // Saving again changes nothing.
        QVERIFY(SavePrintSettings(s, path).hasValue());
        // The second save has to replace the [Print] section it finds, not add another.
        QCOMPARE(readAll(path), after);
    }

    void badValues_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("columns above 10") << QByteArray("Columns=40") << "columns"
                                          << "10";
        QTest::newRow("columns not a number") << QByteArray("Columns=four") << "columns"
                                              << "4";
        QTest::newRow("size below 3 pt") << QByteArray("FontSize=1") << "halfPoints"
                                         << "6";
        // 5.3 pt is 10.6 half points, so the start value 10 stays; rounding would have given 11.
        QTest::newRow("size between half points") << QByteArray("FontSize=5,3") << "halfPoints"
                                                  << "10";
        QTest::newRow("unknown paper") << QByteArray("Paper=B5") << "paper"
                                       << "A4";
        // Neither the key nor the paper name depends on case.
        QTest::newRow("paper in small letters") << QByteArray("paper=a3") << "paper"
                                                << "A3";
        QTest::newRow("negative margin") << QByteArray("Margin=-4") << "margin"
                                         << "0";
        QTest::newRow("line spacing too large") << QByteArray("LineSpacing=9") << "lineSpacing"
                                                << "2";
        QTest::newRow("fit pages negative") << QByteArray("FitPages=-2") << "fitPages"
                                            << "0";
    }
    // A value out of range is brought into it; one that cannot be read keeps the start value.
    void badValues()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        PrintSettings s;
        readPrintSettings(s, IniFile::fromBytes("[Print]\n" + section + "\n"));
        // All fields become text, so one table can cover whole numbers, fractions and the paper.
        // QString::number writes a whole double as "2", without a decimal part.
        const QHash<QString, QString> fields = {
            {QStringLiteral("columns"), QString::number(s.columns)},
            {QStringLiteral("halfPoints"), QString::number(s.halfPoints)},
            {QStringLiteral("paper"), paperName(s.paper)},
            {QStringLiteral("margin"), QString::number(s.marginMm)},
            {QStringLiteral("lineSpacing"), QString::number(s.lineSpacing)},
            {QStringLiteral("fitPages"), QString::number(s.fitPages)},
        };
        QCOMPARE(fields.value(key), value);
    }

    // -1 stands for refused text; it cannot be mistaken for a size, as the smallest is 6. 2.5 pt
    // would be 5 half points, too small, and 5.25 pt would be 10.5, not whole.
    void typeSizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("halfPoints");
        QTest::newRow("whole") << "5" << 10;
        QTest::newRow("half with a point") << "5.5" << 11;
        QTest::newRow("half with a comma") << "3,5" << 7;
        QTest::newRow("smallest") << "3" << 6;
        QTest::newRow("below 3") << "2.5" << -1;
        QTest::newRow("not a half") << "5.25" << -1;
        QTest::newRow("above the largest") << "37" << -1;
        QTest::newRow("not a number") << "six" << -1;
    }
    void typeSizeText()
    {
        QFETCH(QString, text);
        QFETCH(int, halfPoints);
        QCOMPARE(halfPointsFromText(text).value_or(-1), halfPoints);
    }
};

QTEST_GUILESS_MAIN(TestPrintSettings)
#include "tst_printsettings.moc"

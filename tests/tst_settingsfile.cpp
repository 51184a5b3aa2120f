/*
 * Checks how the settings record is read from an INI file and written back. Most tests put bytes
 * into a temporary folder, call LoadSettings() or SaveSettings() on that path and compare the
 * record or the exact bytes afterwards. Many loads start from the record made by before(), so a
 * key that is missing or unreadable shows as a field that kept its value. Saving is treated as an
 * edit of the existing file: foreign lines stay, and a failed save leaves the earlier bytes alone.
 * Further tests cover links and FIFOs, two savers at once, a file that is too large and the choice
 * of the settings path.
 */
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

#include "settings/IniFile.h"

#include <functional>
#include <thread>

using brevaro::ConversionSettings;

// Lets table columns hold whole records. The macro has to stand outside the namespace, so it names
// the type in full.
Q_DECLARE_METATYPE(brevaro::ConversionSettings)

namespace brevaro {
// QCOMPARE finds this overload through the namespace of its argument and uses it to print both
// records when they differ. Qt Test frees the result with delete[], so it has to come from
// qstrdup.
char *toString(const ConversionSettings &s)
{
    // Znak is cut at 40 characters, because a test with 2047 of them would bury the rest of the
    // message.
    const QString text = QStringLiteral("{Format %1, KB \"%2\", KS \"%3\", Znak \"%4\", KV %5, "
                                        "SY %6, Number %7}")
                             .arg(s.Format)
                             .arg(s.KB, s.KS, s.Znak.size() > 40 ? s.Znak.left(40) + "..." : s.Znak)
                             .arg(s.KV)
                             .arg(s.SY)
                             .arg(s.Number);
    return qstrdup(text.toUtf8().constData());
}
} // namespace brevaro

namespace {

// A record unlike the start values, so a field that keeps its value shows it.
ConversionSettings before()
{
    ConversionSettings s;
    s.Format = 5;
    s.KB = QStringLiteral("kb");
    s.KS = QStringLiteral("ks");
    s.Znak = QStringLiteral("zn");
    s.KV = 11;
    s.SY = 12;
    s.Number = 13;
    return s;
}

// Builds the record expected after a load: what the file does not set must still have its value
// from before().
ConversionSettings changed(const std::function<void(ConversionSettings &)> &change)
{
    ConversionSettings s = before();
    change(s);
    return s;
}

// Gives the first line of the message for a failed save, with the absolute path in the system's
// own separators. A relative path would be resolved against the folder that is current at the time
// of this call.
QString expectedError(const QString &path)
{
    return QStringLiteral("Не удалось записать файл настроек «%1»")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

// The message names the file, then gives the system's reason on a line of its own.
void verifyFailure(const brevaro::SaveResult &result, const QString &path)
{
    // A failed check leaves this helper but not the test that called it; Qt Test still records the
    // failure.
    QVERIFY(!result.hasValue());
    const QStringList lines = result.error().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), expectedError(path));
    QVERIFY2(!lines.last().trimmed().isEmpty(), qPrintable(result.error()));
}

} // namespace

// The tests share no members. Those that need files make their own QTemporaryDir, which removes
// the folder and its files when the variable goes out of scope, also after a failed check.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
    void loadWithoutFile();
    void roundTrip_data();
    void roundTrip();
    void saveNewFile();
    void saveIntoExisting_data();
    void saveIntoExisting();
    void refuseLineBreak_data();
    void refuseLineBreak();
    void saveFails_data();
    void saveFails();
    void failedSaveKeepsEarlierFile();
#ifdef Q_OS_UNIX
    void specialFiles_data();
    void specialFiles();
#endif
    void pathBesideProgram();
    void concurrentSavesKeepEachOthersKeys();
    void oversizedFileIsLeftAlone();
    void linesOfMixedEncodings();
    void pathOfInstalledProgram();
};

void TestSettingsFile::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ConversionSettings>("expected");

    // The braces fill the record in the order Format, KB, KS, Znak, KV, SY, Number. The values all
    // differ, so two swapped keys would be noticed.
    QTest::newRow("all seven keys") << QByteArray("[Options]\r\nFormat=1\r\nKB=8\r\nKS=6\r\n"
                                                  "Znak=*\r\nKV=2\r\nSY=3\r\nNumber=4\r\n")
                                    << ConversionSettings{1, "8", "6", "*", 2, 3, 4};
    // 0x, $ and X all introduce hexadecimal digits: 0x10 and $10 give 16, and X1f gives 1 * 16 +
    // 15 = 31.
    QTest::newRow("hexadecimal and negative integers")
        << QByteArray("[Options]\nFormat=0x10\nKV=$10\nSY=X1f\nNumber=-5\n")
        << changed([](ConversionSettings &s) {
               s.Format = 16;
               s.KV = 16;
               s.SY = 31;
               s.Number = -5;
           });
    // Four ways to be no integer: a word, nothing, a prefix without digits and a number above
    // 2147483647. The fields keep their values and are not set to 0.
    QTest::newRow("integer keys that are not integers keep their fields")
        << QByteArray("[Options]\nFormat=ten\nKV=\nSY=0x\nNumber=99999999999\n") << before();
    QTest::newRow("text keys not integers are kept as texts")
        << QByteArray("[Options]\nKB=abc\nKS=0x10\n") << changed([](ConversionSettings &s) {
               s.KB = "abc";
               s.KS = "0x10";
           });
    // Text keys differ from integer keys here: an empty KB= sets an empty text, while an empty KV=
    // in an earlier row leaves the field as it was.
    QTest::newRow("present empty text keys empty their fields")
        << QByteArray("[Options]\nKB=\nKS=   \nZnak=\"\"\n") << changed([](ConversionSettings &s) {
               s.KB.clear();
               s.KS.clear();
               s.Znak.clear();
           });
    QTest::newRow("surrounding spaces and tabs removed")
        << QByteArray("[Options]\n  KB  =  12 \t\n\tNumber\t= 7 \nZnak= a b \n")
        << changed([](ConversionSettings &s) {
               s.KB = "12";
               s.Number = 7;
               s.Znak = "a b";
           });
    // One pair comes off and the rest stays: ""5"" becomes "5", and " + " keeps the spaces inside
    // its quotes. A quoted integer is accepted as well.
    QTest::newRow("one pair of double or single quotes removed")
        << QByteArray("[Options]\nZnak= \" + \" \nKB='7'\nKS=\"\"5\"\"\nNumber=\"9\"\n")
        << changed([](ConversionSettings &s) {
               s.Znak = " + ";
               s.KB = "7";
               s.KS = "\"5\"";
               s.Number = 9;
           });
    // Quotes come off only as a matching pair of two separate characters. A lone quote is first
    // and last at once and has to stay.
    QTest::newRow("unbalanced or lone quotes kept")
        << QByteArray("[Options]\nZnak=\"+\nKB='7\"\nKS=\"\n")
        << changed([](ConversionSettings &s) {
               s.Znak = "\"+";
               s.KB = "'7\"";
               s.KS = "\"";
           });
    QTest::newRow("names match without case or surrounding spaces")
        << QByteArray("[ options ]\nFORMAT=1\nkb=3\nzNaK=!\n")
        << changed([](ConversionSettings &s) {
               s.Format = 1;
               s.KB = "3";
               s.Znak = "!";
           });
    QTest::newRow("first of a repeated key counts")
        << QByteArray("[Options]\nKB=1\nKB=2\nkb=3\n")
        << changed([](ConversionSettings &s) { s.KB = "1"; });
    // KB is found in the first [Options], so 1 wins over 2. KS is missing there, so the search
    // goes on to the second [Options] and finds 3; the 9 belongs to [Other] and does not count.
    QTest::newRow("repeated section: the first section's keys are found first")
        << QByteArray("[Options]\nKB=1\n[Other]\nKS=9\n[Options]\nKB=2\nKS=3\n")
        << changed([](ConversionSettings &s) {
               s.KB = "1";
               s.KS = "3";
           });
    QTest::newRow("keys outside the section, comments and lines without = ignored")
        << QByteArray("KB=0\n[Other]\nZnak=x\n[Options]\n;Znak=y\n  ; KS=1\nZnak\nKS\n[Last]\n"
                      "Number=3\n")
        << before();
    QTest::newRow("Windows-1251 file with a Cyrillic sign")
        << QByteArray("; \xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8\r\n[Options]\r\n"
                      "Znak=\xc2\xe5\xf0\xed\xee\r\n")
        << changed([](ConversionSettings &s) { s.Znak = QStringLiteral("Верно"); });
    // The last byte announces a second one that does not follow, so the line is not valid UTF-8
    // and is read as Windows-1251.
    QTest::newRow("Windows-1251 file ending in a byte that starts a UTF-8 sequence")
        << QByteArray("[Options]\nZnak=+\xd0")
        << changed([](ConversionSettings &s) { s.Znak = QStringLiteral("+Р"); });
    QTest::newRow("UTF-8 file with a Cyrillic sign")
        << QStringLiteral("[Options]\nZnak=Верно\n").toUtf8()
        << changed([](ConversionSettings &s) { s.Znak = QStringLiteral("Верно"); });
    // If the mark stayed in the text, the first line would not begin with a bracket and the
    // section would be missed.
    QTest::newRow("UTF-8 byte order mark before the section")
        << QByteArray("\xef\xbb\xbf[Options]\r\nZnak=\xe2\x9c\x93\r\n")
        << changed([](ConversionSettings &s) { s.Znak = QStringLiteral("✓"); });
    // The quotes come off before the cut: 2100 quoted letters give 2047 letters and no leftover
    // opening quote. The third value is exactly at the limit and stays whole.
    QTest::newRow("value cut at 2047 characters")
        << "[Options]\nZnak=" + QByteArray(3000, 'z') + "\nKB=\"" + QByteArray(2100, 'b') +
               "\"\nKS=" + QByteArray(2047, 's') + "\n"
        << changed([](ConversionSettings &s) {
               s.Znak = QString(2047, u'z');
               s.KB = QString(2047, u'b');
               s.KS = QString(2047, u's');
           });
    QTest::newRow("last line without a line end")
        << QByteArray("[Options]\r\nKB=4") << changed([](ConversionSettings &s) { s.KB = "4"; });
    QTest::newRow("a lone CR ends a line")
        << QByteArray("[Options]\r\nKB=4\rKS=9 \r\r\n") << changed([](ConversionSettings &s) {
               s.KB = "4";
               s.KS = "9";
           });
    QTest::newRow("empty file") << QByteArray() << before();
}

void TestSettingsFile::load()
{
    QFETCH(QByteArray, file);
    QFETCH(ConversionSettings, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    QVERIFY(writeAll(path, file));
    ConversionSettings settings = before();
    brevaro::LoadSettings(settings, path);
    QCOMPARE(settings, expected);
}

void TestSettingsFile::loadWithoutFile()
{
    QTemporaryDir dir;
    ConversionSettings settings = before();
    brevaro::LoadSettings(settings, dir.filePath("Settings.ini"));
    // A missing file leaves the record alone. So does a folder at the settings path, which is
    // tried next.
    QCOMPARE(settings, before());

    QVERIFY(QDir(dir.path()).mkdir("Settings.ini"));
    brevaro::LoadSettings(settings, dir.filePath("Settings.ini"));
    QCOMPARE(settings, before());
}

// These texts would change if they were written bare and read back, because reading removes outer
// spaces and one pair of quotes, or they look like INI syntax themselves. Saving has to write them
// so that loading returns the same characters.
void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("one space") << " ";
    QTest::newRow("leading spaces") << "  +";
    QTest::newRow("trailing space and tab") << "+ \t";
    QTest::newRow("double quotes at both ends") << "\"+\"";
    QTest::newRow("single quotes at both ends") << "'+'";
    QTest::newRow("two double quotes") << "\"\"";
    QTest::newRow("lone quote") << "\"";
    QTest::newRow("quote at one end") << "+\"";
    QTest::newRow("mixed quotes at the ends") << "'+\"";
    QTest::newRow("quoted and spaced") << " \"+\" ";
    QTest::newRow("equals sign") << "a=b";
    QTest::newRow("semicolon") << ";";
    QTest::newRow("brackets") << "[Options]";
    QTest::newRow("Cyrillic") << QStringLiteral("Верно");
    QTest::newRow("empty") << "";
}

void TestSettingsFile::roundTrip()
{
    QFETCH(QString, text);

    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // One text goes through all three text keys. The smallest int is written as -2147483647 - 1
    // because 2147483648 does not fit an int, and negating it would give a wider type.
    const ConversionSettings saved{1, text, text, text, -2147483647 - 1, 2147483647, 0};
    const brevaro::SaveResult result = brevaro::SaveSettings(saved, path);
    QVERIFY2(result.hasValue(), qPrintable(result.error()));
    ConversionSettings loaded = before();
    brevaro::LoadSettings(loaded, path);
    QCOMPARE(loaded, saved);
}

// A new file in a new folder: the seven keys in order, CR LF line ends, UTF-8 without a
// byte order mark, and a text with surrounding spaces inside double quotes.
void TestSettingsFile::saveNewFile()
{
    QTemporaryDir dir;
    // The Brevaro folder does not exist yet, so saving has to make it.
    const QString path = dir.filePath("Brevaro/Settings.ini");
    const ConversionSettings saved{1, "7", QStringLiteral("пять"), " ", -3, 4, 2};
    const brevaro::SaveResult result = brevaro::SaveSettings(saved, path);
    QVERIFY2(result.hasValue(), qPrintable(result.error()));
    QCOMPARE(readAll(path), QStringLiteral("[Options]\r\nFormat=1\r\nKB=7\r\nKS=пять\r\n"
                                           "Znak=\" \"\r\nKV=-3\r\nSY=4\r\nNumber=2\r\n")
                                .toUtf8());
}

// In the first row KB under [Window] is left alone, while " KB = 3 " under [options] is rewritten
// in place as KB=7. Keys not found go behind Znak, the section's last key line. Number without an
// equals sign is no key line, so a new Number=1 is written above it.
void TestSettingsFile::saveIntoExisting_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("expected");

    // The record saved is the start values.
    QTest::newRow("foreign sections, keys and comments kept; new keys after the last key line")
        << QByteArray("; Brevaro\n[Window]\nLeft=10\nKB=1\n\n[options]\n KB = 3 \nExtra=yes\n"
                      "; the sign\nZnak=*\nNumber\n\n[Other]\nFormat=9\n")
        << QByteArray("; Brevaro\n[Window]\nLeft=10\nKB=1\n\n[options]\nKB=7\nExtra=yes\n"
                      "; the sign\nZnak=+\nFormat=0\nKS=5\nKV=1\nSY=4\nNumber=1\nNumber\n\n"
                      "[Other]\nFormat=9\n");
    QTest::newRow("no section: added at the end, CR LF kept")
        << QByteArray("[Other]\r\nA=1\r\n")
        << QByteArray("[Other]\r\nA=1\r\n[Options]\r\nFormat=0\r\nKB=7\r\nKS=5\r\nZnak=+\r\n"
                      "KV=1\r\nSY=4\r\nNumber=1\r\n");
    // With no key line to follow, the new keys go directly under the section header, ahead of the
    // comment.
    QTest::newRow("section without keys")
        << QByteArray("[Options]\n; nothing yet\n[Other]\nA=1\n")
        << QByteArray("[Options]\nFormat=0\nKB=7\nKS=5\nZnak=+\nKV=1\nSY=4\nNumber=1\n"
                      "; nothing yet\n[Other]\nA=1\n");
    // Loading takes the first KB, so that is the one to rewrite; the later kb=2 has no effect and
    // stays.
    QTest::newRow("repeated keys: only the first is replaced")
        << QByteArray("[Options]\nFormat=0\nKB=1\nKS=5\nZnak=+\nKV=1\nSY=4\nNumber=1\nkb=2\n")
        << QByteArray("[Options]\nFormat=0\nKB=7\nKS=5\nZnak=+\nKV=1\nSY=4\nNumber=1\nkb=2\n");
    // KB is replaced in the first section and Znak in the second, the places loading takes them
    // from. The other five keys are new and follow KB in the first section.
    QTest::newRow("repeated section: keys replaced where they are read, new ones in the first")
        << QByteArray("[Options]\nKB=1\n[Options]\nKB=2\nZnak=-\n")
        << QByteArray("[Options]\nKB=7\nFormat=0\nKS=5\nKV=1\nSY=4\nNumber=1\n[Options]\nKB=2\n"
                      "Znak=+\n");
    // The file is written in UTF-8, so the old comment has to be converted; copying its bytes
    // would leave two encodings in one file.
    QTest::newRow("Windows-1251 file rewritten in UTF-8")
        << QByteArray("; \xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8\r\n[Options]\r\nZnak=\xc2\r\n")
        << QStringLiteral("; Настройки\r\n[Options]\r\nZnak=+\r\nFormat=0\r\nKB=7\r\nKS=5\r\n"
                          "KV=1\r\nSY=4\r\nNumber=1\r\n")
               .toUtf8();
    QTest::newRow("byte order mark dropped, missing last line end added")
        << QByteArray("\xef\xbb\xbf[Options]\nFormat=0\nKB=7\nKS=5\nZnak=+\nKV=1\nSY=4\nNumber=8")
        << QByteArray("[Options]\nFormat=0\nKB=7\nKS=5\nZnak=+\nKV=1\nSY=4\nNumber=1\n");
}

void TestSettingsFile::saveIntoExisting()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    QVERIFY(writeAll(path, earlier));
    const brevaro::SaveResult result = brevaro::SaveSettings(ConversionSettings{}, path);
    QVERIFY2(result.hasValue(), qPrintable(result.error()));
    QCOMPARE(readAll(path), expected);
}

// A line break in a value would split it over two lines of the file, and the second part would be
// read as a line of its own. A lone CR is refused too, since loading ends a line there.
void TestSettingsFile::refuseLineBreak_data()
{
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QString>("key");

    QTest::newRow("line feed in the sign")
        << ConversionSettings{0, "7", "5", "a\nb", 1, 4, 1} << "Znak";
    QTest::newRow("carriage return in KB")
        << ConversionSettings{0, "\r", "5", "+", 1, 4, 1} << "KB";
    QTest::newRow("CR LF at the end of KS")
        << ConversionSettings{0, "7", "5\r\n", "+", 1, 4, 1} << "KS";
}

void TestSettingsFile::refuseLineBreak()
{
    QFETCH(ConversionSettings, settings);
    QFETCH(QString, key);

    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    const QByteArray earlier = "[Options]\nKB=9\n";
    QVERIFY(writeAll(path, earlier));
    const brevaro::SaveResult result = brevaro::SaveSettings(settings, path);
    QVERIFY(!result.hasValue());
    QCOMPARE(result.error(),
             expectedError(path) + ": значение «" + key + "» содержит перевод строки");
    // The refusal must come before anything is written.
    QCOMPARE(readAll(path), earlier);
}

void TestSettingsFile::saveFails_data()
{
    QTest::addColumn<QString>("relativePath");

    QTest::newRow("folder in the way is a file") << "blocker/Settings.ini";
    QTest::newRow("folder deeper under a file") << "blocker/sub/Settings.ini";
    QTest::newRow("the settings path is a folder") << "folder";
}

// A relative path is reported in full.
void TestSettingsFile::saveFails()
{
    QFETCH(QString, relativePath);

    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("blocker"), "keep"));
    // The folder at the settings path gets some content, so that its survival can be checked after
    // the failed save.
    QVERIFY(QDir(dir.path()).mkpath("folder/inside"));
    const QString startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const brevaro::SaveResult result = brevaro::SaveSettings(ConversionSettings{}, relativePath);
    // The old folder is restored before the checks: a failing check returns at once and would
    // leave the later tests in a folder that is being removed.
    QVERIFY(QDir::setCurrent(startDir));
    verifyFailure(result, dir.filePath(relativePath));
    QCOMPARE(readAll(dir.filePath("blocker")), QByteArray("keep"));
    // The listing shows that no visible temporary or lock file was left behind. entryList() sorts
    // by name, so the order is fixed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({"blocker", "folder"}));
    QCOMPARE(QDir(dir.filePath("folder")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({"inside"}));
}

// The write itself fails (file size limit) while an earlier file exists: it stays whole and no
// temporary file is left beside it.
void TestSettingsFile::failedSaveKeepsEarlierFile()
{
#ifdef BREVARO_HAS_FILE_SIZE_LIMIT
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // These are 15 bytes, just under the limit of 16 set below. A record with seven keys is
    // longer, so writing it runs into the limit.
    const QByteArray earlier = "[Options]\nKB=9\n";
    QVERIFY(writeAll(path, earlier));

    // The lambda ends the life of limit before the checks, which may write output of their own.
    const brevaro::SaveResult result = [&] {
        const FileSizeLimit limit(16);
        return brevaro::SaveSettings(ConversionSettings{}, path);
    }();

    verifyFailure(result, path);
    QVERIFY2(result.error().contains(QStringLiteral("слишком велик")), qPrintable(result.error()));
    QCOMPARE(readAll(path), earlier);
    // The lock file that orders saves stays; no temporary file does.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList({"Settings.ini", "Settings.ini.lock"}));
#else
    QSKIP("needs a file size limit");
#endif
}

#ifdef Q_OS_UNIX
// What may stand at the settings path besides a file: loading never blocks and keeps the start
// values, saving writes a link's target or fails with a reason, and never writes into a FIFO.
void TestSettingsFile::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("saves");
    QTest::newRow("dangling link: the target is made") << "dangling" << true;
    QTest::newRow("link to a file: the target is replaced") << "link" << true;
    QTest::newRow("looping link") << "loop" << false;
    QTest::newRow("FIFO") << "fifo" << false;
}

void TestSettingsFile::specialFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, saves);
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    const QString target = dir.filePath("real/Settings.ini");
    if (kind == QLatin1String("dangling")) {
        // The folder real does not exist in this case, so saving has to make both the folder and
        // the file.
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir(dir.path()).mkdir("real"));
        QVERIFY(writeAll(target, "[Options]\nKB=3\n"));
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("loop")) {
        QVERIFY(QFile::link(path, path));
    } else {
        // Opening a FIFO for reading normally waits for a writer. There is none here, so a load
        // that simply opened it would hang the test.
        QCOMPARE(QProcess::execute("mkfifo", {path}), 0);
    }

    ConversionSettings loaded;
    brevaro::LoadSettings(loaded, path);
    // The link to an existing file supplies KB=3; the other kinds load as if there were no file.
    ConversionSettings expected;
    if (kind == QLatin1String("link"))
        expected.KB = "3";
    QCOMPARE(loaded, expected);

    ConversionSettings changed;
    changed.KS = "9";
    const brevaro::SaveResult result = brevaro::SaveSettings(changed, path);
    if (!saves) {
        verifyFailure(result, path);
        return;
    }
    QVERIFY2(result.hasValue(), qPrintable(result.error()));
    // The link itself has to survive. Replacing it by a plain file would leave the target as it
    // was, so the target is then loaded by its own path.
    QVERIFY(QFileInfo(path).isSymLink());
    ConversionSettings again;
    brevaro::LoadSettings(again, target);
    QCOMPARE(again.KS, QStringLiteral("9"));
}
#endif

// The folder of a test program is writable, so the file goes beside it.
void TestSettingsFile::pathBesideProgram()
{
    // applicationDirPath() needs the application object that the main macro at the end creates.
    QCOMPARE(brevaro::settingsFilePath(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/Settings.ini"));
}

// Two savers at once (each lock on the lock file is its own, as in two processes), each adding
// keys of its own: every key of both is in the file afterwards.
void TestSettingsFile::concurrentSavesKeepEachOthersKeys()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    constexpr int Saves = 300;
    // Each round reads the file, adds one key and writes it back. The lock has to span all three
    // steps, or one saver would write back a copy that lacks the key the other has just added.
    // Each thread reports through its own string, which is read after join(), so the checks stay
    // on the main thread.
    auto saver = [&path](const QString &name, QString *error) {
        for (int i = 0; i < Saves && error->isEmpty(); ++i) {
            const brevaro::SaveResult saved =
                brevaro::updateIniFile(path, [&](brevaro::IniFile &ini) {
                    return ini.setValue("Options", name + QString::number(i), "1");
                });
            if (!saved)
                *error = saved.error();
        }
    };
    QString errorA, errorB;
    std::thread a(saver, QStringLiteral("A"), &errorA);
    std::thread b(saver, QStringLiteral("B"), &errorB);
    a.join();
    b.join();
    QCOMPARE(errorA, QString());
    QCOMPARE(errorB, QString());
    const brevaro::Expected<brevaro::IniFile> ini = brevaro::IniFile::read(path);
    QVERIFY(ini.hasValue());
    // Gathers the names of lost keys among the 600, so that a failure lists them all.
    QStringList missing;
    for (int i = 0; i < Saves; ++i) {
        for (const char *name : {"A", "B"}) {
            const QString key = QLatin1String(name) + QString::number(i);
            if (!ini->value(u"Options", key))
                missing << key;
        }
    }
    QCOMPARE(missing, QStringList());
}

// A file of many MB is no settings file: it is not read, and a save leaves it as it is.
void TestSettingsFile::oversizedFileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    QByteArray huge = "[Options]\r\nKB=7\r\n";
    // 8 << 20 is 8388608 bytes behind a valid section. KB=7 at the start could be read, so an
    // unchanged record shows that the file was refused as a whole and not read up to some limit.
    huge.append(QByteArray(8 << 20, 'x'));
    QVERIFY(writeAll(path, huge));
    ConversionSettings s = before();
    const brevaro::Expected<void> loaded = brevaro::LoadSettings(s, path);
    QVERIFY(!loaded);
    QVERIFY2(loaded.error().contains(QStringLiteral("не файл настроек")) &&
                 loaded.error().contains(QStringLiteral("Settings.ini")),
             qPrintable(loaded.error()));
    QCOMPARE(s, before());
    const brevaro::SaveResult saved = brevaro::SaveSettings(s, path);
    QVERIFY(!saved.hasValue());
    QVERIFY2(saved.error().contains(QStringLiteral("не файл настроек")), qPrintable(saved.error()));
    QCOMPARE(readAll(path), huge);
}

// A line in UTF-8 beside lines in Windows-1251: each is read in its own encoding, so a save
// writes both back as the same letters.
void TestSettingsFile::linesOfMixedEncodings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // The Znak line is UTF-8, while the comment and the KS line are Windows-1251. One decision for
    // the whole file would garble one kind or the other.
    const QByteArray file = "[Options]\r\n; " +
                            encoded(QStringLiteral("старый комментарий"), "windows-1251") +
                            "\r\nZnak=" + QStringLiteral("—").toUtf8() +
                            "\r\nKS=" + encoded(QStringLiteral("пять"), "windows-1251") + "\r\n";
    QVERIFY(writeAll(path, file));
    ConversionSettings s;
    brevaro::LoadSettings(s, path);
    QCOMPARE(s.Znak, QStringLiteral("—"));
    QCOMPARE(s.KS, QStringLiteral("пять"));
    QVERIFY(brevaro::SaveSettings(s, path).hasValue());
    ConversionSettings again;
    brevaro::LoadSettings(again, path);
    QCOMPARE(again, s);
    // The save has converted the old comment as well, so the whole file now decodes as UTF-8.
    QVERIFY(QString::fromUtf8(readAll(path)).contains(QStringLiteral("; старый комментарий")));
}

// A program installed into the system's folder keeps its settings in the user's folder, however
// writable the system's folder is, also where a Settings.ini was left there.
void TestSettingsFile::pathOfInstalledProgram()
{
    QTemporaryDir system;
    QVERIFY(system.isValid());
    QVERIFY(writeAll(system.filePath(QStringLiteral("Settings.ini")), "[Options]\n"));
    const QString userPath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                             QStringLiteral("/Settings.ini");
    // The first argument is the program's folder, the second the system's. The /. spells the same
    // folder differently, so a plain comparison of the two texts would miss the match.
    QCOMPARE(brevaro::settingsFilePath(system.path(), system.path() + QStringLiteral("/.")),
             userPath);
    // With another folder as the system's, the same program folder keeps its settings file beside
    // the program.
    QCOMPARE(brevaro::settingsFilePath(system.path(), QStringLiteral("/usr/bin")),
             system.filePath(QStringLiteral("Settings.ini")));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"

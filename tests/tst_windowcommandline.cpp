/*
 * Checks how the window program treats its command line, from the parsed arguments to the finished
 * process. One test calls the parser directly, one hands paths to a live window and lets the event
 * loop load them, and one starts the built program and reads its exit code and output. Each takes
 * its cases from the matching _data() function. The scratch directory and settings path come from
 * the shared base, set up before each case and torn down after it, so cases do not see each
 * other's files.
 */
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit1.h"
#include "ui/WindowCommandLine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "TestSupport.h"

using namespace brevaro;

using Action = WindowCommandLine::Action;

class TestWindowCommandLine : public QObject, WindowTestScratch
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsArguments_data();
    void readsArguments();
    void openFilesLoadsOneBank_data();
    void openFilesLoadsOneBank();
    void programAnswersOnTerminal_data();
    void programAnswersOnTerminal();
};

void TestWindowCommandLine::init()
{
    // A failed check here makes Qt Test skip the case itself, so no test body runs on a half-made
    // scratch directory.
    QVERIFY(setUpWindowTest());
}

void TestWindowCommandLine::cleanup()
{
    tearDownWindowTest();
}

void TestWindowCommandLine::readsArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("errorHolds");

    // Relative names are expected to resolve against the working directory of the test run, so the
    // expected paths are built from it and not written out.
    const QString here = QDir::currentPath();
    QTest::newRow("nothing") << QStringList{} << Action::OpenWindow << QStringList{} << QString();
    QTest::newRow("relative file made absolute") << QStringList{"bank.txt"} << Action::OpenWindow
                                                 << QStringList{here + "/bank.txt"} << QString();
    QTest::newRow("several files in order")
        << QStringList{"/b/z.docx", "a.txt", "/c d/е.odt"} << Action::OpenWindow
        << QStringList{"/b/z.docx", here + "/a.txt", "/c d/е.odt"} << QString();
    QTest::newRow("a name after -- that looks like an option")
        << QStringList{"--", "-v.txt"} << Action::OpenWindow << QStringList{here + "/-v.txt"}
        << QString();
    QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << QStringList{}
                               << QString();
    // Files are still collected when the version is asked for; the action alone decides what
    // happens.
    QTest::newRow("-v with a file") << QStringList{"bank.txt", "-v"} << Action::ShowVersion
                                    << QStringList{here + "/bank.txt"} << QString();
    // A long name after a single dash is read as that one option, not as a run of one-letter
    // options v, e, r and so on.
    QTest::newRow("-version, one dash")
        << QStringList{"-version"} << Action::ShowVersion << QStringList{} << QString();
    QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << QStringList{}
                            << QString();
    // On a usage error the file list stays empty, although bank.txt was given too. The message
    // quotes the option without its dashes.
    QTest::newRow("unknown option named")
        << QStringList{"--colour", "bank.txt"} << Action::UsageError << QStringList{}
        << QStringLiteral("«colour»");
    QTest::newRow("Qt's own option before QApplication took it")
        << QStringList{"-platform", "offscreen"} << Action::UsageError << QStringList{}
        << QStringLiteral("«platform»");
}

void TestWindowCommandLine::readsArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QStringList, files);
    QFETCH(QString, errorHolds);

    // The parser expects the program name first, as in QCoreApplication::arguments(), and does not
    // count it as a file.
    arguments.prepend(QStringLiteral("brevaro"));
    const WindowCommandLine line = readWindowCommandLine(arguments);
    QCOMPARE(line.action, action);
    QCOMPARE(line.files, files);
    QVERIFY2(line.error.contains(errorHolds), qPrintable(line.error));
    // Every string contains the empty one, so the check above passes for any message when none is
    // expected. This one closes that gap: an error must be present exactly when the row names one.
    QCOMPARE(line.error.isEmpty(), errorHolds.isEmpty());
}

void TestWindowCommandLine::openFilesLoadsOneBank_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("boxHolds");

    QTest::newRow("one file") << QStringList{"bank.txt"} << true << QString();
    // The three hold the same tests: the later two's are repeats, left out of the one bank.
    QTest::newRow("three files: one bank, repeats left out")
        << QStringList{"bank.txt", "other.txt", "third.txt"} << true << QString();
    // The missing name comes first and bank.txt does exist, yet nothing may be loaded. The %1 is
    // filled in by the test with the path of the first name.
    QTest::newRow("a missing file warns and loads nothing")
        << QStringList{"missing.txt", "bank.txt"} << false << QStringLiteral("Файл «%1» не найден");
}

void TestWindowCommandLine::openFilesLoadsOneBank()
{
    QFETCH(QStringList, names);
    QFETCH(bool, loaded);
    QFETCH(QString, boxHolds);

    // Two tests of a question and an answer with a blank line between them make the 5 rows
    // expected below. Three files with this same text still give 5, since repeats are dropped.
    const QByteArray tests = "1. Столица России\nа) Москва\n\n2. Самая длинная река\nа) Лена\n";
    for (const QString &name :
         {QStringLiteral("bank.txt"), QStringLiteral("other.txt"), QStringLiteral("third.txt")})
        QVERIFY(writeAll(m_dir->filePath(name), tests));
    QStringList paths;
    for (const QString &name : names)
        paths.append(m_dir->filePath(name));

    TForm1 window(m_settingsPath);
    window.show();
    window.openFiles(paths);
    // Loaded from the event loop, once the window is up, not while it is being shown.
    QVERIFY(window.fileName().isEmpty());
    // The marker is posted to the window after openFiles() has returned, so it runs behind loading
    // already queued there. Waiting for it also works when the load fails and the file name never
    // changes.
    bool reached = false;
    QMetaObject::invokeMethod(
        &window, [&reached] { reached = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(reached);
    // A bank joined from several files carries the name of the first one.
    QCOMPARE(window.fileName(), loaded ? paths.constFirst() : QString());
    QCOMPARE(window.inputModel()->rowCount(), loaded ? 5 : 0);
    const QList<MessageBoxes::Shown> boxes = MessageBoxes::takeShown();
    if (boxHolds.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    // The box shows the path with the platform's own separators, so the expected text needs the
    // same conversion.
    const QString first = QDir::toNativeSeparators(paths.constFirst());
    QVERIFY2(boxes.constFirst().text.contains(boxHolds.arg(first)),
             qPrintable(boxes.constFirst().text));
}

void TestWindowCommandLine::programAnswersOnTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStarts");
    QTest::addColumn<QString>("errHolds");

    // The literals are joined at compile time, so BREVARO_VERSION must be defined as a quoted
    // string.
    const QByteArray version = "brevaro " BREVARO_VERSION "\n";
    // With no display to reach, a window could not even start: the answer comes before it.
    QTest::newRow("version without a display")
        << QStringList{"--version"} << QByteArray("xcb") << 0 << version << QString();
    QTest::newRow("help without a display")
        << QStringList{"-h"} << QByteArray("xcb") << 0
        << QByteArray("Использование: brevaro [параметры] [ФАЙЛ...]\n") << QString();
    // The empty platform leaves QT_QPA_PLATFORM unset, so the option is what picks the platform.
    // It must be taken off the list before parsing, or it would be refused as in readsArguments().
    QTest::newRow("version after Qt's own option")
        << QStringList{"-platform", "offscreen", "--version"} << QByteArray() << 0 << version
        << QString();
    QTest::newRow("unknown option")
        << QStringList{"--colour", "bank.txt"} << QByteArray("offscreen") << 2 << QByteArray()
        << QStringLiteral("brevaro: неизвестный параметр «colour». Справка: brevaro --help");
}

void TestWindowCommandLine::programAnswersOnTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStarts);
    QFETCH(QString, errHolds);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The display variables of the session running the tests are dropped, so the child cannot
    // reach a real screen and hide a window started too early.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(BREVARO_WINDOW), arguments);
    // This also fails if the program could not be started, or is still running after 30 seconds,
    // as it would be with a window open.
    QVERIFY(window.waitForFinished(30000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), exitCode);
    const QByteArray out = window.readAllStandardOutput();
    QVERIFY2(out.startsWith(outStarts), out.constData());
    QVERIFY2(QString::fromLocal8Bit(window.readAllStandardError()).contains(errHolds),
             qPrintable(errHolds));

    // Both programs say the same version, the project's.
    if (outStarts.startsWith("brevaro ")) {
        const Run convertRun = convert({QStringLiteral("--version")});
        QCOMPARE(convertRun.out, "brevaro-convert " BREVARO_VERSION "\n");
    }
}

QTEST_MAIN(TestWindowCommandLine)
#include "tst_windowcommandline.moc"

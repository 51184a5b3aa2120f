// Drives the main window offscreen on a large test file: load, convert, scroll and save, with
// the time of each step, how often the window got to process events during the run, and the
// peak memory; load plus convert is set against `LC_ALL=C wc -w` on the same file, run here
// too. Usage: brevaro-bench-window [--tests N] [--file PATH]

#include "ui/FileDialogs.h"
#include "ui/ListModels.h"
#include "ui/MessageBoxes.h"
#include "ui/SearchBar.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

#include "BenchSupport.h"

using namespace brevaro;

namespace {

// A Windows-1251 file of `count` tests: a question and four answers, the third marked.
bool writeTests(const QString &path, qint64 count)
{
    // The fixed parts are encoded once, ahead of the loop. The numbers need no encoding, as ASCII
    // digits are the same bytes in Windows-1251.
    QStringEncoder encoder("windows-1251");
    const QByteArray question = encoder.encode(QStringLiteral(". Какой ответ на вопрос номер "));
    const QByteArray tail = encoder.encode(QStringLiteral(" верен из предложенных ниже?\r\n"));
    const QByteArray answers =
        encoder.encode(QStringLiteral("а) первый вариант ответа с несколькими словами\r\n"
                                      "б) второй вариант ответа\r\n"
                                      "в) третий вариант ответа, отмеченный знаком +\r\n"
                                      "г) четвёртый вариант\r\n\r\n"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (qint64 t = 1; t <= count; ++t) {
        const QByteArray number = QByteArray::number(t);
        // The number stands in the question twice: test 7 begins with "7." and asks about question
        // number 7, so no two questions are alike. The answers end with an empty line, which parts
        // this test from the next.
        chunk += number + question + number + tail + answers;
        // Writes go out in pieces of a little over 4 MiB, so memory stays small for any count. The
        // second condition writes the remainder at the last test.
        if (chunk.size() > (1 << 22) || t == count) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    // QFile keeps a buffer of its own, so a full disk may show only here and not at the last
    // write.
    return file.flush();
}

// Seconds `LC_ALL=C wc -w` takes on the file, the best of two runs.
double wordCountSeconds(const QString &path)
{
    // Negative means no time yet, and is also what the caller gets on failure; it must be checked
    // before dividing by the result.
    double best = -1;
    for (int run = 0; run < 2; ++run) {
        QProcess wc;
        // Built on the system's environment and not on an empty one, so that PATH and the rest
        // stay as they are and only the locale is forced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        wc.setProcessEnvironment(env);
        wc.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        wc.start(QStringLiteral("wc"), {QStringLiteral("-w"), path});
        // Also false when wc cannot be started, so a system without it gives -1 and the benchmark
        // goes on.
        if (!wc.waitForFinished(-1) || wc.exitCode() != 0)
            return -1;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// repaint() paints before it returns, where update() would only queue a request. The events
// handled afterwards let queued work, such as posted layout, run too.
void repaintNow(QWidget &window)
{
    window.repaint();
    QApplication::processEvents();
}

// Lists are laid out in slices between events: wait until the scroll bar reaches every line.
void waitForLayout(QAbstractItemView *list, qsizetype lines)
{
    QScrollBar *bar = list->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    // Assumes the bar counts in lines: with 1000 lines and 40 on a page the maximum must reach
    // 960. An empty list passes at once. After 60 seconds the wait gives up without a word, and
    // the time printed for the step then includes that minute.
    while (qsizetype(bar->maximum()) + bar->pageStep() < lines && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// The steps build on each other: converting needs the loaded file, and scrolling, saving and
// searching need the rows. Their order can't be changed without changing what the times mean.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the main window on a large file."));
    parser.addHelpOption();
    const QCommandLineOption testsOption(QStringLiteral("tests"),
                                         QStringLiteral("Tests to generate (default 1000000)."),
                                         QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("Use this test file instead."),
                                        QStringLiteral("path"));
    parser.addOptions({testsOption, fileOption});
    parser.process(app);

    // Holds the generated tests, the settings file and the saved rows. Declared before the window,
    // so it is removed only after the window is destroyed.
    QTemporaryDir dir;
    QString path = parser.value(fileOption);
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("tests.txt"));
        const qint64 count = parser.value(testsOption).toLongLong();
        if (!writeTests(path, count)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    // Run before the window exists, so that the two do not compete for the processor or the disk.
    const double wcSeconds = wordCountSeconds(path);

    // Both switches must be on before the first click: a real message box or file dialog would
    // wait for an answer that nobody gives here.
    MessageBoxes::setRecording(true);
    FileDialogs::setScripted(true);
    TForm1 window(dir.filePath(QStringLiteral("Settings.ini")));
    window.show();
    repaintNow(window);
    // Taken with the window shown but nothing loaded, so that the cost of Qt and the window can be
    // told from that of the file.
    const double baseline = peakMegabytes();

    // A 10 ms heartbeat records how long the window goes without processing events.
    QElapsedTimer beat;
    qint64 longestGap = 0, beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (beat.isValid())
            longestGap = std::max(longestGap, beat.elapsed());
        ++beats;
        beat.start();
    });
    const auto startBeating = [&] {
        longestGap = 0;
        beats = 0;
        beat.start();
        heartbeat.start();
    };
    const auto stopBeating = [&] {
        // The stretch since the last beat has not been ended by a timeout, so it is counted by
        // hand; otherwise a long block just before the stop would be missed.
        longestGap = std::max(longestGap, beat.elapsed());
        heartbeat.stop();
    };

    // Load: read, detect the encoding, count the tests, index the lines and lay out the list.
    QElapsedTimer timer;
    // Queued before the click, because click() runs the connected slots before it returns.
    FileDialogs::queueFileName(path);
    startBeating();
    timer.start();
    window.Open->click();
    // The line count is an argument, so it is read once, after click() has returned and before the
    // waiting starts.
    waitForLayout(window.Input, window.inputModel()->lineCount());
    repaintNow(window);
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;
    stopBeating();
    const qsizetype lines = window.inputModel()->lineCount();
    std::printf("file:    %s, %.1f MB, %lld lines, %s\n", qPrintable(path),
                double(QFileInfo(path).size()) / 1e6, static_cast<long long>(lines),
                qPrintable(window.encodingText()));
    std::printf("load:    %6.2f s   %s; events processed %lld times, longest wait %lld ms; "
                "peak memory %.0f MB\n",
                loadSeconds, qPrintable(window.statusText()), static_cast<long long>(beats),
                static_cast<long long>(longestGap), peakMegabytes());

    // Convert.
    int barRepaints = 0;
    // A filter sees the bar's events before the bar does. Returning false lets them through, so
    // counting does not stop the bar from painting.
    struct PaintCounter : QObject
    {
        int &count;
        explicit PaintCounter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } counter(barRepaints);
    window.pro->installEventFilter(&counter);

    startBeating();
    timer.restart();
    window.Start->click();
    waitForLayout(window.Output, window.outputModel()->rows().size());
    repaintNow(window);
    const double convertSeconds = double(timer.nsecsElapsed()) / 1e9;
    stopBeating();
    // Starts when the rows are on screen and runs on through scrolling and saving, so the search
    // time printed later includes those steps.
    QElapsedTimer sinceRows;
    sinceRows.start();
    window.pro->removeEventFilter(&counter);
    QString outcome;
    for (const MessageBoxes::Shown &box : MessageBoxes::takeShown())
        outcome += box.text;
    std::printf("convert: %6.2f s   %lld rows, \"%s\"; events processed %lld times, "
                "longest wait %lld ms, progress bar painted %d times; peak memory %.0f MB\n",
                convertSeconds, static_cast<long long>(window.outputModel()->rows().size()),
                qPrintable(outcome), static_cast<long long>(beats),
                static_cast<long long>(longestGap), barRepaints, peakMegabytes());

    // Scroll both lists to the end, the middle and the start, painting each time.
    timer.restart();
    for (QAbstractItemView *list : {window.Input, window.Output}) {
        QScrollBar *bar = list->verticalScrollBar();
        // The three positions are worked out before the first setValue().
        for (int value : {bar->maximum(), bar->maximum() / 2, 0}) {
            bar->setValue(value);
            // An item view draws its lines on the viewport, so that is the widget to repaint.
            // Painting at once keeps the cost inside the timed stretch.
            list->viewport()->repaint();
        }
    }
    std::printf("scroll:  %6.3f s   both lists to the end, the middle and back, painted\n",
                double(timer.nsecsElapsed()) / 1e9);

    FileDialogs::queueFileName(dir.filePath(QStringLiteral("rows.txt")));
    timer.restart();
    window.save->click();
    std::printf("save:    %6.2f s   %.1f MB\n", double(timer.nsecsElapsed()) / 1e9,
                double(QFileInfo(dir.filePath(QStringLiteral("rows.txt"))).size()) / 1e6);
    MessageBoxes::takeShown();

    // The rows' folded copy for searching is made aside once they are shown; its memory counts.
    window.searchBar->finishFolding();
    std::printf("search:  %6.2f s   after the rows were shown, their folded copy is ready\n",
                double(sinceRows.nsecsElapsed()) / 1e9);

    // Counted in units of 1024 × 1024 bytes, unlike the sizes printed above, which use 1e6. The
    // ratio below is right only while peakMegabytes() uses the same unit.
    const double fileMegabytes = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    std::printf("peak memory: %.0f MB (%.0f MB before loading), %.2f times the file\n",
                peakMegabytes(), baseline, peakMegabytes() / fileMegabytes);
    // Left out when wc gave no time. With 1.5 s to load, 2.5 s to convert and 2 s for wc, it
    // prints 2.00 times.
    if (wcSeconds > 0)
        std::printf("load + convert: %.2f s, %.2f times LC_ALL=C wc -w (%.2f s)\n",
                    loadSeconds + convertSeconds, (loadSeconds + convertSeconds) / wcSeconds,
                    wcSeconds);
    return 0;
}

// Lays out and writes a PDF of generated crib rows, and prints the time of each step, the
// number of pages and the peak memory. Rows are made in the process: keys of capitals and
// answers of two to six Russian-like words, sorted as a conversion sorts them.
//
//   brevaro-bench-print [--rows N] [--columns C] [--font-size PT] [--fit-pages N] [--out PDF]
//
// Without --rows it runs itself once for 10,000 and once for 100,000 rows, each in a process of
// its own so that each peak is its own.

#include "engine/RowList.h"
#include "print/PageLayout.h"
#include "print/PdfWriter.h"
#include "print/PrintFont.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchSupport.h"

using namespace brevaro;

namespace {

// The generator starts from the same constant on each run, so two runs can be compared on the same
// rows. The words are made first and the answers then pick from them, so words repeat across rows
// as they do in real text.
RowList makeRows(qsizetype count)
{
    static const char16_t *const syllables[] = {
        u"ка", u"ро", u"ва", u"ни",   u"ло",  u"те",  u"ми", u"на",  u"по",  u"ре",  u"ст",
        u"го", u"за", u"ле", u"да",   u"ко",  u"ма",  u"ри", u"то",  u"пре", u"сто", u"вер",
        u"ый", u"ия", u"ть", u"ость", u"ние", u"тор", u"ёж", u"зна", u"жи",  u"шко"};
    // Taken from the array itself, so a syllable can be added or dropped above without touching
    // the draw below.
    constexpr int syllableCount = int(sizeof(syllables) / sizeof(*syllables));
    Random random{42};
    std::vector<QString> words;
    for (int i = 0; i < 3000; ++i) {
        QString w;
        // n is drawn once, in the loop's initializer; drawn in the condition it would change at
        // each turn. A word gets one to four syllables.
        for (int s = 0, n = 1 + random.below(4); s < n; ++s)
            w += QString::fromUtf16(syllables[random.below(syllableCount)]);
        words.push_back(w);
    }
    RowList rows;
    for (qsizetype i = 0; i < count; ++i) {
        // Numbers go round from 0 to 199, so rows 1, 201 and 401 all have keys that begin with 1,
        // and the rows are out of order until the sort below.
        QString key = QString::number(i % 200);
        // Three to seven letters. The 32 code points from А on are the capitals up to Я; Ё lies
        // outside that run and never comes up.
        for (int k = 0, n = 3 + random.below(5); k < n; ++k)
            key += QChar(u'А' + random.below(32));
        QString answer;
        // Each word is followed by a space, the last one too, so an answer ends in a space.
        for (int k = 0, n = 2 + random.below(5); k < n; ++k)
            answer += words[size_t(random.below(int(words.size())))] + u' ';
        rows.appendRow(QStringView(key), QStringView(answer));
    }
    SortRows(rows);
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before the application object, whose constructor picks the platform plugin. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rowsOption(QStringLiteral("rows"), {}, QStringLiteral("n"),
                                        QStringLiteral("10000"));
    const QCommandLineOption columnsOption(QStringLiteral("columns"), {}, QStringLiteral("n"),
                                           QStringLiteral("4"));
    const QCommandLineOption sizeOption(QStringLiteral("font-size"), {}, QStringLiteral("pt"),
                                        QStringLiteral("6"));
    const QCommandLineOption fitOption(QStringLiteral("fit-pages"), {}, QStringLiteral("n"),
                                       QStringLiteral("0"));
    const QCommandLineOption outOption(QStringLiteral("out"), {}, QStringLiteral("pdf"));
    parser.addOptions({rowsOption, columnsOption, sizeOption, fitOption, outOption});
    parser.process(app);
    // The child processes are given --rows, so they skip this branch and do the measuring; that is
    // what ends the recursion.
    if (!parser.isSet(rowsOption)) {
        QStringList passed = QCoreApplication::arguments().mid(1);
        for (const char *rows : {"10000", "100000"}) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QCoreApplication::applicationFilePath(),
                      QStringList{QStringLiteral("--rows"), QLatin1String(rows)} + passed);
            // -1 waits without a time limit. A run that cannot start or returns an error ends the
            // series at once.
            if (!run.waitForFinished(-1) || run.exitCode() != 0)
                return 1;
        }
        return 0;
    }

    PrintSettings settings;
    settings.columns = parser.value(columnsOption).toInt();
    // The size is held in half points: the 12 used when the text cannot be read is the same 6 pt
    // as the option's default.
    settings.halfPoints = halfPointsFromText(parser.value(sizeOption)).value_or(12);
    settings.fitPages = parser.value(fitOption).toInt();
    // Comes after the values are set, because toInt() gives 0 for text that is not a number.
    settings.clamp();
    // Removes itself with the PDF in it when main returns, so the file's size has to be read
    // before then.
    QTemporaryDir dir;
    const QString out = parser.isSet(outOption) ? parser.value(outOption)
                                                : dir.filePath(QStringLiteral("bench.pdf"));

    const RowList rows = makeRows(parser.value(rowsOption).toLongLong());
    // Read before measuring starts, so that the memory of the rows can be told from that of the
    // later steps.
    const double rowsPeak = peakMegabytes();
    const QString family = resolveFontFamily(settings.fontFamily).family;

    QElapsedTimer total, step;
    total.start();
    step.start();
    const auto measured = MeasuredRows::measure(rows, family);
    // restart() returns the time so far and starts anew in one call, so the steps follow each
    // other without a gap or an overlap.
    const qint64 measureMs = step.restart();
    const PageLayout layout = layoutRows(rows, measured, settings);
    const qint64 layoutMs = step.restart();
    const SaveResult saved = writePdf(out, layout, QStringLiteral("bench.txt"));
    const qint64 pdfMs = step.elapsed();
    if (!saved.hasValue()) {
        std::fprintf(stderr, "PDF not written: %s\n", qPrintable(saved.error()));
        return 1;
    }
    // The font size comes from the layout and not from the settings, so it is the one the pages
    // carry.
    std::printf("rows %lld, %s %s pt, %d columns: %d pages, %.1f MB PDF\n",
                static_cast<long long>(rows.size()), qPrintable(family),
                qPrintable(halfPointsText(layout.halfPoints())), settings.columns,
                layout.pageCount(), QFileInfo(out).size() / 1e6);
    std::printf("measure %lld ms, layout %lld ms, PDF %lld ms, wall %lld ms\n",
                static_cast<long long>(measureMs), static_cast<long long>(layoutMs),
                static_cast<long long>(pdfMs), static_cast<long long>(total.elapsed()));
    std::printf("peak memory: %.1f MB with the rows made, %.1f MB at the end\n", rowsPeak,
                peakMegabytes());
    return 0;
}

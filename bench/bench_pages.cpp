// PDFs and page pictures against the programs a user would otherwise run: the text layer of a
// 1000-page PDF against pdftotext, interleaved; 20 pages at 300 dpi recognised against the
// tesseract program run on the same pictures one after another, both on the same two cores;
// the peak memory of each; and how many rows come out as the typed bank's.
//
//   brevaro-bench-pages [WORKDIR]
// Needs pdftotext, tesseract, taskset and /usr/bin/time (poppler-utils, tesseract-ocr,
// util-linux, time).

#include "engine/Conversion.h"
#include "engine/TestText.h"
#include "pdf/PdfFile.h"
#include "recognition/PageImage.h"
#include "tests/PageFixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <leptonica/allheaders.h>

using namespace brevaro;

namespace {

// The figures of one finished program, filled by timed(). They stay at zero, with ok false, when
// there was no report to read.
struct Measured
{
    double seconds = 0;
    double cpu = 0; // user and system seconds
    double megabytes = 0;
    bool ok = false;
};

// The program run under /usr/bin/time: its wall time, processor time and peak resident memory.
Measured timed(const QStringList &command, const QStringList &cores = {})
{
    QProcess p;
    // The marker sets the report apart from what the program itself writes to standard error. The
    // fields are elapsed seconds, peak kilobytes, user seconds and system seconds: "@@ 1.25 204800
    // 2.10 0.15" gives 1.25 s, 200 MB and 2.25 s of processor time.
    QStringList args{QStringLiteral("-f"), QStringLiteral("@@ %e %M %U %S")};
    // taskset sets the cores and then turns into the program, so the figures are still the
    // program's own.
    if (!cores.isEmpty())
        args << QStringLiteral("taskset") << QStringLiteral("-c") << cores.join(u',');
    args << command;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/usr/bin/time"), args);
    p.waitForFinished(-1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Searched from the end, because the report comes after the program's own messages.
    const qsizetype at = err.lastIndexOf(QStringLiteral("@@ "));
    Measured m;
    if (at < 0)
        return m;
    const QStringList parts = err.mid(at + 3).trimmed().split(u' ');
    m.seconds = parts.value(0).toDouble();
    m.megabytes = parts.value(1).toDouble() / 1024.0;
    m.cpu = parts.value(2).toDouble() + parts.value(3).toDouble();
    m.ok = p.exitCode() == 0;
    if (!m.ok)
        std::fprintf(stderr, "%s\n", qPrintable(err.left(at)));
    return m;
}

// Sorts a copy, so the caller's list keeps its order. Of three values it gives the second, of an
// even count the upper of the two in the middle, and of none 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The rows of a bank under default settings. A text that failed to load gives no rows, which
// sameRows() turns into 0 per cent.
QStringList rowsOf(const TestText::LoadResult &text)
{
    if (!text)
        return {};
    return ConvertTests(*text, ConversionSettings()).rows.texts();
}

// Rows of `got` found among `want` (each used once), in per cent of `want`.
double sameRows(QStringList got, QStringList want)
{
    if (want.isEmpty())
        return 0;
    // The intersection needs both lists sorted, so the order of the rows in the files has no
    // bearing. A repeated row counts as often as both lists have it: a, a, b against a, b, b
    // shares one a and one b, 2 of 3 or 66.7 per cent. Extra rows in `got` do not lower the
    // figure.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    QStringList common;
    std::set_intersection(got.begin(), got.end(), want.begin(), want.end(),
                          std::back_inserter(common));
    return 100.0 * double(common.size()) / double(want.size());
}

QImage drawn(const PdfFile &file, int index)
{
    const Expected<GreyPage> page = file.render(index, 300);
    // This QImage only borrows the pixels of `page`, which are gone when the function returns;
    // copy() gives the result its own.
    return QImage(reinterpret_cast<const uchar *>(page->pixels.constData()), page->width,
                  page->height, page->stride, QImage::Format_Grayscale8)
        .copy();
}

// The pages as PNG files and as one multi-page TIFF.
QStringList writePictures(const QList<QImage> &pages, const QString &dir, const QString &name)
{
    QStringList pngs;
    const QString tiff = dir + u'/' + name + QStringLiteral(".tif");
    QFile::remove(tiff);
    for (int i = 0; i < pages.size(); ++i) {
        const QString png =
            QStringLiteral("%1/%2-%3.png").arg(dir, name).arg(i + 1, 2, 10, QChar(u'0'));
        pages[i].save(png);
        pngs << png;
        Pix *pix = pixRead(QFile::encodeName(png).constData());
        // The TIFF records this resolution for its readers; 300 is the density at which drawn()
        // renders.
        pixSetResolution(pix, 300, 300);
        // The first page starts the file and the later ones are appended. LZW loses nothing, so
        // the TIFF holds the same pixels as the PNG files.
        pixWriteTiff(QFile::encodeName(tiff).constData(), pix, IFF_TIFF_LZW, i == 0 ? "w" : "a");
        pixDestroy(&pix);
    }
    // The TIFF has to come last: main() takes it with back() and finds the PNG of page i at index
    // i.
    return pngs << tiff;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it is measured
    QTemporaryDir scratch;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    QDir().mkpath(dir);
    // The converter is looked for in the cli folder next to the benchmark's own, not on the PATH,
    // so it has to be built there first.
    const QString convert =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/brevaro-convert");
    const QStringList twoCores{QStringLiteral("0"), QStringLiteral("1")};

    // The text layer: 1000 pages, two columns, heads and page numbers.
    PageSetup setup;
    setup.columns = 2;
    setup.runningHead = QStringLiteral("Банк тестов по физике");
    setup.pageNumbers = true;
    // About 8.1 tests a page: a little more than 1000 pages.
    Bank big = sampleBank(8120);
    const QString bigPdf = dir + QStringLiteral("/big.pdf");
    writeBankPdf(bigPdf, big, setup);
    const int bigPages = PdfFile::open(bigPdf)->pageCount();
    // A tenth of the tests in the same layout: the two peaks side by side show how far memory
    // grows with the number of pages.
    Bank small = sampleBank(812);
    const QString smallPdf = dir + QStringLiteral("/small.pdf");
    writeBankPdf(smallPdf, small, setup);
    const int smallPages = PdfFile::open(smallPdf)->pageCount();
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    double oursMb = 0, theirsMb = 0, smallMb = 0;
    // Taking turns spreads a slow spell of the machine over the programs. Times are collected for
    // a median, while of memory the largest value is kept.
    for (int round = 0; round < 3; ++round) {
        const Measured t = timed({QStringLiteral("pdftotext"), bigPdf, QStringLiteral("-")});
        const Measured o = timed({convert, QStringLiteral("--count"), bigPdf});
        const Measured s = timed({convert, QStringLiteral("--count"), smallPdf});
        theirs.push_back(t.seconds);
        ours.push_back(o.seconds);
        theirsCpu.push_back(t.cpu);
        oursCpu.push_back(o.cpu);
        theirsMb = std::max(theirsMb, t.megabytes);
        oursMb = std::max(oursMb, o.megabytes);
        smallMb = std::max(smallMb, s.megabytes);
    }
    std::printf("text layer, %d pages: brevaro-convert %.2f s, pdftotext %.2f s: %.2f x; "
                "processor time %.2f s against %.2f s: %.2f x (medians of 3, interleaved)\n",
                bigPages, median(ours), median(theirs), median(ours) / median(theirs),
                median(oursCpu), median(theirsCpu), median(oursCpu) / median(theirsCpu));
    std::printf("peak memory: %.0f MB for %d pages, %.0f MB for %d pages (pdftotext %.0f MB)\n",
                oursMb, bigPages, smallMb, smallPages, theirsMb);
    const QString typedBig = dir + QStringLiteral("/big.txt");
    {
        // The file closes at the end of this block, so all its bytes are on disk before load()
        // reads it below.
        QFile f(typedBig);
        f.open(QIODevice::WriteOnly);
        f.write(typedBank(big).toUtf8());
    }
    // The typed text is the yardstick. It and the PDF go through the same conversion, so a
    // difference in rows comes from how the pages were read.
    const QStringList wantBig = rowsOf(TestText::load(typedBig));
    const QStringList gotBig = rowsOf(TestText::load(bigPdf));
    std::printf("text layer accuracy: %lld of %lld tests, %.1f %% rows as typed\n",
                qint64(gotBig.size()), qint64(wantBig.size()), sameRows(gotBig, wantBig));

    // Recognition: 20 A4 pages in one column.
    PageSetup a4;
    a4.pageSize = QPageSize(QPageSize::A4);
    int tests = 60;
    QString paperPdf = dir + QStringLiteral("/paper.pdf");
    Bank paper;
    // Writes the PDF anew with two more tests each time until it has 20 pages. Afterwards `paper`
    // holds the very tests of the file left on disk, which the accuracy figures below depend on.
    for (;; tests += 2) {
        paper = sampleBank(tests);
        writeBankPdf(paperPdf, paper, a4);
        if (PdfFile::open(paperPdf)->pageCount() >= 20)
            break;
    }
    const Expected<PdfFile> paperFile = PdfFile::open(paperPdf);
    QList<QImage> clean, photos;
    for (int i = 0; i < paperFile->pageCount(); ++i) {
        clean << drawn(*paperFile, i);
        // Skewed by 2 degrees, grey noise, JPEG at quality 70.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The round trip through memory puts real JPEG losses into the pixels; the PNG and TIFF
        // files written from them add no more.
        photographed(clean.back(), 2, 40, quint32(i)).save(&buffer, "JPEG", 70);
        photos << QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_Grayscale8);
    }
    const QStringList cleanFiles = writePictures(clean, dir, QStringLiteral("clean"));
    const QStringList photoFiles = writePictures(photos, dir, QStringLiteral("photo"));
    const QString cleanTiff = cleanFiles.back(), photoTiff = photoFiles.back();

    double reference = 0, referenceMb = 0;
    for (int i = 0; i < clean.size(); ++i) {
        // Each page gets a new process, so starting up and loading the language data count every
        // time. The seconds add up, but the peaks do not, as only one process runs at a time.
        const Measured m =
            timed({QStringLiteral("tesseract"), cleanFiles[i], dir + QStringLiteral("/reference"),
                   QStringLiteral("-l"), QStringLiteral("rus+eng")},
                  twoCores);
        reference += m.seconds;
        referenceMb = std::max(referenceMb, m.megabytes);
    }
    // All pages go in as one file to one process, held to the same two cores.
    const Measured recognised = timed({convert, QStringLiteral("--count"), cleanTiff}, twoCores);
    std::printf("recognition, %lld pages at 300 dpi on 2 cores: brevaro-convert %.1f s, tesseract "
                "one after another %.1f s: %.2f x; peak memory %.0f MB (tesseract %.0f MB)\n",
                qint64(clean.size()), recognised.seconds, reference, recognised.seconds / reference,
                recognised.megabytes, referenceMb);

    const QString typedPaper = dir + QStringLiteral("/paper.txt");
    {
        QFile f(typedPaper);
        f.open(QIODevice::WriteOnly);
        f.write(typedBank(paper).toUtf8());
    }
    const QStringList want = rowsOf(TestText::load(typedPaper));
    // Both sets of pictures were drawn from the same PDF, so one list of typed rows serves for
    // both. Loading here runs inside the benchmark and is not timed.
    for (const auto &[name, file] :
         {std::pair{"clean pages", cleanTiff}, std::pair{"photo-like pages", photoTiff}}) {
        const QStringList got = rowsOf(TestText::load(file));
        std::printf("%s: %lld of %lld tests, %.1f %% rows as typed\n", name, qint64(got.size()),
                    qint64(want.size()), sameRows(got, want));
    }
    return 0;
}

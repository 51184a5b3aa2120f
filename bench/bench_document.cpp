// Documents against text: writes the same tests as a .docx (Word's automatic numbering, the
// right answer in bold, paragraphs as Word writes them) and as a UTF-8 text file, then loads and
// converts each in a process of its own, in turns, and prints the times and the peak memory.
// When LibreOffice (soffice) is installed, a second bank of --office-tests tests is saved by it
// as .docx and measured the same way against its text.
// Usage: brevaro-bench-document [--tests N] [--office-tests N] [--runs N] [--dir DIR]
//                               [--write-only]
//        brevaro-bench-document --measure FILE (one load and conversion, figures on stdout)

#include "documents/DocumentText.h"
#include "engine/Conversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>
#include <zip.h>

#include "BenchSupport.h"

using namespace brevaro;

namespace {

// The process's own high-water mark (ru_maxrss would carry the parent's over exec).
double ownPeakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives this figure in kibibytes with the unit after it, so only the first word
        // behind the label is read: "VmHWM:   123456 kB" gives 123456 / 1024 = 120.6.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Processor time of this process, which other work on the machine does not stretch.
qint64 cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The time of all threads is counted, so the figure can exceed the wall time of work done in
    // parallel. User and system microseconds are added before the division: 1 s 700000 us and 0 s
    // 500000 us give 1000 + 1200 = 2200.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The letters typed before the answers in the text, the same ones the russianLower numbering gives
// in the document. Five are enough because generate() makes at most 3 + 2 answers; a wider range
// there needs more letters here.
const char16_t RussianLetters[] = u"абвгд";

// One bank in two forms, filled side by side by generate(). The text has its numbers, letters and
// + signs typed out; the XML has only list levels and bold, and depends on Numbering for the rest.
struct Generated
{
    QByteArray text;
    QByteArray documentXml;
};

// Builds both forms in one pass from one random source with a fixed seed, so the same count gives
// the same bytes on every run, and a smaller bank is the beginning of a larger one. Adding,
// dropping or reordering a draw changes everything generated after it.
Generated generate(int tests)
{
    Random random{20261215};
    // Converted to UTF-8 once, so that a large bank is built by appending bytes. The words hold
    // nothing but letters, which is why they go into the XML without escaping.
    std::vector<QByteArray> words;
    for (const QString &word : makeWords(random, 600))
        words.push_back(word.toUtf8());
    const auto sentence = [&](int n) {
        QByteArray s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            s += words[size_t(random.below(int(words.size())))];
        }
        return s;
    };
    const auto rsid = [&] { return QByteArray::number(random.next() & 0xFFFFFF, 16).toUpper(); };
    Generated g;
    g.documentXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<w:body>";
    for (int t = 1; t <= tests; ++t) {
        const QByteArray question = sentence(5 + random.below(6)) + '?';
        g.text += QByteArray::number(t) + ". " + question + '\n';
        const QByteArray id = rsid();
        // Level 0 of list 1. The paragraph carries no number itself: a reader has to count the
        // list to arrive at the one typed in the text.
        g.documentXml += "<w:p w:rsidR=\"00" + id + "\" w:rsidRDefault=\"00" + id +
                         "\"><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl "
                         "w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:rPr>"
                         "<w:lang w:val=\"ru-RU\"/></w:rPr><w:t>" +
                         question + "</w:t></w:r></w:p>";
        const int answers = 3 + random.below(3);
        // Exactly one answer is right. With answers = 4 and right = 2 the third one, в), gets the
        // + in the text and the bold run in the document.
        const int right = random.below(answers);
        for (int a = 0; a < answers; ++a) {
            const QByteArray answer = sentence(1 + random.below(4));
            g.text += QString(QChar(RussianLetters[a])).toUtf8() + ") " + answer +
                      (a == right ? " +" : "") + '\n';
            // Level 1 of the same list, whose count starts again after each level 0 paragraph, so
            // the answers of every question are lettered from а).
            g.documentXml += "<w:p w:rsidR=\"00" + rsid() +
                             "\"><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl "
                             "w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:rPr>" +
                             (a == right ? "<w:b/>" : "") +
                             "<w:lang w:val=\"ru-RU\"/></w:rPr><w:t>" + answer +
                             "</w:t></w:r></w:p>";
        }
        g.text += '\n';
        g.documentXml += "<w:p w:rsidR=\"00" + rsid() + "\"/>";
    }
    g.documentXml += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body>"
                     "</w:document>";
    return g;
}

// List 1 points to abstract list 0, whose levels give the "1." of questions and the "а)" of
// answers; %1 and %2 stand for the current counts of the first and second level. The patterns have
// to match what generate() types into the text, or the two files would no longer hold the same
// bank.
const QByteArray Numbering =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\">"
    "<w:start w:val=\"1\"/><w:numFmt w:val=\"russianLower\"/><w:lvlText w:val=\"%2)\"/>"
    "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "</w:numbering>";

// The parts besides the text that make the archive a document word processors open.
const QByteArray ContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";
const QByteArray PackageRelations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
// Targets are relative to the word folder, since these relations belong to word/document.xml.
// Without the numbering relation the list levels would have nothing to refer to, and the questions
// and answers would lose their numbers.
const QByteArray DocumentRelations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "numbering\" Target=\"numbering.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";
// LibreOffice drops the numbering of paragraphs in a style the document does not define.
const QByteArray Styles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
    "w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\">"
    "<w:name w:val=\"List Paragraph\"/><w:basedOn w:val=\"Normal\"/></w:style></w:styles>";

bool writeDocx(const QString &path, const QByteArray &documentXml)
{
    int error = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    const std::pair<const char *, const QByteArray *> parts[] = {
        {"[Content_Types].xml", &ContentTypes},
        {"_rels/.rels", &PackageRelations},
        {"word/_rels/document.xml.rels", &DocumentRelations},
        {"word/document.xml", &documentXml},
        {"word/numbering.xml", &Numbering},
        {"word/styles.xml", &Styles}};
    for (const auto &[name, content] : parts) {
        // The last argument, 0, leaves the bytes with the caller: libzip neither copies nor frees
        // them and reads them at zip_close(). The constants and documentXml have to stay alive and
        // unchanged until then.
        zip_source_t *source =
            zip_source_buffer(archive, content->constData(), zip_uint64_t(content->size()), 0);
        // A source belongs to the archive once it has been added; after a failed add it is still
        // ours and is freed here. Discarding drops the archive without writing it.
        if (!source || zip_file_add(archive, name, source, 0) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // Compression and writing take place here, so an error such as a full disk shows up only in
    // this result.
    return zip_close(archive) == 0;
}

// The child's side of --measure: loads and converts one file and prints six figures. Each file
// gets a fresh process because a high-water mark never falls, and the larger peak would hide the
// smaller one. The peak before loading is taken first, so that compare() can subtract what the
// process needs by itself.
int measure(const QString &path)
{
    const double before = ownPeakMegabytes();
    ConversionSettings settings;
    settings.Format = ConversionSettings::AnswerMarked;
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = cpuMilliseconds();
    TestText::LoadOptions options;
    options.document = DocumentOptions{MarkedBy::Bold, settings.Znak};
    const TestText::LoadResult loaded = TestText::load(path, options);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error().message));
        return 1;
    }
    const qint64 loadMs = timer.elapsed();
    const ConversionResult result = ConvertTests(*loaded, settings);
    const qint64 totalMs = timer.elapsed();
    const qint64 cpuMs = cpuMilliseconds() - cpuStart;
    // The order and number of these figures have to match the scan in runMeasure(). The first time
    // covers loading alone, the second loading and conversion together; the peak is read last,
    // when the conversion is over.
    std::printf("%lld %lld %lld %lld %.1f %.1f\n", static_cast<long long>(loadMs),
                static_cast<long long>(totalMs), static_cast<long long>(cpuMs),
                static_cast<long long>(result.rows.size()), before, ownPeakMegabytes());
    return result.status == ConversionResult::Status::Done ? 0 : 1;
}

struct Figures
{
    long long loadMs = 0, totalMs = 0, cpuMs = 0, rows = 0;
    double before = 0, peak = 0;
};

// Starts this same program again with --measure and waits as long as it takes. The run counts only
// if the exit code is 0 and all six figures are read; after a false result f is not to be used.
bool runMeasure(const QString &path, Figures &f)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s", p.readAllStandardError().constData());
        return false;
    }
    return std::sscanf(p.readAllStandardOutput().constData(), "%lld %lld %lld %lld %lf %lf",
                       &f.loadMs, &f.totalMs, &f.cpuMs, &f.rows, &f.before, &f.peak) == 6;
}

// Measures the text and the document in turns and prints the figures.
bool compare(const QString &textPath, const QString &docxPath, int runs, double xmlMb)
{
    // There has to be at least one run, as front() and the middle index need an element; main()
    // sees to that.
    std::vector<Figures> texts(static_cast<size_t>(runs)), documents(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        if (!runMeasure(textPath, texts[size_t(i)]) || !runMeasure(docxPath, documents[size_t(i)]))
            return false;
    }
    // The best run of each, and the middle one.
    const auto byTotal = [](const Figures &x, const Figures &y) { return x.totalMs < y.totalMs; };
    // Whole runs are sorted by total time, so the figures of one run stay together: the processor
    // time and peak shown are those of the fastest run, not the lowest of their own kind. Index
    // runs / 2 is the third of 5 runs, and also the third of 4.
    std::sort(texts.begin(), texts.end(), byTotal);
    std::sort(documents.begin(), documents.end(), byTotal);
    const Figures &t = texts.front();
    const Figures &d = documents.front();
    const Figures &tMiddle = texts[size_t(runs / 2)];
    const Figures &dMiddle = documents[size_t(runs / 2)];
    if (t.rows != d.rows)
        std::printf("rows differ: text %lld, document %lld\n", t.rows, d.rows);
    const auto show = [](const char *what, const Figures &f, const Figures &middle) {
        std::printf("%s load %5lld ms, load+convert %5lld ms (middle run %5lld ms; processor "
                    "%5lld ms), peak %6.1f MB (%.1f MB at start)\n",
                    what, f.loadMs, f.totalMs, middle.totalMs, f.cpuMs, f.peak, f.before);
    };
    std::printf("best of %d runs in turns:\n", runs);
    show("text:    ", t, tMiddle);
    show("document:", d, dMiddle);
    std::printf("time: document / text = %.2f wall (middle runs %.2f), %.2f processor (target at "
                "most 3)\n",
                double(d.totalMs) / double(std::max(1LL, t.totalMs)),
                double(dMiddle.totalMs) / double(std::max(1LL, tMiddle.totalMs)),
                double(d.cpuMs) / double(std::max(1LL, t.cpuMs)));
    // With 12 MB at start, a peak of 212 MB and a main part of 80 MB this prints (212 - 12) / 80 =
    // 2.50.
    std::printf("memory: (document peak - start) / document.xml = %.2f (target at most 3)\n",
                (d.peak - d.before) / xmlMb);
    return true;
}

// The unpacked size of the document's main part, in MB.
double mainPartMegabytes(const QString &docxPath)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(docxPath).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    const bool known = zip_stat(archive, "word/document.xml", 0, &st) == 0;
    zip_discard(archive);
    return known ? double(st.size) / (1024.0 * 1024.0) : 0;
}

// The bank of `tests` tests, as text and as the .docx LibreOffice saves from ours; false when
// LibreOffice did not save it.
bool writeOfficeBank(const QString &dir, int tests, const QString &soffice, QString &textPath,
                     QString &docxPath)
{
    const Generated g = generate(tests);
    textPath = dir + QStringLiteral("/office-bank.txt");
    const QString source = dir + QStringLiteral("/office-source.docx");
    QFile text(textPath);
    if (!text.open(QIODevice::WriteOnly) || text.write(g.text) != g.text.size() ||
        !writeDocx(source, g.documentXml))
        return false;
    // The converted file keeps the base name of its source, so it needs a folder of its own, or it
    // would land on the source itself.
    const QString out = dir + QStringLiteral("/office");
    QProcess office;
    // A profile of its own: a LibreOffice the user has open is left alone.
    office.start(
        soffice,
        {QStringLiteral("-env:UserInstallation=file://") + dir + QStringLiteral("/office-profile"),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"),
         QStringLiteral("docx:MS Word 2007 XML"), QStringLiteral("--outdir"), out, source});
    // Half an hour, which at about 2 s a thousand tests leaves room for some 900 thousand of them.
    if (!office.waitForFinished(30 * 60 * 1000) || office.exitCode() != 0)
        return false;
    docxPath = out + QStringLiteral("/office-source.docx");
    // A zero exit code alone does not prove that a document was written, so the presence of the
    // file decides.
    return QFileInfo::exists(docxPath);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption testsOption(QStringLiteral("tests"), {}, QStringLiteral("n"),
                                         QStringLiteral("100000"));
    // LibreOffice takes about 2 s a thousand tests to save the bank.
    const QCommandLineOption officeTestsOption(QStringLiteral("office-tests"), {},
                                               QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption dirOption(QStringLiteral("dir"), {}, QStringLiteral("path"));
    // Each file is measured this many times, in turns with the other: the machine's slow spells
    // fall on both.
    const QCommandLineOption runsOption(QStringLiteral("runs"), {}, QStringLiteral("n"),
                                        QStringLiteral("5"));
    const QCommandLineOption measureOption(QStringLiteral("measure"), {}, QStringLiteral("file"));
    // Only the two files, for a check that converts them elsewhere.
    const QCommandLineOption writeOnlyOption(QStringLiteral("write-only"));
    parser.addOptions(
        {testsOption, officeTestsOption, runsOption, dirOption, measureOption, writeOnlyOption});
    parser.process(app);
    // This has to branch off before anything is generated. Otherwise each measured process would
    // build the bank first, and its peak memory would include it.
    if (parser.isSet(measureOption))
        return measure(parser.value(measureOption));

    QTemporaryDir scratch;
    // Files in --dir stay, while those in the scratch directory are deleted when main() returns;
    // --write-only therefore leaves something behind only together with --dir.
    const QString dir = parser.isSet(dirOption) ? parser.value(dirOption) : scratch.path();
    const int tests = parser.value(testsOption).toInt();
    const Generated g = generate(tests);
    const QString textPath = dir + QStringLiteral("/bank.txt");
    const QString docxPath = dir + QStringLiteral("/bank.docx");
    QFile text(textPath);
    if (!text.open(QIODevice::WriteOnly) || text.write(g.text) != g.text.size() ||
        !writeDocx(docxPath, g.documentXml)) {
        std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(dir));
        return 1;
    }
    // The child processes open this file by its path, so the buffered bytes have to reach it
    // first.
    text.close();
    std::printf("%d tests: text %.1f MB; .docx %.1f MB packed, document.xml %.1f MB unpacked\n",
                tests, double(g.text.size()) / 1e6, double(QFileInfo(docxPath).size()) / 1e6,
                double(g.documentXml.size()) / 1e6);
    if (parser.isSet(writeOnlyOption))
        return 0;

    const int runs = std::max(1, parser.value(runsOption).toInt());
    // The size goes over in units of 1024 * 1024 bytes, as the peak figures are, whereas the sizes
    // printed above are in millions of bytes.
    if (!compare(textPath, docxPath, runs, double(g.documentXml.size()) / (1024.0 * 1024.0)))
        return 1;

    const int officeTests = parser.value(officeTestsOption).toInt();
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (officeTests <= 0)
        return 0;
    if (soffice.isEmpty()) {
        std::printf("\nLibreOffice (soffice) is not installed: no document saved by it\n");
        return 0;
    }
    QString officeText, officeDocx;
    if (!writeOfficeBank(dir, officeTests, soffice, officeText, officeDocx)) {
        std::fprintf(stderr, "LibreOffice did not save the bank in %s\n", qPrintable(dir));
        return 1;
    }
    // LibreOffice writes the main part anew, so its size is taken from the saved file and not from
    // the XML that generate() made.
    const double officeMb = mainPartMegabytes(officeDocx);
    std::printf("\n%d tests saved as .docx by LibreOffice: document.xml %.1f MB unpacked "
                "(%.2f KB a test)\n",
                officeTests, officeMb, officeMb * 1024.0 / std::max(1, officeTests));
    return compare(officeText, officeDocx, runs, officeMb) ? 0 : 1;
}

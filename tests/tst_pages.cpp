// PDFs and page pictures read back into the lines of the bank they were made from.

#include "PageFixtures.h"
#include "check/TestCheck.h"
#include "engine/Conversion.h"
#include "engine/SeveralBanks.h"
#include "engine/TestText.h"
#include "pdf/PdfFile.h"
#include "pdf/PdfText.h"
#include "recognition/PaperReader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brevaro;

Q_DECLARE_METATYPE(PageSetup)

namespace {

DocumentOptions options(MarkedBy marking = MarkedBy::None, const QString &sign = {})
{
    DocumentOptions o;
    o.markedBy = marking;
    o.sign = sign;
    return o;
}

QString readBack(const QString &path, const DocumentOptions &o)
{
    const Expected<PagedText> text = readPages({path}, documentKind(path), o, {});
    if (!text)
        return QStringLiteral("<error> ") + text.error();
    return QString::fromUtf8(text->lines);
}

QString fixture(const QString &name)
{
    return QStringLiteral(BREVARO_SOURCE_DIR "/tests/pages/") + name;
}

QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QString sampleBankText()
{
    return textOf(QStringLiteral(BREVARO_SOURCE_DIR "/samples/example-utf8.txt"));
}

// The rows the text gives under the usual settings, or the reason it gives none.
QStringList rowsOf(TestText::LoadResult text)
{
    if (!text)
        return {QStringLiteral("<error> ") + text.error().message};
    const ConversionResult result = ConvertTests(*text, ConversionSettings());
    if (result.status != ConversionResult::Status::Done)
        return {QStringLiteral("<stopped at test %1>").arg(result.stoppedAtTest)};
    return result.rows.texts();
}

QStringList typedRows(const Bank &bank)
{
    return rowsOf(TestText::fromBytes(typedBank(bank).toUtf8(), QStringLiteral("UTF-8")));
}

// Page `index` of the PDF at path drawn at 300 dpi.
QImage drawn(const QString &path, int index)
{
    const Expected<PdfFile> file = PdfFile::open(path);
    if (!file)
        return {};
    const Expected<GreyPage> page = file->render(index, 300);
    if (!page)
        return {};
    return QImage(reinterpret_cast<const uchar *>(page->pixels.constData()), page->width,
                  page->height, page->stride, QImage::Format_Grayscale8)
        .copy();
}

} // namespace

class PagesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString pdf(const QString &name, const Bank &bank, const PageSetup &setup)
    {
        const QString path = m_dir.filePath(name);
        if (!writeBankPdf(path, bank, setup))
            return {};
        return path;
    }

    // The bank set on pages and those pages drawn at 300 dpi into a PDF, as a scanner makes it.
    QString scannedPdf(const QString &name, const Bank &bank, const PageSetup &setup)
    {
        const QString typeset = pdf(QStringLiteral("typeset.pdf"), bank, setup);
        const QString scanned = m_dir.filePath(name);
        QPdfWriter writer(scanned);
        writer.setPageSize(setup.pageSize);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        QPainter painter(&writer);
        for (int i = 0; i < PdfFile::open(typeset)->pageCount(); ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawImage(0, 0, drawn(typeset, i));
        }
        return painter.end() ? scanned : QString();
    }

private Q_SLOTS:
    void textLayerGivesTheTypedBank_data()
    {
        QTest::addColumn<PageSetup>("setup");
        QTest::addColumn<int>("tests");
        PageSetup one;
        QTest::newRow("one column, wrapped questions, tests across pages") << one << 14;
        PageSetup two;
        two.columns = 2;
        QTest::newRow("two columns") << two << 14;
        PageSetup three;
        three.columns = 3;
        three.pageSize = QPageSize(QPageSize::A4);
        three.fontPoints = 9;
        QTest::newRow("three columns") << three << 30;
        PageSetup framed;
        framed.runningHead = QStringLiteral("Кафедра физики. Банк тестов, вариант 2");
        framed.pageNumbers = true;
        QTest::newRow("running head and page numbers") << framed << 14;
        // Too few pages to tell "most" of them: a line on both, in the same place, is a head,
        // here between the two lines of a question.
        PageSetup framedPair = framed;
        framedPair.marginPoints = 36;
        QTest::newRow("running head on two pages") << framedPair << 8;
        PageSetup framedTwo = framed;
        framedTwo.columns = 2;
        QTest::newRow("two columns, head and numbers") << framedTwo << 20;
        PageSetup spaced;
        spaced.spacingBelow = 6;
        QTest::newRow("paragraphs spaced below") << spaced << 10;
    }
    void textLayerGivesTheTypedBank()
    {
        QFETCH(PageSetup, setup);
        QFETCH(int, tests);
        const Bank bank = sampleBank(tests);
        const QString path = pdf(QStringLiteral("bank.pdf"), bank, setup);
        QVERIFY(!path.isEmpty());
        QCOMPARE(readBack(path, options()), typedBank(bank));
        QCOMPARE(readBack(path, options(MarkedBy::Bold, QStringLiteral("+"))),
                 typedBank(bank, QStringLiteral("+")));
        // Pages read again for the flow, none or all but the first kept from measuring them.
        for (const qsizetype keep : {qsizetype(0), qsizetype(1)}) {
            const Expected<PagedText> again = readPagesKeeping(
                {path}, DocumentKind::Pdf, options(MarkedBy::Bold, QStringLiteral("+")), {}, keep);
            QVERIFY2(again, again ? "" : qPrintable(again.error()));
            QCOMPARE(QString::fromUtf8(again->lines), typedBank(bank, QStringLiteral("+")));
        }
        // The plain twin of the two passes: every page held, then flowed at once.
        const Expected<PdfFile> file = PdfFile::open(path);
        QVERIFY(file);
        std::vector<PlacedPage> pages(static_cast<size_t>(file->pageCount()));
        QVERIFY(!readTextLayers(*file, 0, file->pageCount(), {},
                                [&](PlacedPage &&page) { pages[size_t(page.number - 1)] = page; }));
        QCOMPARE(QString::fromUtf8(flowPages(pages, MarkedBy::Bold, QStringLiteral("+")).lines),
                 typedBank(bank, QStringLiteral("+")));
    }

    // PDFs exported by LibreOffice Writer from the sample bank: one paragraph a line, an empty
    // paragraph between tests (office-bold.fodt is the source of the bold one); and one written
    // by hand, whose lines end in soft and hard hyphens. Each reads as the text beside it, or as
    // the sample bank.
    void officePdfGivesTheTypedBank_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("marking");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("plain paragraphs") << "office-bank.pdf" << int(MarkedBy::None) << false;
        QTest::newRow("bold answers") << "office-bold.pdf" << int(MarkedBy::Bold) << false;
        QTest::newRow("password that limits changes only")
            << "office-owner-password.pdf" << int(MarkedBy::Bold) << false;
        // Set in a monospaced face: layout analysis takes the labels at the margin for noise.
        QTest::newRow("plain paragraphs, scanned")
            << "office-bank.pdf" << int(MarkedBy::None) << true;
        // A text file opened and saved as PDF: the labels at the margin make a block of their
        // own beside the questions, which is no second column.
        QTest::newRow("text file in a monospaced face, scanned")
            << "office-mono.pdf" << int(MarkedBy::None) << true;
        // A soft hyphen joins without a trace, a hard one before a small letter stays.
        QTest::newRow("soft and hard hyphens at line ends")
            << "hyphens.pdf" << int(MarkedBy::None) << false;
    }
    void officePdfGivesTheTypedBank()
    {
        QFETCH(QString, file);
        QFETCH(int, marking);
        QFETCH(bool, scanned);
        // The sample marks its right answers with " +": typed so in one, bold in the others.
        const QString typed = QFileInfo(fixture(file)).completeBaseName() + QStringLiteral(".txt");
        const QString expected =
            QFileInfo::exists(fixture(typed)) ? textOf(fixture(typed)) : sampleBankText();
        QVERIFY(!expected.isEmpty());
        QString path = fixture(file);
        if (scanned) {
            const QImage page = drawn(path, 0);
            QVERIFY(!page.isNull());
            path = m_dir.filePath(QStringLiteral("office-scan.png"));
            QVERIFY(page.save(path));
        }
        QCOMPARE(readBack(path, options(MarkedBy(marking), QStringLiteral("+"))), expected);
    }

    void refusedWithAReason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("marking");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("languages");
        const QString usual = QStringLiteral("rus+eng");
        QTest::newRow("password to open")
            << fixture(QStringLiteral("office-open-password.pdf")) << int(MarkedBy::None)
            << QStringLiteral("паролем на открытие") << usual;
        QTest::newRow("underline cannot be seen")
            << fixture(QStringLiteral("office-bold.pdf")) << int(MarkedBy::Underline)
            << QStringLiteral("только выделение полужирным") << usual;
        QTest::newRow("no marking seen in a picture")
            << QStringLiteral("scan.png") << int(MarkedBy::Bold)
            << QStringLiteral("выделение не распознаётся") << usual;
        QTest::newRow("cut short") << QStringLiteral("cut.pdf") << int(MarkedBy::None)
                                   << QStringLiteral("повреждён") << usual;
        QTest::newRow("not a picture") << QStringLiteral("noise.png") << int(MarkedBy::None)
                                       << QStringLiteral("не прочитано") << usual;
        // Tesseract starts with the languages it has: every one it lacks is named by its package.
        QTest::newRow("languages without data")
            << QStringLiteral("scan.png") << int(MarkedBy::None)
            << QStringLiteral("установите пакеты tesseract-ocr-xyz tesseract-ocr-qqz")
            << QStringLiteral("rus+xyz+qqz");
    }
    void refusedWithAReason()
    {
        QFETCH(QString, file);
        QFETCH(int, marking);
        QFETCH(QString, reason);
        QFETCH(QString, languages);
        if (QFileInfo(file).isRelative()) {
            // The first 300 bytes of a real PDF; noise under a picture's name; a real picture.
            QFile source(fixture(QStringLiteral("office-bank.pdf")));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile cut(m_dir.filePath(file));
            QVERIFY(cut.open(QIODevice::WriteOnly));
            if (file == QLatin1String("scan.png"))
                QVERIFY(drawn(fixture(QStringLiteral("office-bank.pdf")), 0).save(&cut, "PNG"));
            else
                cut.write(file.endsWith(QLatin1String(".pdf")) ? source.read(300)
                                                               : QByteArray("\x89PNG not really"));
            cut.close();
            file = cut.fileName();
        }
        DocumentOptions o = options(MarkedBy(marking), QStringLiteral("+"));
        o.languages = languages;
        const QString message = readBack(file, o);
        QVERIFY2(message.startsWith(QLatin1String("<error> ")), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(QFileInfo(file).fileName()), qPrintable(message));
    }

    // A page as a scanner or a phone gives it: the rows of the bank it shows, each recognised
    // word where recognition was unsure listed with its page.
    void pictureGivesTheBanksRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("noise");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("tests");
        QTest::newRow("clean scan") << "scan.png" << 0.0 << 0 << 1 << 4;
        QTest::newRow("clean scan, BMP") << "scan.bmp" << 0.0 << 0 << 1 << 4;
        QTest::newRow("turned a quarter") << "turned.png" << 90.0 << 0 << 1 << 4;
        QTest::newRow("upside down") << "upside-down.png" << 180.0 << 0 << 1 << 4;
        QTest::newRow("turned three quarters") << "turned-back.png" << 270.0 << 0 << 1 << 4;
        QTest::newRow("photo: skewed, noisy, JPEG 70") << "photo.jpg" << 2.0 << 40 << 1 << 4;
        // Lines of a narrow column that recognition measures a little short are still full.
        QTest::newRow("two columns") << "two-columns.png" << 0.0 << 0 << 2 << 14;
    }
    void pictureGivesTheBanksRows()
    {
        QFETCH(QString, name);
        QFETCH(double, degrees);
        QFETCH(int, noise);
        QFETCH(int, columns);
        QFETCH(int, tests);
        const Bank bank = sampleBank(tests);
        PageSetup setup;
        setup.pageSize = QPageSize(QPageSize::A4);
        setup.columns = columns;
        const QString path = pdf(QStringLiteral("one-page.pdf"), bank, setup);
        QCOMPARE(PdfFile::open(path)->pageCount(), 1);
        const QImage page = photographed(drawn(path, 0), degrees, noise, 26);
        QVERIFY(!page.isNull());
        const QString picture = m_dir.filePath(name);
        QVERIFY(page.save(picture, nullptr, name.endsWith(QLatin1String(".jpg")) ? 70 : -1));
        TestText::LoadOptions load;
        const TestText::LoadResult text = TestText::load(picture, load);
        QVERIFY2(text, text ? "" : qPrintable(text.error().message));
        QCOMPARE(rowsOf(text), typedRows(bank));
        QVERIFY(text->pageNotes());
        for (const PageNotes::Unsure &u : text->pageNotes()->unsure)
            QCOMPARE(u.page, 1);
    }

    // Words recognised unsurely are listed by the check at the line that holds them, with the
    // test and the page; also when the picture follows another file in one bank.
    void checkNamesUnsureWords_data()
    {
        QTest::addColumn<bool>("afterAnotherFile");
        QTest::newRow("the picture alone") << false;
        QTest::newRow("the picture after a text file") << true;
    }
    void checkNamesUnsureWords()
    {
        QFETCH(bool, afterAnotherFile);
        const Bank bank = sampleBank(4);
        PageSetup setup;
        setup.pageSize = QPageSize(QPageSize::A4);
        setup.fontPoints = 8;
        const QString path = pdf(QStringLiteral("small-print.pdf"), bank, setup);
        const QString picture = m_dir.filePath(QStringLiteral("blurred.jpg"));
        // Small print taken out of focus: drawn at a fifth of its resolution and blown up.
        const QImage page = drawn(path, 0);
        const QImage blurred =
            page.scaled(page.size() * 0.22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(photographed(blurred, 1, 20, 7).save(picture, nullptr, 50));
        TestText::LoadResult text = TestText::load(picture);
        QVERIFY2(text, text ? "" : qPrintable(text.error().message));
        if (afterAnotherFile) {
            const QString typed = m_dir.filePath(QStringLiteral("typed.txt"));
            QFile file(typed);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Первый вопрос?\nа) да\n\nВторой вопрос?\nа) нет\n");
            file.close();
            JoinResult joined = loadBanks({typed, picture}, {}, ConversionSettings());
            QVERIFY2(joined, joined ? "" : qPrintable(joined.error().message));
            QVERIFY(joined->text.pageNotes());
            QCOMPARE(joined->text.pageNotes()->unsure.size(), text->pageNotes()->unsure.size());
            text = std::move(joined->text);
        }
        const QStringList lines = QString::fromUtf8(text->internal()).split(u'\n');
        const CheckResult checked = CheckTests(*text, ConversionSettings());
        QStringList listed;
        for (const TestProblem &p : checked.problems) {
            if (!p.text.startsWith(QStringLiteral("распознано неуверенно: «")))
                continue;
            const QString word = p.text.section(u'«', 1).section(u'»', 0, 0);
            QVERIFY2(lines.value(p.line - 1).contains(word), qPrintable(p.text));
            QVERIFY(p.text.endsWith(QStringLiteral("(страница 1)")));
            QVERIFY(p.test >= 1);
            listed << word;
        }
        QVERIFY2(!listed.isEmpty(), "a picture this poor holds words recognition is unsure of");
    }

    // Pages photographed one by one and opened together are one bank: a test that goes on from
    // one photo to the next stays whole, and a line's origin names the photo it was read from.
    void severalPicturesAreOneBank_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("tests");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("noise");
        QTest::addColumn<bool>("emptyPage");
        QTest::addColumn<bool>("oneTiff");
        QTest::newRow("scanned") << 12.0 << 9 << 0.0 << 0 << false << false;
        // Skewed, noisy, JPEG 70: a question wrapped from one page onto the next, "б)" at the
        // head of a page, and the empty back of the last sheet, whose noise is no text.
        QTest::newRow("photographed, then an empty page")
            << 12.5 << 12 << 2.0 << 40 << true << false;
        QTest::newRow("the pages of one TIFF") << 12.0 << 9 << 0.0 << 0 << false << true;
    }
    void severalPicturesAreOneBank()
    {
        QFETCH(double, points);
        QFETCH(int, tests);
        QFETCH(double, degrees);
        QFETCH(int, noise);
        QFETCH(bool, emptyPage);
        QFETCH(bool, oneTiff);
        const Bank bank = sampleBank(tests);
        PageSetup setup;
        setup.fontPoints = points;
        const QString typeset = pdf(QStringLiteral("photographed.pdf"), bank, setup);
        const int pages = PdfFile::open(typeset)->pageCount();
        QVERIFY(pages > 1);
        QList<QImage> shots;
        for (int i = 0; i < pages; ++i)
            shots << photographed(drawn(typeset, i), degrees, noise, quint32(i));
        if (emptyPage) {
            QImage sheet(shots.first().size(), QImage::Format_Grayscale8);
            sheet.fill(255);
            shots << photographed(sheet, degrees, noise, quint32(pages));
        }
        QStringList photos;
        if (oneTiff) {
            photos << m_dir.filePath(QStringLiteral("pages.tif"));
            QVERIFY(writeTiff(photos.last(), shots, 300));
        }
        for (int i = 0; !oneTiff && i < shots.size(); ++i) {
            const bool jpeg = noise > 0;
            photos << m_dir.filePath(
                QStringLiteral("photo-%1.%2").arg(i + 1).arg(QLatin1String(jpeg ? "jpg" : "png")));
            QVERIFY(shots[i].save(photos.last(), nullptr, jpeg ? 70 : -1));
        }
        const JoinResult joined = loadBanks(photos, {}, ConversionSettings());
        QVERIFY2(joined, joined ? "" : qPrintable(joined.error().message));
        QCOMPARE(joined->files, qint64(photos.size()));
        QCOMPARE(rowsOf(joined->text), typedRows(bank));
        const qint64 lastLine = QByteArrayView(joined->text.internal()).count('\n');
        QVERIFY(joined->text.origins());
        QCOMPARE(joined->text.origins()->origin(1).file, photos.first());
        QCOMPARE(joined->text.origins()->origin(lastLine).file, photos.at(oneTiff ? 0 : pages - 1));
    }

    // A PDF of page pictures (a scanned bank) is recognised page by page, and the tests that
    // run across its pages stay whole; never recognising refuses it.
    void scannedPdfIsRecognised()
    {
        const Bank bank = sampleBank(9);
        PageSetup setup;
        setup.fontPoints = 12;
        const QString scanned = scannedPdf(QStringLiteral("scanned.pdf"), bank, setup);
        QVERIFY(PdfFile::open(scanned)->pageCount() > 1);
        QCOMPARE(rowsOf(TestText::load(scanned)), typedRows(bank));
        TestText::LoadOptions never;
        never.document.recognition = DocumentOptions::Recognition::Never;
        const TestText::LoadResult refused = TestText::load(scanned, never);
        QVERIFY(!refused);
        QVERIFY2(refused.error().message.contains(QStringLiteral("включите распознавание")),
                 qPrintable(refused.error().message));
    }

    // The command line: the rows of a PDF are the rows of the same bank as text, and the text it
    // saves with --save-text gives them too when opened again; a file that cannot be read exits
    // 3, saying why and naming it, and writes nothing. (One function: it starts programs, which
    // the ThreadSanitizer run leaves out.)
    void commandLine()
    {
        const QString sample = QStringLiteral(BREVARO_SOURCE_DIR "/samples/example-utf8.txt");
        const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
        const QStringList marked{QStringLiteral("--template"), QStringLiteral("marked")};
        QProcess typed, fromPdf;
        typed.start(QStringLiteral(BREVARO_CONVERT), QStringList(marked) << sample);
        fromPdf.start(QStringLiteral(BREVARO_CONVERT),
                      QStringList(marked) << QStringLiteral("--marked-by") << QStringLiteral("bold")
                                          << QStringLiteral("--save-text") << saved
                                          << fixture(QStringLiteral("office-bold.pdf")));

        const QString office = fixture(QStringLiteral("office-bank.pdf"));
        const QString cut = m_dir.filePath(QStringLiteral("cut.pdf"));
        {
            QFile source(office), part(cut);
            QVERIFY(source.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly));
            QVERIFY(part.write(source.read(300)) == 300);
        }
        const QString picture = m_dir.filePath(QStringLiteral("page.png"));
        QVERIFY(drawn(office, 0).save(picture));
        const QString scanned = scannedPdf(QStringLiteral("scanned-pages.pdf"), sampleBank(4), {});
        QVERIFY(!scanned.isEmpty());
        struct Refusal
        {
            QStringList arguments;
            QString reason;
        };
        const std::vector<Refusal> refusals = {
            {{fixture(QStringLiteral("office-open-password.pdf"))},
             QStringLiteral("паролем на открытие")},
            {{cut}, QStringLiteral("повреждён")},
            {{QStringLiteral("--ocr"), QStringLiteral("never"), scanned},
             QStringLiteral("включите распознавание")},
            {{QStringLiteral("--ocr-languages"), QStringLiteral("rus+xyz"), picture},
             QStringLiteral("apt install tesseract-ocr-xyz")},
        };
        std::vector<std::unique_ptr<QProcess>> refused;
        for (size_t i = 0; i < refusals.size(); ++i) {
            refused.push_back(std::make_unique<QProcess>());
            refused.back()->start(QStringLiteral(BREVARO_CONVERT),
                                  QStringList(refusals[i].arguments)
                                      << QStringLiteral("-o")
                                      << m_dir.filePath(QStringLiteral("refused-%1.txt").arg(i)));
        }

        QVERIFY(typed.waitForFinished(60000) && fromPdf.waitForFinished(60000));
        QCOMPARE(fromPdf.exitCode(), 0);
        const QByteArray rows = typed.readAllStandardOutput();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(fromPdf.readAllStandardOutput(), rows);
        QCOMPARE(textOf(saved), sampleBankText());
        QProcess fromText;
        fromText.start(QStringLiteral(BREVARO_CONVERT), QStringList(marked) << saved);
        QVERIFY(fromText.waitForFinished(60000));
        QCOMPARE(fromText.readAllStandardOutput(), rows);

        for (size_t i = 0; i < refusals.size(); ++i) {
            QProcess &p = *refused[i];
            QVERIFY(p.waitForFinished(60000));
            const QString said = QString::fromUtf8(p.readAllStandardError());
            const QString file = QFileInfo(refusals[i].arguments.last()).fileName();
            QVERIFY2(p.exitCode() == 3, qPrintable(said));
            QVERIFY2(said.contains(refusals[i].reason) && said.contains(file), qPrintable(said));
            QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("refused-%1.txt").arg(i))));
        }
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    installPageReader();
    PagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pages.moc"

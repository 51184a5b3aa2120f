#include "recognition/Recogniser.h"

#include <QRegularExpression>
#include <QStringList>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevaro {

namespace {

constexpr int AssumedDpi = 300;
// A page read with less mean confidence than this may be lying on its side.
constexpr int UprightConfidence = 60;

// Tesseract's own threads would compete with ours, one page per core: parallel regions run on
// the calling thread alone.
void oneThreadHere()
{
    omp_set_max_active_levels(0);
}

QString missingData(const QStringList &packages)
{
    return QStringLiteral("Распознавание недоступно: нет данных Tesseract; установите %1 %2 "
                          "(apt install %2).")
        .arg(packages.size() == 1 ? QStringLiteral("пакет") : QStringLiteral("пакеты"),
             packages.join(u' '));
}

void silence(tesseract::TessBaseAPI &api)
{
    api.SetVariable("debug_file", "/dev/null");
}

bool canceled(void *flag, int)
{
    return static_cast<const std::atomic<bool> *>(flag)->load(std::memory_order_relaxed);
}

struct Owned
{
    Pix *pix = nullptr;
    Owned() = default;
    explicit Owned(Pix *p) : pix(p) {}
    Owned(const Owned &) = delete;
    Owned &operator=(Owned &&other) noexcept
    {
        std::swap(pix, other.pix);
        return *this;
    }
    ~Owned()
    {
        if (pix)
            pixDestroy(&pix);
    }
};

QString textAt(tesseract::ResultIterator &it, tesseract::PageIteratorLevel level)
{
    const std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

// A Russian word that recognition read as Latin letters of the same shapes: "CaTypH" for
// "Сатурн", whose small "т" and "н" look like capitals. Only a word of such letters with a
// capital after a small letter, which no Latin word has, is put back.
std::optional<QString> cyrillicTwin(const QString &word)
{
    static const QString latin = QStringLiteral("acehkmoptxyABCEHKMOPTXY");
    static const QString cyrillic = QStringLiteral("асенкмортхуАВСЕНКМОРТХУ");
    bool capitalInside = false, letters = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word[i];
        if (!c.isLetter())
            continue;
        if (!latin.contains(c))
            return std::nullopt;
        letters = true;
        capitalInside = capitalInside || (c.isUpper() && i > 0 && word[i - 1].isLower());
    }
    if (!letters || !capitalInside)
        return std::nullopt;
    QString twin = word;
    for (qsizetype i = 0; i < twin.size(); ++i) {
        const qsizetype at = latin.indexOf(twin[i]);
        if (at < 0)
            continue;
        twin[i] = cyrillic[at];
        if (i > 0)
            twin[i] = twin[i].toLower();
    }
    return twin;
}

// On a page mostly in Cyrillic, such words are put back in it.
void mendLatinWords(std::vector<PlacedLine> &lines)
{
    qsizetype cyrillic = 0, latin = 0;
    for (const PlacedLine &line : lines) {
        for (QChar c : line.text) {
            cyrillic += c.script() == QChar::Script_Cyrillic;
            latin += c.script() == QChar::Script_Latin;
        }
    }
    if (cyrillic <= latin)
        return;
    for (PlacedLine &line : lines) {
        QStringList words = line.text.split(u' ');
        bool changed = false;
        for (QString &word : words) {
            if (const std::optional<QString> twin = cyrillicTwin(word)) {
                std::replace(line.unsure.begin(), line.unsure.end(), word, *twin);
                word = *twin;
                changed = true;
            }
        }
        if (changed)
            line.text = words.join(u' ');
    }
}

// Recognition takes the list letter "б)" for "6)", "0)" or "60)", "в)" for a Latin "B)" and
// Cyrillic "а)" for Latin "a)": in a list whose lines go "а)", "б)", "в)", the letters are put
// back.
void mendListLetters(std::vector<PlacedLine> &lines)
{
    static const QRegularExpression label(QStringLiteral("^(\\S{1,3})\\)(?: |$)"));
    static const QRegularExpression likeB(QStringLiteral("^[6бoоOО0]{1,2}$"));
    auto labelOf = [](const PlacedLine &line) { return label.match(line.text).captured(1); };
    auto relabel = [](PlacedLine &line, const QString &from, QChar to) {
        line.text.replace(0, from.size(), QString(to));
    };
    auto hasCyrillic = [](const QString &text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
    };
    for (PlacedLine &line : lines) {
        if (labelOf(line) == u"a" && hasCyrillic(line.text))
            relabel(line, QStringLiteral("a"), u'а');
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString own = labelOf(lines[i]);
        const bool afterA = i > 0 && labelOf(lines[i - 1]) == u"а";
        const bool beforeC = i + 1 < lines.size() && labelOf(lines[i + 1]) == u"в";
        if (own != u"б" && likeB.match(own).hasMatch() && (afterA || beforeC))
            relabel(lines[i], own, u'б');
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const QString own = labelOf(lines[i]);
        if ((own == u"B" || own == u"В" || own == u"8") && labelOf(lines[i - 1]) == u"б")
            relabel(lines[i], own, u'в');
    }
}

// Whether most lines Tesseract found stand taller than wide: it reads lines set sideways, but
// their boxes then lie across the page.
bool sideways(tesseract::TessBaseAPI &api)
{
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    int tall = 0, lines = 0;
    if (it) {
        do {
            int l = 0, t = 0, r = 0, b = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) {
                ++lines;
                tall += b - t > r - l;
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return 2 * tall > lines;
}

// How layout analysis sees a page.
enum class Layout
{
    Blank,     // no text at all (a page left empty, only noise)
    OneColumn, // text blocks one above another
    Columns,
};

// Layout analysis leaves out a narrow run at the left margin, such as the labels "1." and "а)"
// of a bank set in a monospaced face, as noise, or makes a block of it beside the text; a page of
// one column is therefore read as one block, which keeps them. Only blocks as wide as a column of
// a page of three can stand beside each other: a narrower one is such a run of labels. A page
// without text blocks is no block of text: read as one, its noise would be read as lines of
// letters.
Layout layoutOf(tesseract::TessBaseAPI &api)
{
    api.SetPageSegMode(tesseract::PSM_AUTO);
    const std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it)
        return Layout::Blank;
    std::vector<std::pair<int, int>> spans;
    do {
        if (!PTIsTextType(it->BlockType()))
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_BLOCK, &l, &t, &r, &b);
        spans.emplace_back(l, r);
    } while (it->Next(tesseract::RIL_BLOCK));
    if (spans.empty())
        return Layout::Blank;
    int textLeft = spans.front().first, textRight = spans.front().second;
    for (const auto &[left, right] : spans) {
        textLeft = std::min(textLeft, left);
        textRight = std::max(textRight, right);
    }
    const int columnWidth = (textRight - textLeft) / 4;
    std::erase_if(spans, [&](auto s) { return s.second - s.first < columnWidth; });
    for (size_t i = 0; i < spans.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (spans[i].second <= spans[j].first || spans[i].first >= spans[j].second)
                return Layout::Columns;
        }
    }
    return Layout::OneColumn;
}

} // namespace

QString languagePackage(const QString &language)
{
    return QStringLiteral("tesseract-ocr-") + QString(language).replace(u'_', u'-').toLower();
}

Recogniser::~Recogniser() = default;

Expected<std::unique_ptr<Recogniser>> Recogniser::create(const QString &languages)
{
    oneThreadHere();
    // Tesseract's start-up sets parameters that all its engines share: engines for two pages
    // starting at once would write them together.
    static std::mutex starting;
    const std::lock_guard<std::mutex> lock(starting);
    std::unique_ptr<Recogniser> r(new Recogniser);
    r->m_text = std::make_unique<tesseract::TessBaseAPI>();
    silence(*r->m_text);
    // Tesseract starts with the languages it finds and says nothing of the others.
    const QStringList asked = languages.split(u'+', Qt::SkipEmptyParts);
    const bool started =
        r->m_text->Init(nullptr, languages.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) == 0;
    std::vector<std::string> loaded;
    if (started)
        r->m_text->GetLoadedLanguagesAsVector(&loaded);
    QStringList missing;
    for (const QString &language : asked) {
        if (std::find(loaded.begin(), loaded.end(), language.toStdString()) == loaded.end())
            missing << languagePackage(language);
    }
    if (!started && missing.isEmpty())
        missing << languagePackage(asked.value(0, QStringLiteral("rus")));
    r->m_orientation = std::make_unique<tesseract::TessBaseAPI>();
    silence(*r->m_orientation);
    if (r->m_orientation->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
        missing << QStringLiteral("tesseract-ocr-osd");
    if (!missing.isEmpty())
        return Unexpected{missingData(missing)};
    r->m_text->SetPageSegMode(tesseract::PSM_AUTO);
    r->m_orientation->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    return r;
}

Expected<PlacedPage> Recogniser::recognise(const PageImage &image, int number,
                                           const std::atomic<bool> *cancel)
{
    oneThreadHere();
    const int dpi = image.dpi() >= 70 ? image.dpi() : AssumedDpi;
    Owned grey(pixConvertTo8(image.pix(), 0));
    if (!grey.pix)
        return Unexpected{QStringLiteral("страница %1 не распознана: не удалось прочитать "
                                         "изображение")
                              .arg(number)};
    pixSetResolution(grey.pix, dpi, dpi);

    // Straightened, then recognised as it is: most pages are upright. Only a page read with
    // little confidence, or whose lines stand on end (Tesseract reads those too, but their boxes
    // lie across), is turned as orientation detection says (when it is sure) and read again.
    // A page without text is not recognised at all.
    enum class Read
    {
        Failed,
        Blank,
        Text,
    };
    Owned upright{nullptr}, straight{nullptr};
    auto read = [&](Pix *page) {
        l_float32 angle = 0, skewConfidence = 0;
        straight = Owned{pixFindSkewAndDeskew(page, 0, &angle, &skewConfidence)};
        Pix *const shown = straight.pix ? straight.pix : page;
        m_text->SetImage(shown);
        m_text->SetSourceResolution(dpi);
        const Layout layout = layoutOf(*m_text);
        if (layout == Layout::Blank)
            return Read::Blank;
        m_text->SetPageSegMode(layout == Layout::OneColumn ? tesseract::PSM_SINGLE_BLOCK
                                                           : tesseract::PSM_AUTO);
        m_text->SetImage(shown);
        m_text->SetSourceResolution(dpi);
        tesseract::ETEXT_DESC monitor;
        if (cancel) {
            monitor.cancel = &canceled;
            monitor.cancel_this = const_cast<std::atomic<bool> *>(cancel);
        }
        return m_text->Recognize(&monitor) == 0 && !(cancel && cancel->load()) ? Read::Text
                                                                               : Read::Failed;
    };
    Read done = read(grey.pix);
    if (done == Read::Text && (m_text->MeanTextConf() < UprightConfidence || sideways(*m_text))) {
        m_orientation->SetImage(grey.pix);
        m_orientation->SetSourceResolution(dpi);
        int degrees = 0;
        float confidence = 0, scriptConfidence = 0;
        const char *script = nullptr;
        if (m_orientation->DetectOrientationScript(&degrees, &confidence, &script,
                                                   &scriptConfidence) &&
            degrees != 0 && confidence > 1.5) {
            upright.pix = pixRotateOrth(grey.pix, (360 - degrees) / 90 % 4);
            done = read(upright.pix);
        }
        m_orientation->Clear();
    }
    if (done == Read::Failed) {
        m_text->Clear();
        if (cancel && cancel->load())
            return Unexpected{QString()};
        return Unexpected{QStringLiteral("страница %1 не распознана").arg(number)};
    }

    // Pixels to points, so that pages drawn from a PDF and its text layer measure alike.
    const double scale = 72.0 / dpi;
    PlacedPage placed;
    placed.number = number;
    const std::unique_ptr<tesseract::ResultIterator> it(done == Read::Text ? m_text->GetIterator()
                                                                           : nullptr);
    double lastTop = -1;
    int column = 0;
    if (it) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
                int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                const bool hasBase = it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
                PlacedLine line;
                line.left = l * scale;
                line.top = t * scale;
                line.right = r * scale;
                line.bottom = b * scale;
                line.baseline = (hasBase ? (y1 + y2) / 2.0 : b) * scale;
                line.bold = false;
                // A block that starts higher than the line before is the next column.
                const bool newColumn =
                    it->IsAtBeginningOf(tesseract::RIL_BLOCK) && lastTop >= 0 && line.top < lastTop;
                if (newColumn)
                    ++column;
                line.column = column;
                // The first line of a page or column starts a paragraph as far as Tesseract sees:
                // whether it goes on from the page before is for the flow to tell.
                line.mayContinue =
                    !it->IsAtBeginningOf(tesseract::RIL_PARA) || newColumn || lastTop < 0;
                lastTop = line.top;
                placed.lines.push_back(std::move(line));
            }
            if (placed.lines.empty())
                continue;
            PlacedLine &line = placed.lines.back();
            const QString word = textAt(*it, tesseract::RIL_WORD);
            if (word.isEmpty())
                continue;
            if (line.text.isEmpty()) {
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
                line.firstWordWidth = (r - l) * scale;
            } else {
                line.text += u' ';
            }
            line.text += word;
            if (it->Confidence(tesseract::RIL_WORD) < UnsureBelow)
                line.unsure.push_back(word);
        } while (it->Next(tesseract::RIL_WORD));
    }
    m_text->Clear();
    std::erase_if(placed.lines, [](const PlacedLine &l) { return l.text.isEmpty(); });
    mendLatinWords(placed.lines);
    mendListLetters(placed.lines);
    placed.columns = column + 1;
    return placed;
}

} // namespace brevaro

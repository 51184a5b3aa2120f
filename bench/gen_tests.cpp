// Writes a large test file of Russian-like tests for the benchmarks:
// a numbered question, then 3 to 5 answers, one of them marked with "+".

#include "conversion/TextEncoding.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>
#include <vector>

using namespace brevaro;

namespace {

// splitmix64: fast, and the same file for the same seed everywhere.
struct Random
{
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
};

// Words of two to four syllables; a few hundred of them keep repeats realistic.
std::vector<QString> makeWords(Random &random, int count)
{
    static const char16_t *const syllables[] = {
        u"ка",  u"ро",  u"ва",  u"ни",  u"ло",  u"те",   u"ми",  u"на",  u"по", u"ре",
        u"ст",  u"го",  u"за",  u"ле",  u"да",  u"ко",   u"ма",  u"ри",  u"то", u"пре",
        u"сто", u"вер", u"ный", u"ция", u"ать", u"ость", u"ние", u"тор", u"ёж", u"зна",
        u"жи",  u"шко", u"чт",  u"ус",  u"ая",  u"ей",   u"юр",  u"фи",  u"хи", u"цы",
        u"щи",  u"эк",  u"об",  u"ли",  u"ду",  u"бы"};
    constexpr int syllableCount = int(sizeof(syllables) / sizeof(*syllables));
    std::vector<QString> words;
    words.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QString w;
        const int n = 2 + random.below(2);
        for (int s = 0; s < n; ++s)
            w += QString::fromUtf16(syllables[random.below(syllableCount)]);
        if (random.below(8) == 0)
            w[0] = w[0].toUpper();
        words.push_back(w);
    }
    return words;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a large test file for benchmarks."));
    parser.addHelpOption();
    const QCommandLineOption tests(QStringLiteral("tests"), QStringLiteral("Number of tests."),
                                   QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption encoding(QStringLiteral("encoding"),
                                      QStringLiteral("windows-1251 or UTF-8."),
                                      QStringLiteral("name"), QStringLiteral("windows-1251"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Output file."), QStringLiteral("path"));
    parser.addOptions({tests, encoding, seed, output});
    parser.process(app);

    const std::optional<TextEncoding> enc = TextEncoding::fromName(parser.value(encoding));
    if (!enc || parser.value(output).isEmpty()) {
        std::fputs("gen_tests: need --output and a known --encoding\n", stderr);
        return 2;
    }
    Random random{parser.value(seed).toULongLong()};
    std::vector<QByteArray> words;
    for (const QString &w : makeWords(random, 4000))
        words.push_back(*enc->encodeText(w));
    const QByteArray letters = *enc->encodeText(QStringLiteral("абвгд"));
    const qsizetype letterBytes = enc->singleByte() ? 1 : 2;

    const qint64 count = parser.value(tests).toLongLong();
    QByteArray out;
    out.reserve(qsizetype(count) * 230);
    auto appendWords = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (i)
                out.append(' ');
            out.append(words[size_t(random.below(int(words.size())))]);
        }
    };
    for (qint64 t = 1; t <= count; ++t) {
        out.append(QByteArray::number(t));
        out.append(". ");
        appendWords(5 + random.below(6));
        out.append("?\r\n");
        const int answers = 3 + random.below(3);
        const int marked = random.below(answers);
        for (int a = 0; a < answers; ++a) {
            out.append(letters.mid(a * letterBytes, letterBytes));
            out.append(") ");
            appendWords(2 + random.below(5));
            if (a == marked)
                out.append(" +");
            out.append("\r\n");
        }
        out.append("\r\n");
    }

    QSaveFile file(parser.value(output));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "gen_tests: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}

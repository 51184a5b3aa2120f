// Writes a large test file of Russian-like tests for the benchmarks:
// a numbered question, then 3 to 5 answers, one of them marked with "+".

#include "common/OutputWriter.h"
#include "text/TextEncoding.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"

using namespace brevaro;

namespace {

} // namespace

// The whole text is built in memory and written in one go, so memory grows with --tests. Exit code
// 2 means wrong options, 1 a failed write.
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
    // One generator serves the words and then the tests, so adding, dropping or moving a draw
    // changes the file that a given seed produces.
    Random random{parser.value(seed).toULongLong()};
    std::vector<QByteArray> words;
    // Words are encoded once here, and the tests are then put together from bytes alone.
    for (const QString &w : makeWords(random, 4000))
        words.push_back(*enc->encodeText(w));
    const QByteArray letters = *enc->encodeText(QStringLiteral("абвгд"));
    // In UTF-8 a Cyrillic letter takes two bytes, so answer 2 is cut from bytes 4 and 5; in a
    // single-byte encoding it is byte 2.
    const qsizetype letterBytes = enc->singleByte() ? 1 : 2;

    const qint64 count = parser.value(tests).toLongLong();
    QByteArray out;
    // An estimate of a test's size that spares most regrowing; a longer text still fits, as
    // append() grows the array.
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
        // Three to five answers, which must not exceed the five letters encoded above.
        const int answers = 3 + random.below(3);
        // Drawn below the number of answers, so exactly one line of each test gets the plus.
        const int marked = random.below(answers);
        for (int a = 0; a < answers; ++a) {
            out.append(letters.mid(a * letterBytes, letterBytes));
            out.append(") ");
            appendWords(2 + random.below(5));
            if (a == marked)
                out.append(" +");
            out.append("\r\n");
        }
        // The empty line that ends the test.
        out.append("\r\n");
    }

    const SaveResult saved = writeOutput(parser.value(output), out);
    if (!saved) {
        std::fprintf(stderr, "gen_tests: %s\n", qPrintable(saved.error()));
        return 1;
    }
    return 0;
}

// Times a search of the rows of a converted file, as the window does it: the folded copy made
// once after the run, then each keystroke of a typed text (searched afresh, and narrowed from
// the previous keystroke's rows), and a question typed as words and looked up by its key.
// Usage: brevaro-bench-search FILE

#include "engine/Conversion.h"
#include "search/RowSearch.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace brevaro;

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: brevaro-bench-search FILE\n", stderr);
        return 2;
    }
    const std::optional<TestText> loaded = mappedBank(QString::fromLocal8Bit(argv[1]));
    if (!loaded)
        return 1;
    const ConversionSettings settings;
    const ConversionResult result = ConvertTests(*loaded, settings, inTwoParts());
    const RowList &rows = result.rows;
    if (rows.isEmpty())
        return 1;

    QElapsedTimer timer;
    timer.start();
    const RowSearch search = RowSearch::ofRows(rows);
    std::printf("%lld rows, folded copy made in %.1f ms\n", static_cast<long long>(rows.size()),
                double(timer.nsecsElapsed()) / 1e6);

    // A row's answer typed a key at a time, and the question behind another row.
    const auto typeText = [&](const QString &text, RowSearch::Field field, const char *what) {
        double worstFresh = 0, worstNarrowed = 0, sumFresh = 0;
        std::vector<qsizetype> found = search.find({}, field);
        for (qsizetype n = 1; n <= text.size(); ++n) {
            timer.restart();
            const std::vector<qsizetype> fresh = search.find(text.first(n), field);
            const double freshMs = double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            found = search.find(text.first(n), field, &found);
            const double narrowedMs = double(timer.nsecsElapsed()) / 1e6;
            worstFresh = std::max(worstFresh, freshMs);
            worstNarrowed = std::max(worstNarrowed, narrowedMs);
            sumFresh += freshMs;
            if (fresh != found)
                return false;
        }
        std::printf("%s «%s» (%lld keys, %zu rows found): keystroke afresh %.1f ms at most, "
                    "%.1f ms on average; narrowed %.1f ms at most\n",
                    what, qPrintable(text), static_cast<long long>(text.size()), found.size(),
                    worstFresh, sumFresh / double(text.size()), worstNarrowed);
        return true;
    };
    const QString answer = rows.answer(rows.size() / 2).trimmed();
    bool same = typeText(answer, RowSearch::Field::Whole, "typing an answer");
    // The key's letters as words: each initial a word of its own.
    QString question;
    for (QChar c : rows.key(rows.size() / 3).sliced(1))
        question += QString(c) + QStringLiteral("ово ");
    timer.restart();
    const Expected<QString> key = questionKey(question, settings, rows.encoding());
    if (!key.hasValue())
        return 1;
    const std::vector<qsizetype> byQuestion = search.find(*key, RowSearch::Field::Key);
    std::printf("a question «%s» as its key «%s»: %zu rows in %.1f ms\n", qPrintable(question),
                qPrintable(*key), byQuestion.size(), double(timer.nsecsElapsed()) / 1e6);
    same = typeText(*key, RowSearch::Field::Key, "typing a key") && same;
    return same ? 0 : 1;
}

#pragma once

// What the benchmarks share: a repeatable random source, made-up Russian words, the peak
// memory of the process, and a bank read from a mapped file.

#include "engine/TestText.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <optional>
#include <vector>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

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

// Words of two or three syllables; a few hundred of them keep repeats realistic.
inline std::vector<QString> makeWords(Random &random, int count)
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

// The largest resident memory of this process so far, in megabytes (0 where unknown).
inline double peakMegabytes()
{
#if __has_include(<sys/resource.h>)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
#else
    return 0;
#endif
}

// The file mapped and read as a bank, as the command line reads a large one; nothing, with the
// reason on standard error, where it cannot be.
inline std::optional<brevaro::TestText> mappedBank(const QString &path)
{
    brevaro::TestText::LoadOptions mapped;
    mapped.map = true;
    brevaro::TestText::LoadResult loaded = brevaro::TestText::load(path, mapped);
    if (!loaded.hasValue()) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error().message));
        return std::nullopt;
    }
    return std::move(*loaded);
}

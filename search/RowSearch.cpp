#include "search/RowSearch.h"

#include "common/IntegerText.h"
#include "common/LargePages.h"
#include "common/Parallel.h"
#include "engine/Conversion.h"
#include "text/TestCursor.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <tuple>

namespace brevaro {

namespace {

char16_t foldOne(char16_t c)
{
    c = QChar(c).toLower().unicode();
    switch (c) {
    case u'ё':
        return u'е';
    case u'a':
        return u'а';
    case u'b':
        return u'в';
    case u'c':
        return u'с';
    case u'e':
        return u'е';
    case u'h':
        return u'н';
    case u'k':
        return u'к';
    case u'm':
        return u'м';
    case u'o':
        return u'о';
    case u'p':
        return u'р';
    case u't':
        return u'т';
    case u'x':
        return u'х';
    case u'y':
        return u'у';
    default:
        return c;
    }
}

// Every UTF-16 unit folded, worked out once.
const std::array<char16_t, 0x10000> &foldTable()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<char16_t, 0x10000>>();
        for (int c = 0; c < 0x10000; ++c)
            (*t)[size_t(c)] = (c >= 0xD800 && c < 0xE000) ? char16_t(c) : foldOne(char16_t(c));
        return t;
    }();
    return *table;
}

// A folded character as the searched bytes hold it: one byte for ASCII and for the Cyrillic
// letters (the most of any crib), four for anything else: 0xC0 and its 16 bits in three bytes
// of 0x80 to 0xBF. No unit is a part of another, so a match of whole units is a match of the
// characters, and a scan of one byte per Cyrillic letter is as quick as the file's own bytes.
char *writeUnit(char16_t folded, char *out)
{
    if (folded < 0x80) {
        *out++ = char(folded);
    } else if (folded >= u'а' && folded <= u'я') {
        *out++ = char(0xE0 + (folded - u'а'));
    } else {
        *out++ = char(0xC0);
        *out++ = char(0x80 | (folded >> 12));
        *out++ = char(0x80 | ((folded >> 6) & 0x3F));
        *out++ = char(0x80 | (folded & 0x3F));
    }
    return out;
}

// A text folded into searched bytes.
QByteArray searchedBytes(QStringView text)
{
    const auto &table = foldTable();
    QByteArray out(text.size() * 4, Qt::Uninitialized);
    char *end = out.data();
    for (QChar c : text)
        end = writeUnit(table[c.unicode()], end);
    out.truncate(end - out.constData());
    return out;
}

// Internal bytes of an encoding to searched bytes, written straight into a buffer with room
// for MostBytesPerByte bytes per byte.
class Folder
{
public:
    static constexpr qsizetype MostBytesPerByte = 4;

    explicit Folder(const TextEncoding &encoding)
        : m_fold(foldTable()), m_singleByte(encoding.singleByte())
    {
        for (int b = 0; b < 256; ++b) {
            char32_t c = m_singleByte ? encoding.charOfByte(static_cast<unsigned char>(b))
                                      : char32_t(b < 0x80 ? b : 0);
            Folded &f = m_table[size_t(b)];
            // A CR inside a line (a lone one) is not shown, so it is not searched either.
            if (b == '\r')
                continue;
            f.length =
                (unsigned char)(writeUnit(c < 0x10000 ? m_fold[size_t(c)] : u'\uFFFD', f.bytes) -
                                f.bytes);
        }
    }

    char *write(QByteArrayView internal, char *out) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(internal.data());
        const auto *end = p + internal.size();
        while (p < end) {
            if (m_singleByte || *p < 0x80) {
                const Folded &f = m_table[*p++];
                std::memcpy(out, f.bytes, 4);
                out += f.length;
                continue;
            }
            // UTF-8, as a QString would hold it: characters past the BMP as two surrogates,
            // a byte that starts no valid sequence as U+FFFD.
            const int length = utf8::sequenceLength(p, end);
            if (length == 0) {
                out = writeUnit(u'\uFFFD', out);
                ++p;
                continue;
            }
            char32_t c = length == 2   ? char32_t(p[0] & 0x1F)
                         : length == 3 ? char32_t(p[0] & 0x0F)
                                       : char32_t(p[0] & 0x07);
            for (int i = 1; i < length; ++i)
                c = (c << 6) | char32_t(p[i] & 0x3F);
            p += length;
            if (c < 0x10000) {
                out = writeUnit(m_fold[size_t(c)], out);
            } else {
                out = writeUnit(QChar::highSurrogate(c), out);
                out = writeUnit(QChar::lowSurrogate(c), out);
            }
        }
        return out;
    }

private:
    struct Folded
    {
        char bytes[4] = {};
        unsigned char length = 0;
    };
    const std::array<char16_t, 0x10000> &m_fold;
    bool m_singleByte;
    std::array<Folded, 256> m_table;
};

} // namespace

char16_t foldForSearch(char16_t c)
{
    return foldTable()[c];
}

QString foldForSearch(QStringView text)
{
    const auto &table = foldTable();
    QString out(text.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (QChar c : text)
        *o++ = table[c.unicode()];
    return out;
}

namespace {

// The mask bit of each searched byte; exact for a byte that is a whole character by itself.
struct MaskBits
{
    std::array<quint64, 256> bit{};
    std::array<bool, 256> exact{};
    MaskBits()
    {
        int next = 32;
        for (int b = 0; b < 256; ++b) {
            if (b >= 0xE0) {
                bit[size_t(b)] = quint64(1) << (b - 0xE0);
                exact[size_t(b)] = true;
            } else if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z')) {
                // Letters folded to Cyrillic never occur; the rest fit in the bits up to 56.
                if (foldForSearch(char16_t(b)) == char16_t(b) && next < 56) {
                    bit[size_t(b)] = quint64(1) << next++;
                    exact[size_t(b)] = true;
                }
            }
        }
        for (int b = 0; b < 256; ++b) {
            if (!exact[size_t(b)])
                bit[size_t(b)] = quint64(1) << (56 + b % 8);
        }
    }
};

const MaskBits &maskBits()
{
    static const MaskBits bits;
    return bits;
}

quint64 maskOf(QByteArrayView bytes)
{
    const MaskBits &bits = maskBits();
    quint64 mask = 0;
    for (char c : bytes)
        mask |= bits.bit[static_cast<unsigned char>(c)];
    return mask;
}

// The texts among [first, last) that hold the needle, by one pass over their bytes: after a
// match, the scan goes on from the next text.
void scanTexts(const QByteArray &bytes, const std::vector<qsizetype> &starts, qsizetype first,
               qsizetype last, QByteArrayView needle, std::vector<qsizetype> &found)
{
    const char *data = bytes.constData();
    qsizetype row = first;
    qsizetype pos = starts[size_t(first)];
    const qsizetype end = starts[size_t(last)];
    while (pos < end) {
        const void *hit =
            memmem(data + pos, size_t(end - pos), needle.data(), size_t(needle.size()));
        if (!hit)
            break;
        const qsizetype at = static_cast<const char *>(hit) - data;
        // Matches come in order: the texts are walked, not searched.
        while (starts[size_t(row) + 1] <= at)
            ++row;
        found.push_back(row);
        pos = starts[size_t(++row)];
    }
}

} // namespace

void RowSearch::Texts::finish()
{
    const qsizetype n = size();
    masks.reserve(size_t(n));
    preferLargePages(masks);
    masks.resize(size_t(n));
    const MaskBits &bits = maskBits();
    const char *data = bytes.constData();
    const auto maskRange = [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            quint64 mask = 0;
            for (qsizetype b = starts[size_t(i)], e = starts[size_t(i) + 1] - 1; b < e; ++b)
                mask |= bits.bit[static_cast<unsigned char>(data[b])];
            masks[size_t(i)] = mask;
        }
    };
    if (n >= sizes.parallelRows)
        inParallel([&] { maskRange(n / 2, n); }, [&] { maskRange(0, n / 2); });
    else
        maskRange(0, n);
}

namespace {

// Room for at most count rows found, made at once: a short query finds most of a million rows,
// and growing the list a page at a time costs more than the search.
void makeRoom(std::vector<qsizetype> &found, qsizetype count)
{
    found.reserve(size_t(count));
    preferLargePages(found);
}

} // namespace

std::vector<qsizetype> RowSearch::Texts::find(QByteArrayView needle,
                                              const std::vector<qsizetype> *within,
                                              bool inKeys) const
{
    std::vector<qsizetype> found;
    const qsizetype n = size();
    if (needle.isEmpty()) {
        if (within)
            return *within;
        makeRoom(found, n);
        found.resize(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            found[size_t(i)] = i;
        return found;
    }
    const quint64 wanted = maskOf(needle);
    // One character that has a bit of its own: the masks answer alone, for whole texts.
    if (!inKeys && needle.size() == 1 && maskBits().exact[static_cast<unsigned char>(needle[0])]) {
        if (within) {
            makeRoom(found, qsizetype(within->size()));
            for (qsizetype row : *within) {
                if (masks[size_t(row)] & wanted)
                    found.push_back(row);
            }
            return found;
        }
        qsizetype count = 0;
        for (quint64 mask : masks)
            count += (mask & wanted) != 0;
        makeRoom(found, count);
        for (qsizetype i = 0; i < n; ++i) {
            if (masks[size_t(i)] & wanted)
                found.push_back(i);
        }
        return found;
    }
    // Rows that lack a character of the needle are passed over without reading them.
    const char *data = bytes.constData();
    const auto holds = [&](qsizetype row) {
        if ((masks[size_t(row)] & wanted) != wanted)
            return false;
        const qsizetype begin = starts[size_t(row)];
        const qsizetype length =
            inKeys ? qsizetype(keyLengths[size_t(row)]) : starts[size_t(row) + 1] - begin - 1;
        return memmem(data + begin, size_t(length), needle.data(), size_t(needle.size())) !=
               nullptr;
    };
    if (within) {
        makeRoom(found, qsizetype(within->size()));
        for (qsizetype row : *within) {
            if (holds(row))
                found.push_back(row);
        }
        return found;
    }
    qsizetype candidates = 0;
    for (quint64 mask : masks)
        candidates += (mask & wanted) == wanted;
    makeRoom(found, candidates);
    // Among a few rows, each is looked at; among many, one pass over all is quicker, unless
    // only the short keys are searched.
    if (inKeys || candidates < n / 4 || bytes.size() < sizes.parallelBytes) {
        for (qsizetype i = 0; i < n; ++i) {
            if (holds(i))
                found.push_back(i);
        }
        return found;
    }
    // Two halves at once, split between texts.
    const auto middle = std::upper_bound(starts.begin(), starts.end(), bytes.size() / 2);
    const qsizetype split = std::clamp<qsizetype>(qsizetype(middle - starts.begin()) - 1, 0, n);
    std::vector<qsizetype> second;
    makeRoom(second, candidates);
    inParallel([&] { scanTexts(bytes, starts, split, n, needle, second); },
               [&] { scanTexts(bytes, starts, 0, split, needle, found); });
    found.insert(found.end(), second.begin(), second.end());
    return found;
}

namespace {

// Two folds at once into one buffer: the first from begin, the second from firstRoom on, where
// the first cannot reach; the second's bytes are then moved down to the first's end. Gives how
// far they moved, and where they end now.
std::pair<qsizetype, char *> foldTwoAtOnce(char *begin, qsizetype firstRoom,
                                           const std::function<char *(char *)> &first,
                                           const std::function<char *(char *)> &second)
{
    char *firstEnd = begin, *secondEnd = begin;
    inParallel([&] { secondEnd = second(begin + firstRoom); }, [&] { firstEnd = first(begin); });
    const qsizetype gap = begin + firstRoom - firstEnd;
    std::memmove(firstEnd, begin + firstRoom, size_t(secondEnd - (begin + firstRoom)));
    return {gap, secondEnd - gap};
}

} // namespace

RowSearch RowSearch::ofRows(const RowList &rows, const SearchSizes &sizes)
{
    RowSearch search;
    Texts &texts = search.m_whole;
    texts.sizes = sizes;
    const Folder folder(rows.encoding());
    const qsizetype n = rows.size();
    // Many rows are folded in two halves at once; the second half writes from where it would
    // start if every byte took the most room, and is moved down to the first's end after.
    const qsizetype half = n >= sizes.parallelRows ? n / 2 : n;
    qsizetype room[2] = {0, 0};
    for (qsizetype i = 0; i < n; ++i)
        room[i >= half] += (rows.bytes(i).size() + 1) * Folder::MostBytesPerByte;
    // The pages beyond what is written are never touched.
    texts.bytes = QByteArray(room[0] + room[1], Qt::Uninitialized);
    preferLargePages(texts.bytes);
    texts.starts.reserve(size_t(n) + 1);
    preferLargePages(texts.starts);
    texts.starts.resize(size_t(n) + 1);
    texts.keyLengths.reserve(size_t(n));
    preferLargePages(texts.keyLengths);
    texts.keyLengths.resize(size_t(n));
    char *const begin = texts.bytes.data();
    // Folds rows [first, last) from out on; gives where they end. The key, searched by itself
    // in the question mode, is the start of the row.
    const auto fold = [&](qsizetype first, qsizetype last, char *out) {
        for (qsizetype i = first; i < last; ++i) {
            texts.starts[size_t(i)] = out - begin;
            char *const key = out;
            out = folder.write(rows.keyBytes(i), out);
            texts.keyLengths[size_t(i)] = quint32(out - key);
            *out++ = '=';
            out = folder.write(rows.answerBytes(i), out);
            *out++ = '\n';
        }
        return out;
    };
    char *end = begin;
    if (half < n) {
        qsizetype gap = 0;
        std::tie(gap, end) = foldTwoAtOnce(
            begin, room[0], [&](char *out) { return fold(0, half, out); },
            [&](char *out) { return fold(half, n, out); });
        for (qsizetype i = half; i < n; ++i)
            texts.starts[size_t(i)] -= gap;
    } else {
        end = fold(0, n, begin);
    }
    texts.starts[size_t(n)] = end - begin;
    texts.bytes.truncate(end - begin);
    texts.finish();
    return search;
}

RowSearch RowSearch::ofLines(const TestText &text, const SearchSizes &sizes)
{
    RowSearch search;
    search.m_whole.sizes = sizes;
    const QByteArrayView all = text.internal();
    const Folder folder(text.encoding());
    Texts &lines = search.m_whole;
    // A large text is folded in two halves at once, the second cut after a line end past the
    // middle; it is written after room for the first, and moved down to the first's end after.
    const qsizetype lf = all.size() >= sizes.parallelBytes ? all.indexOf('\n', all.size() / 2) : -1;
    const qsizetype cut = lf < 0 ? all.size() : lf + 1;
    const qsizetype firstRoom = (cut + 1) * Folder::MostBytesPerByte;
    lines.bytes = QByteArray(firstRoom + (all.size() - cut + 1) * Folder::MostBytesPerByte,
                             Qt::Uninitialized);
    preferLargePages(lines.bytes);
    char *const begin = lines.bytes.data();
    // Folds the lines of part from out on, and says where each starts; gives where they end.
    const auto fold = [&](QByteArrayView part, char *out, std::vector<qsizetype> &starts) {
        starts.reserve(size_t(part.count('\n')) + 2);
        preferLargePages(starts);
        LineCursor cursor(part);
        TextLine line;
        while (cursor.next(line)) {
            starts.push_back(out - begin);
            out = folder.write(cursor.raw(line), out);
            *out++ = '\n';
        }
        return out;
    };
    char *end = begin;
    if (cut < all.size()) {
        std::vector<qsizetype> second;
        qsizetype gap = 0;
        std::tie(gap, end) = foldTwoAtOnce(
            begin, firstRoom, [&](char *out) { return fold(all.first(cut), out, lines.starts); },
            [&](char *out) { return fold(all.sliced(cut), out, second); });
        lines.starts.reserve(lines.starts.size() + second.size() + 1);
        preferLargePages(lines.starts);
        for (qsizetype start : second)
            lines.starts.push_back(start - gap);
    } else {
        end = fold(all, begin, lines.starts);
    }
    lines.starts.push_back(end - begin);
    lines.bytes.truncate(end - begin);
    lines.finish();
    return search;
}

std::vector<qsizetype> RowSearch::find(QStringView query, Field field,
                                       const std::vector<qsizetype> *within) const
{
    // A text never holds a line end.
    if (query.contains(u'\n'))
        return {};
    return m_whole.find(searchedBytes(query), within, field == Field::Key && hasKeys());
}

Expected<QString> questionKey(QStringView question, const ConversionSettings &settings,
                              const TextEncoding &encoding)
{
    const QString typed = question.toString().simplified();
    const std::optional<int> letters = readIntegerText(settings.KB);
    if (!letters)
        return Unexpected{stopReasonText(StopReason::LetterLimitNotInteger)};
    ConversionSettings s = settings;
    s.Number = 1;
    s.KV = 1;
    // In numbered questions the number takes a letter of the key.
    if (!typed.isEmpty() && !typed.front().isDigit() && *letters > 1)
        s.KB = QString::number(*letters - 1);
    try {
        return BuildAbbreviation(TestBlock{typed}, s, encoding);
    } catch (const ConversionError &e) {
        return Unexpected{stopReasonText(e.reason())};
    }
}

} // namespace brevaro

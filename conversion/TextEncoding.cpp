/*
 * Recognises the encoding of a text and converts between file bytes, an internal byte form and
 * Unicode characters. A single-byte encoding keeps the file's bytes as its internal form and works
 * through lookup tables; the other kinds use UTF-8 internally. An encoding comes from detect or
 * fromName, toInternal and fromInternal convert whole texts, and decodeAppend and encodeAppend
 * convert pieces of internal text. Capitals and sort keys are found per character, or per byte
 * through the same tables. Built-in tables, scoring models and cached encoder answers are
 * function-local statics shared between calls.
 */
#include "conversion/TextEncoding.h"

#include <QChar>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace brevaro {

namespace {

// The three Russian code pages are built in, so detection and the fast paths
// do not depend on the ICU data Qt was built with.
// windows-1251: bytes 0x80 to 0xFF
constexpr char16_t kWindows1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// KOI8-R: bytes 0x80 to 0xFF
constexpr char16_t kKoi8R[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451,
    0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x00A9, 0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441,
    0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
// IBM866: bytes 0x80 to 0xFF
constexpr char16_t kIbm866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Put in place of a byte that cannot be decoded. It lies above FlatLimit, so a reverse lookup of
// it goes through the hash map.
constexpr char32_t Replacement = 0xFFFD;
// Every single-byte code page maps into the BMP below this, so a flat table
// answers "which byte is this character" for the common case.
constexpr char32_t FlatLimit = 0x2600;

// Maps a character back to its byte. The flat part has 16-bit entries because -1 marks a free slot
// beside the byte values 0 to 255. Characters from FlatLimit up go to the hash map, so a page that
// has some still works.
struct ReverseTable
{
    std::vector<qint16> flat = std::vector<qint16>(FlatLimit, -1);
    std::unordered_map<char32_t, unsigned char> rest;

    // The first byte added for a character wins: a flat slot is filled only while negative, and
    // emplace leaves an existing key alone. Tables adds bytes in rising order, so if two bytes
    // decode to one character, encoding gives the lower one.
    void add(char32_t c, unsigned char b)
    {
        if (c < FlatLimit) {
            if (flat[c] < 0)
                flat[c] = b;
        } else {
            rest.emplace(c, b);
        }
    }
    // Returns the byte, or -1 when the page lacks the character. It must split at the same limit
    // as add, or stored characters would not be found.
    int find(char32_t c) const
    {
        if (c < FlatLimit)
            return flat[c];
        const auto it = rest.find(c);
        return it == rest.end() ? -1 : it->second;
    }
};

// Built from the raw array and not from tables1251(), because the Tables constructor gets here
// through writeSortKey: calling tables1251() while its static is being initialised would re-enter
// that initialisation.
const ReverseTable &windows1251Reverse()
{
    static const ReverseTable table = [] {
        ReverseTable t;
        for (int b = 0; b < 0x80; ++b)
            t.add(char32_t(b), static_cast<unsigned char>(b));
        for (int b = 0x80; b < 0x100; ++b)
            t.add(kWindows1251[b - 0x80], static_cast<unsigned char>(b));
        return t;
    }();
    return table;
}

bool isUtf8Name(const QString &n)
{
    return n.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Lookup data of one single-byte code page. Instances are created const and held by shared_ptr, so
// several encodings can share one without locking.
struct TextEncoding::Tables
{
    std::array<char32_t, 256> decode{};
    std::array<unsigned char, 256> upper{};
    ReverseTable encode;
    // Sort key of each byte's character, up to 5 bytes, length in [0].
    std::array<std::array<char, 6>, 256> sortKey{};

    explicit Tables(const std::array<char32_t, 256> &chars) : decode(chars)
    {
        // The reverse table must be complete before the next loop looks capitals up in it, since a
        // capital can have the higher byte: in KOI8-R а is 0xC1 and А is 0xE1.
        for (int b = 0; b < 256; ++b)
            encode.add(decode[b], static_cast<unsigned char>(b));
        for (int b = 0; b < 256; ++b) {
            const char32_t up = QChar::toUpper(decode[b]);
            // A byte stays itself when its character has no capital or the page has no byte for
            // that capital. In Windows-1251 0xE0 (а) gives 0xC0 (А), but 0xB5 (µ) stays, as U+039C
            // is not in the page. Testing up against decode[b] also keeps a byte whose character
            // occurs twice from turning into the lower of the two.
            const int ub = up == decode[b] ? -1 : encode.find(up);
            upper[b] = static_cast<unsigned char>(ub < 0 ? b : ub);
            char *const key = sortKey[b].data() + 1;
            // The length is stored in front because a key may itself contain a zero byte, so no
            // terminator could mark its end.
            sortKey[b][0] = char(writeSortKey(decode[b], key) - key);
        }
    }
};

namespace {

// Taking a reference to an array of 128 makes the compiler refuse a table of another size. The low
// half is ASCII, each byte equal to its code.
std::shared_ptr<const TextEncoding::Tables> builtInTables(const char16_t (&high)[128])
{
    std::array<char32_t, 256> chars{};
    for (int b = 0; b < 0x80; ++b)
        chars[b] = char32_t(b);
    for (int b = 0x80; b < 0x100; ++b)
        chars[b] = high[b - 0x80];
    return std::make_shared<const TextEncoding::Tables>(chars);
}

// Bytes 0 to 255 through a named decoder, when it is an ASCII-compatible
// single-byte encoding (one character per byte, the same alone and in a run).
std::optional<std::array<char32_t, 256>> singleByteChars(const QString &name)
{
    const QByteArray utf8Name = name.toUtf8();
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    QStringDecoder whole(utf8Name.constData(), QStringDecoder::Flag::Stateless);
    const QString decoded = whole.decode(all);
    // A first filter: an encoding that joins bytes into characters normally gives another count.
    // What slips through still has to pass the one-byte decodings below.
    if (decoded.size() != 256)
        return std::nullopt;
    std::array<char32_t, 256> chars{};
    for (int b = 0; b < 256; ++b) {
        const char16_t c = decoded.at(b).unicode();
        // The ASCII half must map to itself because such a text stays undecoded internally, where
        // LF, CR and code 26 are searched for by value. A surrogate would be only half a
        // character.
        if (QChar::isSurrogate(c) || (b < 0x80 && c != b))
            return std::nullopt;
        // A fresh decoder for each byte, so nothing left over from the byte before can change the
        // answer.
        QStringDecoder one(utf8Name.constData(), QStringDecoder::Flag::Stateless);
        const QString alone = one.decode(QByteArrayView(all.constData() + b, 1));
        if (alone.size() != 1 || alone.at(0).unicode() != c)
            return std::nullopt;
        chars[b] = c;
    }
    return chars;
}

// --- UTF-8 -----------------------------------------------------------------

struct Utf8Scan
{
    qint64 sequences = 0; // valid multi-byte sequences
    qint64 errors = 0;    // bytes that start no valid sequence
};

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    const qsizetype left = end - p;
    auto cont = [](unsigned char x) { return (x & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out, as they could only start overlong forms of ASCII. In each branch
    // the length test comes before the reads, so no byte past end is touched.
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(p[2]))
            return 0;
        // The second byte carries the range limits. After 0xE0 a value below 0xA0 would encode
        // something under U+0800, which fits in two bytes; after 0xED a value above 0x9F would
        // give a surrogate, as ED A0 80 would be U+D800.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
        return p[1] >= lo && p[1] <= hi ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(p[2]) || !cont(p[3]))
            return 0;
        // The same idea for four bytes: F0 needs 0x90 or more to reach U+10000, and F4 90 80 80
        // would be U+110000.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
        return p[1] >= lo && p[1] <= hi ? 4 : 0;
    }
    return 0;
}

// Scans for UTF-8. It stops once the bytes plainly are or are not UTF-8: a
// legacy file shows it within its first few letters, a UTF-8 file within a
// few thousand characters, so a large file is not read twice.
Utf8Scan scanUtf8(QByteArrayView bytes)
{
    Utf8Scan scan;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time.
        while (end - p >= 8) {
            // memcpy is used because p may be unaligned. The mask tests the top bits of all eight
            // bytes together, so the machine's byte order plays no part.
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        while (p < end && *p < 0x80)
            ++p;
        if (p >= end)
            break;
        if (const int n = utf8SequenceLength(p, end)) {
            ++scan.sequences;
            p += n;
            // Stricter than the ratio of 8 that detect asks for, so a scan ended here passes that
            // test. At 4096 sequences up to 64 errors are tolerated.
            if (scan.sequences >= 4096 && scan.sequences >= 64 * scan.errors)
                break;
        } else {
            ++scan.errors;
            ++p;
            // At 16 errors, fewer than 128 sequences end the scan, and the counts then fail
            // detect's test. Fewer errors do not stop it, so a text damaged near its start can
            // still make up the ratio.
            if (scan.errors >= 16 && scan.sequences < 8 * scan.errors)
                break;
        }
    }
    return scan;
}

// --- Legacy code page detection ----------------------------------------------

// How often each Russian letter (а to я, then ё) occurs in running text, in
// tenths of a per cent.
constexpr double kRussianFrequency[33] = {
    80.1, 15.9, 45.4, 17.0,  29.8, 84.5, 9.4,  16.5, 73.5, 12.1, 34.9,
    44.0, 32.1, 67.0, 109.7, 28.1, 47.3, 54.7, 62.6, 26.2, 2.6,  9.7,
    4.8,  14.4, 7.3,  3.6,   0.4,  19.0, 17.4, 3.2,  6.4,  20.1, 0.4,
};

// Gives an index into kRussianFrequency, the same for both cases: Б (U+0411) and б (U+0431) give
// 1. Ё and ё lie outside the two runs of 32 letters and take the last index, 32. Other characters
// give -1 with upper false.
int russianLetterIndex(char32_t c, bool &upper)
{
    upper = false;
    if (c >= 0x0410 && c <= 0x042F) {
        upper = true;
        return int(c - 0x0410);
    }
    if (c >= 0x0430 && c <= 0x044F)
        return int(c - 0x0430);
    if (c == 0x0401 || c == 0x0451) {
        upper = c == 0x0401;
        return 32;
    }
    return -1;
}

// Non-breaking space, quotation marks, dashes, the ellipsis, №, °, § and ©. LegacyModel charges
// less for these than for other symbols, because ordinary Russian text contains them.
bool isCommonPunctuation(char32_t c)
{
    switch (c) {
    case 0x00A0:
    case 0x00AB:
    case 0x00BB:
    case 0x2013:
    case 0x2014:
    case 0x2026:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2018:
    case 0x2019:
    case 0x2116:
    case 0x00B0:
    case 0x00A7:
    case 0x00A9:
        return true;
    default:
        return false;
    }
}

// A plausibility score of a legacy text under one code page: frequent letters
// score high, rare letters and odd symbols low, and a capital right after a
// small letter inside a word (what a wrong code page makes of case) costs more.
struct LegacyModel
{
    // ASCII bytes keep the score 0, so digits and Latin text in a sample favour no page.
    std::array<double, 256> score{};
    std::array<signed char, 256> letterCase{}; // 1 capital, -1 small, 0 other

    explicit LegacyModel(const TextEncoding::Tables &t)
    {
        for (int b = 0x80; b < 0x100; ++b) {
            const char32_t c = t.decode[b];
            bool upper = false;
            const int letter = russianLetterIndex(c, upper);
            if (letter >= 0) {
                // The natural logarithm of the letter's share: о with 109.7 gives about -2.2, ъ
                // with 0.4 about -7.8. Adding logarithms amounts to multiplying the likelihoods of
                // the letters.
                score[b] = std::log(kRussianFrequency[letter] / 1000.0);
                letterCase[b] = upper ? 1 : -1;
            } else {
                // Characters without a frequency get fixed costs. A page that turns letters into
                // box drawing loses 12 for each such byte, far more than for a usual letter.
                score[b] = isCommonPunctuation(c) ? -7 : (QChar::isLetter(c) ? -9 : -12);
            }
        }
        // Latin small letters are marked too, so a Cyrillic capital straight after one is charged
        // as well.
        for (int b = 'a'; b <= 'z'; ++b)
            letterCase[b] = -1;
    }

    double operator()(QByteArrayView sample) const
    {
        double total = 0;
        bool prevLower = false;
        for (char ch : sample) {
            const auto b = static_cast<unsigned char>(ch);
            total += score[b];
            // The bytes F0 D2 are Пр in KOI8-R but рТ in Windows-1251, where they cost 6 extra. A
            // capital after a space or after another capital is free, since prevLower is false
            // there.
            if (letterCase[b] > 0 && prevLower && b >= 0x80)
                total -= 6;
            prevLower = letterCase[b] < 0;
        }
        return total;
    }
};

} // namespace

// toUcs4 joins surrogate pairs, so one element is one code point and the result can be shorter
// than text.
Chars toChars(QStringView text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return Chars(ucs4.cbegin(), ucs4.cend());
}

// The inverse of toChars. The reserve counts one unit per character; characters from U+10000 up
// take two, and the string may then grow.
QString fromChars(CharsView chars)
{
    QString s;
    s.reserve(qsizetype(chars.size()));
    for (char32_t c : chars) {
        if (QChar::requiresSurrogates(c)) {
            s.append(QChar(QChar::highSurrogate(c)));
            s.append(QChar(QChar::lowSurrogate(c)));
        } else {
            s.append(QChar(char16_t(c)));
        }
    }
    return s;
}

// Sets the kind and the tables together: the methods below dereference m_tables for the SingleByte
// kind without testing it.
TextEncoding TextEncoding::singleByteFrom(const QString &name, std::shared_ptr<const Tables> tables,
                                          bool is1251)
{
    TextEncoding e;
    e.m_kind = Kind::SingleByte;
    e.m_name = name;
    e.m_tables = std::move(tables);
    e.m_is1251 = is1251;
    return e;
}

namespace {
// Built on first use and shared afterwards; the language runs the initialisation of a local static
// once, even when several threads arrive together.
const std::shared_ptr<const TextEncoding::Tables> &tables1251()
{
    static const auto t = builtInTables(kWindows1251);
    return t;
}
const std::shared_ptr<const TextEncoding::Tables> &tablesKoi8r()
{
    static const auto t = builtInTables(kKoi8R);
    return t;
}
const std::shared_ptr<const TextEncoding::Tables> &tablesIbm866()
{
    static const auto t = builtInTables(kIbm866);
    return t;
}
} // namespace

TextEncoding TextEncoding::utf8()
{
    TextEncoding e;
    e.m_kind = Kind::Utf8;
    e.m_name = QStringLiteral("UTF-8");
    return e;
}

TextEncoding TextEncoding::windows1251()
{
    return singleByteFrom(QStringLiteral("windows-1251"), tables1251(), true);
}

// Takes the surest evidence first: a byte order mark, then valid UTF-8 sequences, then letter
// statistics. Plain ASCII and empty input have no sequences and score 0 under each model, so they
// end as Windows-1251.
TextEncoding TextEncoding::detect(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        TextEncoding e = utf8();
        // Remembered so that fromInternal can write the mark back after toInternal has stripped
        // it.
        e.m_bom = true;
        return e;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        TextEncoding e;
        e.m_kind = bytes.startsWith("\xFF\xFE") ? Kind::Utf16LE : Kind::Utf16BE;
        e.m_name =
            e.m_kind == Kind::Utf16LE ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
        e.m_bom = true;
        return e;
    }
    // UTF-8 with a stray bad byte or two is still UTF-8: a legacy Russian text
    // almost never forms even one valid multi-byte sequence.
    const Utf8Scan scan = scanUtf8(bytes);
    // Eight sequences pay for one error: with 2 errors, 16 sequences pass and 15 do not. The first
    // condition keeps pure ASCII, 0 against 0, from passing.
    if (scan.sequences > 0 && scan.sequences >= 8 * scan.errors)
        return utf8();

    // Score a sample: the start of a file tells its code page as well as the whole.
    static const LegacyModel model1251(*tables1251()), modelKoi(*tablesKoi8r()),
        model866(*tablesIbm866());
    const QByteArrayView sample = bytes.first(std::min<qsizetype>(bytes.size(), 256 * 1024));
    const double s1251 = model1251(sample);
    const double sKoi = modelKoi(sample);
    const double s866 = model866(sample);
    // Another code page must win clearly; on a doubt the text stays Windows-1251.
    const double margin = 3.0 + 0.02 * std::abs(s1251);
    // Scores are sums of negative numbers, so the better one is nearer 0. With s1251 = -1000 the
    // margin is 3 + 20 = 23, and a rival must score above -977. The fixed 3 counts for short
    // texts, where the relative part is tiny.
    if (sKoi > s1251 + margin && sKoi >= s866)
        return singleByteFrom(QStringLiteral("KOI8-R"), tablesKoi8r(), false);
    if (s866 > s1251 + margin && s866 > sKoi)
        return singleByteFrom(QStringLiteral("IBM866"), tablesIbm866(), false);
    return windows1251();
}

// Qt resolves the name, and the branches compare the canonical form it reports. An empty or
// unknown name gives nullopt. No byte order mark is recorded here; a caller that has the bytes
// does that through setBom.
std::optional<TextEncoding> TextEncoding::fromName(const QString &name)
{
    const QByteArray utf8Name = name.trimmed().toUtf8();
    if (utf8Name.isEmpty())
        return std::nullopt;
    QStringDecoder probe(utf8Name.constData());
    if (!probe.isValid())
        return std::nullopt;
    const QString canonical = QString::fromLatin1(probe.name());
    if (isUtf8Name(canonical))
        return utf8();
    if (canonical.compare(QLatin1String("windows-1251"), Qt::CaseInsensitive) == 0)
        return windows1251();
    if (canonical.compare(QLatin1String("KOI8-R"), Qt::CaseInsensitive) == 0)
        return singleByteFrom(QStringLiteral("KOI8-R"), tablesKoi8r(), false);
    if (canonical.compare(QLatin1String("IBM866"), Qt::CaseInsensitive) == 0)
        return singleByteFrom(QStringLiteral("IBM866"), tablesIbm866(), false);
    TextEncoding e;
    if (canonical.compare(QLatin1String("UTF-16LE"), Qt::CaseInsensitive) == 0) {
        e.m_kind = Kind::Utf16LE;
    } else if (canonical.compare(QLatin1String("UTF-16BE"), Qt::CaseInsensitive) == 0) {
        e.m_kind = Kind::Utf16BE;
    } else if (const auto chars = singleByteChars(canonical)) {
        // The built-in pages were matched above and share ready tables, while a page that gets
        // here has its table built anew on each call.
        return singleByteFrom(canonical, std::make_shared<const Tables>(*chars), false);
    } else {
        // Neither UTF-16 nor a usable single-byte page: whole texts then go through Qt's
        // converter, with UTF-8 as the internal form.
        e.m_kind = Kind::Other;
    }
    e.m_name = canonical;
    return e;
}

// Produces the bytes the line cursors walk. Taking the array by value lets a caller move it in, so
// a single-byte text passes through without conversion.
QByteArray TextEncoding::toInternal(QByteArray fileBytes) const
{
    switch (m_kind) {
    case Kind::SingleByte:
        return fileBytes;
    case Kind::Utf8:
        // Kept as it is: bad bytes become U+FFFD where a line is decoded.
        if (fileBytes.startsWith(byteOrderMark()))
            fileBytes.remove(0, byteOrderMark().size());
        return fileBytes;
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        QByteArrayView body(fileBytes);
        // The mark is removed before decoding, so it cannot end up as a character of the first
        // line.
        if (body.startsWith(byteOrderMark()))
            body = body.sliced(byteOrderMark().size());
        QStringDecoder d(m_kind == Kind::Utf16LE ? QStringDecoder::Utf16LE
                                                 : QStringDecoder::Utf16BE);
        QString text = d.decode(body);
        // The endsWith test avoids a second replacement character when the decoder has already
        // written one.
        if (d.hasError() && !text.endsWith(QChar(Replacement)))
            text.append(QChar(Replacement)); // an odd trailing byte
        return text.toUtf8();
    }
    case Kind::Other: {
        QStringDecoder d(m_name.toUtf8().constData());
        QString text = d.decode(fileBytes);
        return text.toUtf8();
    }
    }
    return fileBytes;
}

// The views point at string literals, so they stay valid after the call. Kinds without a mark give
// an empty view, and startsWith accepts that for any input, so a caller that handles all kinds
// must test for it.
QByteArrayView TextEncoding::byteOrderMark() const
{
    switch (m_kind) {
    case Kind::Utf8:
        return "\xEF\xBB\xBF";
    case Kind::Utf16LE:
        return "\xFF\xFE";
    case Kind::Utf16BE:
        return "\xFE\xFF";
    case Kind::SingleByte:
    case Kind::Other:
        break;
    }
    return {};
}

// The way back from the internal form to file bytes. For UTF-8 and UTF-16 the mark is written only
// when m_bom is set.
QByteArray TextEncoding::fromInternal(QByteArray internal) const
{
    switch (m_kind) {
    case Kind::SingleByte:
        return internal;
    case Kind::Utf8:
        return m_bom ? internal.prepend(byteOrderMark()) : internal;
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        QStringEncoder enc(m_kind == Kind::Utf16LE ? QStringEncoder::Utf16LE
                                                   : QStringEncoder::Utf16BE,
                           m_bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return enc.encode(QString::fromUtf8(internal));
    }
    case Kind::Other: {
        QStringEncoder enc(m_name.toUtf8().constData());
        return enc.encode(QString::fromUtf8(internal));
    }
    }
    return internal;
}

// Appends to out and keeps what it already held. The buffer first grows by one character per byte,
// the most that can come out, so the writes through o need no checks; the last resize cuts off the
// unused end.
void TextEncoding::decodeAppend(QByteArrayView internal, Chars &out) const
{
    const size_t start = out.size();
    out.resize(start + size_t(internal.size()));
    char32_t *o = out.data() + start;
    const auto *p = reinterpret_cast<const unsigned char *>(internal.data());
    const auto *end = p + internal.size();
    if (m_kind == Kind::SingleByte) {
        const auto &d = m_tables->decode;
        while (p < end)
            *o++ = d[*p++];
        // No final resize here: one byte gives exactly one character.
        return;
    }
    // Each byte that starts no valid sequence becomes U+FFFD.
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *o++ = c;
            ++p;
            continue;
        }
        // Cyrillic takes two bytes: the common case first.
        if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            // For D0 96 the value is (0x10 << 6) | 0x16 = 0x416, the letter Ж.
            p += 2;
            continue;
        }
        switch (utf8SequenceLength(p, end)) {
        case 2:
            *o++ = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
            break;
        case 3:
            *o++ = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
            break;
        case 4:
            *o++ = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                   char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
            break;
        default:
            *o++ = Replacement;
            // Only one byte is passed over and decoding tries again at the next, so a cut-off E2
            // 82 at the end gives two replacement characters.
            ++p;
        }
    }
    out.resize(size_t(o - out.data()));
}

QString TextEncoding::decodeToString(QByteArrayView internal) const
{
    if (m_kind != Kind::SingleByte) {
        // The engine's own decoding, so a bad byte reads the same everywhere.
        Chars chars;
        decodeAppend(internal, chars);
        return fromChars(chars);
    }
    // One UTF-16 unit per byte is enough: the built-in tables hold char16_t values and
    // singleByteChars refuses surrogates, so the cast loses nothing.
    QString s(internal.size(), Qt::Uninitialized);
    QChar *out = s.data();
    const auto &d = m_tables->decode;
    for (char b : internal)
        *out++ = QChar(char16_t(d[static_cast<unsigned char>(b)]));
    return s;
}

// Writes internal text, not file bytes: UTF-8 even for UTF-16 and Other, which fromInternal later
// converts. Four bytes per character is the longest form written, so the buffer cannot overflow.
void TextEncoding::encodeAppend(CharsView chars, QByteArray &out) const
{
    const qsizetype start = out.size();
    out.resize(start + 4 * qsizetype(chars.size()));
    char *o = out.data() + start;
    if (m_kind == Kind::SingleByte) {
        for (char32_t c : chars) {
            // A character the page lacks is replaced by a question mark; encodeText is the way to
            // have it refused instead.
            const int b = m_tables->encode.find(c);
            *o++ = char(b < 0 ? '?' : b);
        }
    } else {
        // Three-byte example: U+20AC splits into 2, 0x02 and 0x2C and is written as E2 82 AC.
        for (char32_t c : chars) {
            if (c < 0x80) {
                *o++ = char(c);
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            } else {
                *o++ = char(0xF0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3F));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        }
    }
    out.resize(o - out.constData());
}

// All or nothing: one character that cannot be encoded gives nullopt, so the replacement in
// encodeAppend is not reached from here.
std::optional<QByteArray> TextEncoding::encodeText(QStringView text) const
{
    const Chars chars = toChars(text);
    for (char32_t c : chars) {
        if (!encodable(c))
            return std::nullopt;
    }
    QByteArray out;
    encodeAppend(chars, out);
    return out;
}

bool TextEncoding::encodable(char32_t c) const
{
    switch (m_kind) {
    case Kind::SingleByte:
        return m_tables->encode.find(c) >= 0;
    case Kind::Utf8:
    case Kind::Utf16LE:
    case Kind::Utf16BE:
        return true;
    case Kind::Other: {
        // Asked for capitals only, a few per test: cache the encoder's answers.
        static std::mutex mutex;
        static QHash<QString, QHash<char32_t, bool>> cache;
        // The cache serves all encodings and threads. The lock lasts until the return, which also
        // protects the reference known: another insertion into cache could move the entry it
        // refers to.
        const std::lock_guard lock(mutex);
        auto &known = cache[m_name];
        const auto it = known.constFind(c);
        if (it != known.constEnd())
            return *it;
        // A new encoder for each character, so no state from an earlier one can affect hasError.
        QStringEncoder enc(m_name.toUtf8().constData());
        const char32_t one[1] = {c};
        (void)enc.encode(fromChars(CharsView(one, 1)));
        const bool ok = !enc.hasError();
        known.insert(c, ok);
        return ok;
    }
    }
    return false;
}

// Upper-cases without leaving the encoding: a character whose capital the encoding lacks stays as
// it is, and so does one that the single-byte page does not have.
char32_t TextEncoding::upperCase(char32_t c) const
{
    if (m_kind == Kind::SingleByte) {
        const int b = m_tables->encode.find(c);
        return b < 0 ? c : m_tables->decode[m_tables->upper[b]];
    }
    const char32_t up = QChar::toUpper(c);
    // Comparing with c first spares digits, signs and capitals the encodable call, which takes a
    // lock for Other.
    return up == c || encodable(up) ? up : c;
}

// For single-byte encodings only, as the other kinds are created here without tables. Both the
// argument and the result are bytes of the same page.
unsigned char TextEncoding::upperCaseByte(unsigned char b) const
{
    return m_tables->upper[b];
}

// Comparing keys as unsigned bytes orders characters by their Windows-1251 byte, whatever the
// encoding of the text, and puts characters outside that page last, by code point. The buffer
// needs room for 5 bytes.
char *TextEncoding::writeSortKey(char32_t c, char *out)
{
    const int w = windows1251Reverse().find(c);
    // 0xFF serves as an escape, so я, which has that byte in the page, becomes FF 00, and
    // characters outside the page become FF 01 and three bytes, highest first: U+4E2D gives FF 01
    // 00 4E 2D. No key is the beginning of another, so joined keys still compare character by
    // character.
    if (w >= 0 && w < 0xFF) {
        *out++ = char(w);
    } else if (w == 0xFF) {
        *out++ = '\xFF';
        *out++ = '\0';
    } else {
        *out++ = '\xFF';
        *out++ = '\1';
        *out++ = char((c >> 16) & 0xFF);
        *out++ = char((c >> 8) & 0xFF);
        *out++ = char(c & 0xFF);
    }
    return out;
}

// Gives the same key as writeSortKey for the decoded character, copied from the table. It needs a
// single-byte encoding and room for up to 5 bytes, and returns the new end so that keys can be
// written one after another.
char *TextEncoding::writeSortKeyOfByte(unsigned char b, char *out) const
{
    const auto &k = m_tables->sortKey[b];
    std::memcpy(out, k.data() + 1, size_t(k[0]));
    return out + k[0];
}

} // namespace brevaro

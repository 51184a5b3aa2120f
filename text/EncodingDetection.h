#pragma once

#include "text/TextEncoding.h"
#include "text/Utf8.h"

#include <QByteArrayView>
#include <optional>

namespace brevaro {

struct Detection
{
    TextEncoding encoding;
    // The UTF-8 pass over the whole text, when one was made and it decided UTF-8.
    std::optional<utf8::Scan> utf8Scan;
    // Asked for with findNul: the first zero byte's offset (-1 for none), when every byte was
    // looked at for it.
    std::optional<qsizetype> firstNul;
    // Known with firstNul when there is no zero byte: the first end-of-file mark's offset (-1
    // for none).
    std::optional<qsizetype> firstEndMark;
    // A code page told by as many Cyrillic lines as are ever looked at: the same for any text
    // that begins with these bytes.
    bool codePageSettled = false;
};

// In this order: a byte-order mark (UTF-8, UTF-16 and UTF-32 in either byte
// order); UTF-16 without a mark, told by its zero bytes; UTF-8 (see
// utf8::isUtf8, decided on the whole text); else a Russian code page by the
// letter frequencies of its Cyrillic lines, Windows-1251 unless KOI8-R or
// IBM866 clearly fit better. With findNul, the UTF-8 pass also looks for a zero byte.
Detection detectEncoding(QByteArrayView bytes, bool findNul = false);

// A stretch of a text read in a single-byte code page that is valid UTF-8 all the same: a long
// run of Cyrillic letters written as UTF-8 pairs (a UTF-8 file joined to one in the code page).
struct Utf8Stretch
{
    qint64 firstLine = 0; // counted from 1
    qint64 lastLine = 0;
};
// The first such stretch of at least minimumPairs pairs. Blocks of sixteen or eight bytes
// without a lead byte of a Cyrillic pair are skipped whole (a file in a code page holds few,
// only in capitals "Р" and "С"); the plain twin,
// utf8StretchByBytes, looks at every byte, and tst_encoding utf8StretchFastAndPlain compares them.
std::optional<Utf8Stretch> utf8StretchIn(QByteArrayView bytes, qsizetype minimumPairs = 32);
std::optional<Utf8Stretch> utf8StretchByBytes(QByteArrayView bytes, qsizetype minimumPairs = 32);

} // namespace brevaro

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace brevaro {

// UTF-16 and UTF-32 in either byte order, to and from UTF-8. The engine works
// on UTF-8, so these are transcoded on load and back on output.
enum class WideForm
{
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE
};

struct WideDecoded
{
    QByteArray utf8;
    qint64 replaced = 0;          // units that were no character, each now U+FFFD
    qsizetype firstReplaced = -1; // where the first of them stands in utf8
};

// A lone surrogate, a cut-off last unit and a UTF-32 value past U+10FFFF
// each read as U+FFFD.
WideDecoded wideToUtf8(QByteArrayView bytes, WideForm form);
// utf8 is valid UTF-8 here (made by wideToUtf8 or the engine).
QByteArray utf8ToWide(QByteArrayView utf8, WideForm form);

// The byte order of UTF-16 text without a byte-order mark, told by its high bytes; nothing when
// the bytes do not look like UTF-16.
std::optional<WideForm> unmarkedUtf16(QByteArrayView bytes);

} // namespace brevaro

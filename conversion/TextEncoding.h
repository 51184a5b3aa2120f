#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brevaro {

using Chars = std::u32string;
using CharsView = std::u32string_view;

// A text as code points, and back. Unlike QString::fromUcs4, fromChars keeps
// a leading U+FEFF: inside a file it is a character like any other.
Chars toChars(QStringView text);
QString fromChars(CharsView chars);

// A test file's encoding. The engine works on an "internal" form of the text:
// the file's own bytes for single-byte encodings (one byte is one character),
// UTF-8 for everything else (UTF-16 and other named encodings are transcoded on
// load and back on output). Line ends, spaces and code 26 are single bytes in
// both forms, so lines and tests can be split without decoding. UTF-8 is kept
// as the file has it: a byte that starts no valid sequence decodes to U+FFFD.
class TextEncoding
{
public:
    enum class Kind
    {
        SingleByte,
        Utf8,
        Utf16LE,
        Utf16BE,
        Other
    };

    // The encoding the detector picks for these bytes (a byte-order mark,
    // valid UTF-8, or a legacy Russian code page by letter frequencies).
    static TextEncoding detect(QByteArrayView bytes);
    // Any name QStringDecoder accepts; nullopt for an unknown name.
    static std::optional<TextEncoding> fromName(const QString &name);
    static TextEncoding utf8();
    static TextEncoding windows1251();

    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    bool singleByte() const { return m_kind == Kind::SingleByte; }
    // Whether the file began with a byte-order mark; output repeats it.
    bool hasBom() const { return m_bom; }
    void setBom(bool bom) { m_bom = bom; }
    // The mark this encoding's files may begin with; empty when it has none.
    QByteArrayView byteOrderMark() const;
    bool isWindows1251() const { return m_is1251; }

    // File bytes to the internal form (byte-order mark removed).
    QByteArray toInternal(QByteArray fileBytes) const;
    // Internal form to file bytes (byte-order mark added when the input had one).
    QByteArray fromInternal(QByteArray internal) const;

    // Internal bytes to characters, appended to out.
    void decodeAppend(QByteArrayView internal, Chars &out) const;
    QString decodeToString(QByteArrayView internal) const;
    // Characters to internal bytes, appended to out. Characters the encoding
    // lacks cannot occur here: every character came from the file or from
    // upperCase(), which keeps them encodable.
    void encodeAppend(CharsView chars, QByteArray &out) const;
    // A text to internal bytes; nullopt when the encoding cannot hold all of it.
    std::optional<QByteArray> encodeText(QStringView text) const;

    // Simple Unicode upper-case mapping, kept only where this encoding has the
    // upper-case character.
    char32_t upperCase(char32_t c) const;
    // The same on a byte of a single-byte encoding.
    unsigned char upperCaseByte(unsigned char b) const;

    // The sort key of one character, written at out (room for MaxSortKeyLength
    // bytes); returns the new end. The key is the character's Windows-1251 code
    // when that code page has it, else something after all of those, by code
    // point; keys compare as bytes ('я', 0xFF, is written 0xFF 0x00 so that the
    // others can follow it as 0xFF 0x01 and three bytes of code point).
    static char *writeSortKey(char32_t c, char *out);
    static constexpr int MaxSortKeyLength = 5;
    // The same for the character behind a byte of a single-byte encoding.
    char *writeSortKeyOfByte(unsigned char b, char *out) const;

    // Per-byte tables of a single-byte encoding.
    struct Tables;

private:
    TextEncoding() = default;
    static TextEncoding singleByteFrom(const QString &name, std::shared_ptr<const Tables> tables,
                                       bool is1251);
    bool encodable(char32_t c) const;

    Kind m_kind = Kind::Utf8;
    QString m_name;
    bool m_bom = false;
    bool m_is1251 = false;
    std::shared_ptr<const Tables> m_tables; // single-byte encodings only
};

} // namespace brevaro

#pragma once

#include "text/Utf8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace brevaro {

struct CodePage;

// A text as code points, and back. Unlike QString::fromUcs4, fromChars keeps
// a leading U+FEFF: inside a file it is a character like any other.
Chars toChars(QStringView text);
QString fromChars(CharsView chars);

// A test file's encoding. The engine works on an "internal" form of the text:
// the file's own bytes for single-byte encodings (one byte is one character)
// and for UTF-8, UTF-8 for everything else (UTF-16, UTF-32 and other named
// encodings are transcoded on load and back on output). Line ends, spaces and
// code 26 are single bytes in both forms, so lines and tests can be split
// without decoding. A byte of UTF-8 that starts no valid sequence decodes to
// U+FFFD.
class TextEncoding
{
public:
    enum class Kind
    {
        SingleByte,
        Utf8,
        Utf16LE,
        Utf16BE,
        Utf32LE,
        Utf32BE,
        Other
    };

    // Any name QStringDecoder accepts; nullopt for an unknown name. "UTF-16"
    // and "UTF-32" without a byte order take it from the file (fitTo).
    static std::optional<TextEncoding> fromName(const QString &name);
    static TextEncoding utf8();
    static TextEncoding windows1251();
    // Names to suggest when a name is unknown.
    static QStringList commonNames();

    Kind kind() const { return m_kind; }
    QString name() const;
    bool singleByte() const { return m_kind == Kind::SingleByte; }
    bool isWindows1251() const { return m_is1251; }
    // Whether the internal form is the file's own bytes (less a byte-order mark).
    bool internalIsFile() const { return m_kind == Kind::SingleByte || m_kind == Kind::Utf8; }
    // Whether the file began with a byte-order mark; output repeats it.
    bool hasBom() const { return m_bom; }
    void setBom(bool bom) { m_bom = bom; }
    // The mark this encoding's files may begin with; empty when it has none.
    QByteArrayView byteOrderMark() const;
    // Takes the byte order of a "UTF-16" or "UTF-32" named without one from
    // the file's mark or its zero bytes, and notes whether the file has the mark.
    void fitTo(QByteArrayView fileBytes);

    struct Internal
    {
        QByteArray bytes;
        qint64 replaced = 0;          // characters that could not be read, now U+FFFD
        qsizetype firstReplaced = -1; // offset of the first of them in bytes
    };
    // File bytes (byte-order mark removed) to the internal form, for encodings
    // whose internal form is not the file itself.
    Internal transcode(QByteArrayView body) const;
    // Internal form to file bytes, without the byte-order mark (the output writes it first).
    QByteArray fileBytesOf(QByteArrayView internal) const;

    // Internal bytes to characters, appended to out.
    void decodeAppend(QByteArrayView internal, Chars &out) const;
    QString decodeToString(QByteArrayView internal) const;
    // Characters to internal bytes, appended to out. A character the encoding
    // lacks becomes "?".
    void encodeAppend(CharsView chars, QByteArray &out) const;
    // A text to internal bytes; nullopt when the encoding cannot hold all of it.
    std::optional<QByteArray> encodeText(QStringView text) const;
    bool encodable(char32_t c) const;

    // Simple Unicode upper-case mapping, kept only where this encoding has the
    // upper-case character.
    char32_t upperCase(char32_t c) const;
    // The same on n bytes of a single-byte encoding, in place.
    void upperCaseBytes(unsigned char *bytes, std::size_t n) const;
    // The character behind a byte of a single-byte encoding.
    char32_t charOfByte(unsigned char b) const;

private:
    TextEncoding() = default;
    static TextEncoding singleByteFrom(const QString &name, std::shared_ptr<const CodePage> page,
                                       bool is1251);

    Kind m_kind = Kind::Utf8;
    QString m_name;
    bool m_bom = false;
    bool m_is1251 = false;
    bool m_orderFromFile = false;
    std::shared_ptr<const CodePage> m_page; // single-byte encodings only
};

} // namespace brevaro

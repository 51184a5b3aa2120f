// The fast paths against their plain twins, on the same input.
//
// The input is a Word body: the first byte picks the marking and sign, the rest is split at byte 1
// into the content of w:body, of w:numbering and of w:styles, each wrapped in its root (a fixed
// list is added to the numbering, so that numbers are made).
// - The document read plainly (one reader, no pieces, no skipping) gives what it gives read fast
//   (pieces split off from the first byte on, read 64 bytes at a time, two bytes the smallest,
//   skipping on): the same lines, or the same error.
// - XmlScanner's tokens equal QXmlStreamReader's on each part QXmlStreamReader finds
//   well-formed, text pieces joined.

#include "documents/DocxReader.h"
#include "documents/XmlScanner.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "FuzzDocuments.h"

using namespace brevaro;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "fuzz_differential: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

const QByteArray Namespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

const QByteArray Lists =
    "<w:abstractNum w:abstractNumId=\"90\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"russianLower\"/>"
    "<w:lvlText w:val=\"%2)\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"90\"/></w:num>";

// Tokens as text, one a line: start tags with their attributes, end tags, text joined.
class Tokens
{
public:
    void start(const QString &name, const QStringList &attributes)
    {
        flush();
        m_out << QStringLiteral("<") + name + u' ' + attributes.join(u' ');
        ++m_depth;
    }
    void end(const QString &name)
    {
        flush();
        m_out << QStringLiteral("/") + name;
        --m_depth;
    }
    // Text outside the root is not content.
    void text(const QString &t)
    {
        if (m_depth > 0)
            m_text += t;
    }
    QStringList take()
    {
        flush();
        return m_out;
    }

private:
    void flush()
    {
        if (!m_text.isEmpty())
            m_out << QStringLiteral("\"") + m_text;
        m_text.clear();
    }
    QStringList m_out;
    QString m_text;
    int m_depth = 0;
};

// Whether name is an XML name, which QXmlStreamReader does not check.
bool isName(QStringView name)
{
    const auto start = [](char32_t c) {
        return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
               (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
               (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
               (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
               (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0xEFFFF);
    };
    const auto inside = [&](char32_t c) {
        return start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
               (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    };
    const QList<uint> chars = name.toUcs4();
    if (chars.isEmpty() || !start(chars.front()))
        return false;
    return std::all_of(chars.begin(), chars.end(), inside);
}

// QXmlStreamReader's tokens; nothing when it finds the part not well-formed, or beyond the
// scanner's bounds, or in another encoding than UTF-8.
std::optional<QStringList> referenceTokens(const QByteArray &xml)
{
    if (QString::fromUtf8(xml).toUtf8() != xml)
        return std::nullopt;
    // QXmlStreamReader passes over control characters, which no XML may hold, even in names.
    if (std::any_of(xml.begin(), xml.end(),
                    [](char c) { return uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }))
        return std::nullopt;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    Tokens tokens;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!reader.documentEncoding().isEmpty() &&
                reader.documentEncoding().compare(u"UTF-8", Qt::CaseInsensitive) != 0)
                return std::nullopt;
            break;
        case QXmlStreamReader::StartElement: {
            QStringList attributes;
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                if (!isName(a.qualifiedName()))
                    return std::nullopt;
                attributes << a.qualifiedName().toString() + u'=' + a.value().toString();
            }
            if (!isName(reader.qualifiedName()))
                return std::nullopt;
            if (++depth > XmlScanner::MaxDepth || attributes.size() > XmlScanner::MaxAttributes)
                return std::nullopt;
            tokens.start(reader.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            tokens.end(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            tokens.text(reader.text().toString());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return tokens.take();
}

// UTF-8 as it is: QString::fromUtf8() would drop a byte order mark at the start of a piece.
QString text(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(utf8);
}

QStringList scannerTokens(const QByteArray &xml, QString &error)
{
    XmlScanner scanner;
    scanner.addData(xml);
    scanner.finish();
    Tokens tokens;
    for (;;) {
        switch (scanner.next()) {
        case XmlScanner::Token::StartElement: {
            QStringList attributes;
            for (const XmlScanner::Attribute &a : scanner.attributes())
                attributes << text(a.qualifiedName) + u'=' + text(a.value);
            tokens.start(text(scanner.qualifiedName()), attributes);
            break;
        }
        case XmlScanner::Token::EndElement:
            tokens.end(text(scanner.qualifiedName()));
            break;
        case XmlScanner::Token::Characters:
            tokens.text(text(scanner.text()));
            break;
        case XmlScanner::Token::Invalid:
            error = scanner.errorString();
            return tokens.take();
        default:
            return tokens.take();
        }
    }
}

void compareTokens(const QByteArray &xml)
{
    const std::optional<QStringList> expected = referenceTokens(xml);
    if (!expected)
        return;
    QString error;
    const QStringList actual = scannerTokens(xml, error);
    if (!error.isEmpty())
        fail("the scanner refused what QXmlStreamReader reads", error);
    if (actual != *expected) {
        qsizetype i = 0;
        while (i < actual.size() && i < expected->size() && actual[i] == (*expected)[i])
            ++i;
        fail("the scanner's tokens differ from QXmlStreamReader's",
             QStringLiteral("token %1: %2 instead of %3")
                 .arg(i)
                 .arg(actual.value(i), expected->value(i)));
    }
}

Expected<QByteArray> read(const QByteArray &archive, const DocumentOptions &options,
                          const DocxReading &reading)
{
    const Expected<ZipArchive> zip = ZipArchive::fromBytes(archive);
    if (!zip)
        return Unexpected{zip.error()};
    return readDocx(*zip, options, reading);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const DocumentOptions options = documentOptions(data[0]);
    const QList<QByteArray> pieces =
        QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split('\x01');
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray document = declaration + "<w:document" + Namespaces + "><w:body>" +
                                pieces.value(0) + "</w:body></w:document>";
    const QByteArray numbering = declaration + "<w:numbering" + Namespaces + ">" + Lists +
                                 pieces.value(1) + "</w:numbering>";
    const QByteArray styles =
        declaration + "<w:styles" + Namespaces + ">" + pieces.value(2) + "</w:styles>";
    for (const QByteArray *part : {&document, &numbering, &styles})
        compareTokens(*part);

    const QByteArray archive = zipInMemory({{"word/document.xml", document},
                                            {"word/numbering.xml", numbering},
                                            {"word/styles.xml", styles}});
    if (archive.isEmpty())
        return 0;
    DocxReading fast;
    fast.splitFrom = 0;
    fast.smallestPiece = 2;
    fast.chunkSize = 64;
    const Expected<QByteArray> plain = read(archive, options, DocxReading::plain());
    const Expected<QByteArray> quick = read(archive, options, fast);
    if (plain.hasValue() != quick.hasValue())
        fail("read fast, the document is taken otherwise than read plainly",
             plain ? quick.error() : plain.error());
    if (!plain && plain.error() != quick.error())
        fail("read fast, the document fails otherwise", plain.error() + u'\n' + quick.error());
    if (plain && *plain != *quick)
        fail("read fast, the document gives other lines",
             QString::fromUtf8(*plain) + QStringLiteral("\n----\n") + QString::fromUtf8(*quick));
    return 0;
}

#pragma once

#include "conversion/XmlScanner.h"
#include "conversion/ZipArchive.h"

#include <QStringDecoder>
#include <optional>

namespace brevaro {

// A part of a zip archive read as XML while it is being unpacked: only one piece of the
// unpacked text is held at a time. A part in another encoding than UTF-8 is turned into
// UTF-8 piece by piece on the way.
class XmlPart
{
public:
    XmlPart(ZipArchive::Part part, QString name);

    // Reads the next token; false at the end of the document or on an error.
    bool next()
    {
        // Inline for the usual tokens: a document is millions of them.
        switch (m_xml.next()) {
        case XmlScanner::Token::StartElement:
            ++m_depth;
            return true;
        case XmlScanner::Token::EndElement:
            --m_depth;
            return true;
        case XmlScanner::Token::Characters:
            return true;
        default:
            return nextSlowly();
        }
    }
    const XmlScanner &xml() const { return m_xml; }
    // Empty while all is well; the reason once unpacking or parsing failed.
    const QString &error() const { return m_error; }
    // Skips the rest of the element whose start was just read.
    bool skipElement();

private:
    bool fail(QString reason);
    // next() for what needs more data, ends or fails.
    bool nextSlowly();
    // Gives the scanner the next piece of the part; false on an error.
    bool feed();
    bool transcode(QByteArrayView bytes);

    ZipArchive::Part m_part;
    QString m_name;
    XmlScanner m_xml;
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_encoding;
    QByteArray m_raw;
    QString m_error;
    int m_depth = 0;
    bool m_sniffed = false;
};

} // namespace brevaro

#pragma once

#include "conversion/ZipArchive.h"

#include <QXmlStreamReader>

namespace brevaro {

// A part of a zip archive read as XML while it is being unpacked: only one piece of the
// unpacked text is held at a time.
class XmlPart
{
public:
    XmlPart(ZipArchive::Part part, QString name);

    // Reads the next token; false at the end of the document or on an error.
    bool next();
    QXmlStreamReader &xml() { return m_xml; }
    // Empty while all is well; the reason once unpacking or parsing failed.
    const QString &error() const { return m_error; }
    // Skips the rest of the element whose start was just read.
    bool skipElement();

private:
    bool fail(QString reason);

    ZipArchive::Part m_part;
    QString m_name;
    QXmlStreamReader m_xml;
    QByteArray m_chunk;
    QString m_error;
    int m_depth = 0;
    bool m_sawRoot = false;
    bool m_unpacked = false;
};

} // namespace brevaro

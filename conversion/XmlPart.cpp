#include "conversion/XmlPart.h"

namespace brevaro {

namespace {
constexpr qint64 ChunkSize = 256 * 1024;
}

XmlPart::XmlPart(ZipArchive::Part part, QString name)
    : m_part(std::move(part)), m_name(std::move(name))
{
}

bool XmlPart::fail(QString reason)
{
    m_error = std::move(reason);
    return false;
}

bool XmlPart::next()
{
    if (!m_error.isEmpty())
        return false;
    for (;;) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (!m_xml.hasError()) {
            if (token == QXmlStreamReader::StartElement) {
                ++m_depth;
                m_sawRoot = true;
            } else if (token == QXmlStreamReader::EndElement) {
                --m_depth;
            }
            return token != QXmlStreamReader::EndDocument;
        }
        if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_unpacked)
            break;
        m_chunk.resize(ChunkSize);
        const qint64 n = m_part.read(m_chunk.data(), ChunkSize);
        if (n < 0)
            return fail(m_part.error());
        if (n == 0) {
            m_unpacked = true;
            // Only what may follow the root element (space, comments) was awaited.
            if (m_sawRoot && m_depth == 0)
                return false;
            continue;
        }
        m_chunk.truncate(n);
        m_xml.addData(m_chunk);
    }
    return fail(QStringLiteral("часть %1 повреждена: %2 (строка %3, позиция %4)")
                    .arg(m_name, m_xml.errorString())
                    .arg(m_xml.lineNumber())
                    .arg(m_xml.columnNumber()));
}

bool XmlPart::skipElement()
{
    const int depth = m_depth - 1;
    while (m_depth > depth) {
        if (!next())
            return false;
    }
    return true;
}

} // namespace brevaro

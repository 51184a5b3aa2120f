#pragma once

// Word and OpenDocument files written by the suites themselves: XML parts zipped with libzip,
// no office suite needed.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zip.h>

using DocumentParts = QList<QPair<QByteArray, QByteArray>>; // name in the archive, content

// Zips the parts into path; password set: every part encrypted with it.
inline bool zipParts(const QString &path, const DocumentParts &parts,
                     const char *password = nullptr)
{
    int error = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &[name, content] : parts) {
        // libzip reads the buffers when the archive is closed: copies live until then.
        void *copy = malloc(size_t(std::max<qsizetype>(content.size(), 1)));
        memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (password &&
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, password) != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline const QByteArray WordNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A .docx of the given body (the content of w:body), styles (of w:styles) and numbering
// (of w:numbering); empty ones are left out of the archive.
inline DocumentParts wordParts(const QByteArray &body, const QByteArray &styles = {},
                               const QByteArray &numbering = {})
{
    DocumentParts parts;
    parts.emplaceBack("[Content_Types].xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://"
                      "schemas.openxmlformats.org/package/2006/content-types\"/>");
    parts.emplaceBack("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document" +
                                               WordNamespaces + "><w:body>" + body +
                                               "</w:body></w:document>");
    if (!styles.isEmpty())
        parts.emplaceBack("word/styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles" +
                                                 WordNamespaces + ">" + styles + "</w:styles>");
    if (!numbering.isEmpty())
        parts.emplaceBack("word/numbering.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                "<w:numbering" +
                                                    WordNamespaces + ">" + numbering +
                                                    "</w:numbering>");
    return parts;
}

// One Word paragraph of plain runs.
inline QByteArray wordParagraph(const QByteArray &text, const QByteArray &properties = {})
{
    return "<w:p>" + (properties.isEmpty() ? QByteArray() : "<w:pPr>" + properties + "</w:pPr>") +
           "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline const QByteArray OdfNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// An .odt of the given text (the content of office:text), automatic styles of content.xml and
// common styles of styles.xml.
inline DocumentParts odfParts(const QByteArray &text, const QByteArray &automaticStyles = {},
                              const QByteArray &styles = {})
{
    DocumentParts parts;
    parts.emplaceBack("mimetype", "application/vnd.oasis.opendocument.text");
    parts.emplaceBack("content.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<office:document-content" +
                          OdfNamespaces + "><office:automatic-styles>" + automaticStyles +
                          "</office:automatic-styles><office:body><office:text>" + text +
                          "</office:text></office:body></office:document-content>");
    if (!styles.isEmpty())
        parts.emplaceBack("styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                        "<office:document-styles" +
                                            OdfNamespaces + "><office:styles>" + styles +
                                            "</office:styles></office:document-styles>");
    parts.emplaceBack("META-INF/manifest.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>");
    return parts;
}

#pragma once

#include "common/Expected.h"
#include "documents/DocumentKind.h"
#include "documents/DocumentOptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace brevaro {

// The kind of document at path: by its name (.docx, .odt, .doc, .rtf, .pdf, images), else by its
// content (a zip archive holding word/document.xml or content.xml, a PDF, a PNG, JPEG or TIFF
// picture). None for anything else, text files included.
DocumentKind documentKind(const QString &path);
// "документ Word (.docx)" and so on, for the status bar.
QString documentKindName(DocumentKind kind);

// The document's lines as the document shows them (numbering included), UTF-8, joined by LF.
// The error is a Russian message naming the file. Old .doc and .rtf files are read by catdoc as
// plain text: their numbering and formatting are not known.
Expected<QByteArray> readDocument(const QString &path, const DocumentOptions &options);
// The same on a document held in memory; shownName names it in messages.
Expected<QByteArray> readDocumentData(QByteArrayView bytes, const QString &shownName,
                                      const DocumentOptions &options);

} // namespace brevaro

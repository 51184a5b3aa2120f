/*
 * Gives the text lines of a Word archive, or a reason why there are none. The definitions are read
 * before the body, because both ways of reading it take them. A large body goes to the piece
 * driver and any other to one BodyReader, and an error from an earlier step ends the reading.
 */
#include "documents/DocxReader.h"

#include "documents/DocxBody.h"
#include "documents/DocxPieces.h"
#include "documents/XmlPart.h"

namespace brevaro {

Expected<QByteArray> readDocx(const ZipArchive &zip, const DocumentOptions &options,
                              const DocxReading &reading)
{
    const char *const mainPart = "word/document.xml";
    if (!zip.contains(mainPart))
        return Unexpected{QStringLiteral("в нём нет основной части %1 — это не документ Word")
                              .arg(QString::fromLatin1(mainPart))};
    docx::Definitions defs;
    if (Expected<void> read = docx::readDefinitions(zip, defs); !read)
        return Unexpected{read.error()};
    Expected<ZipArchive::Part> opened = zip.openPart(mainPart);
    if (!opened)
        return Unexpected{opened.error()};
    if (opened->declaredSize() >= reading.splitFrom) {
        // The part is moved only after the names are known to be there, so that when bodyStart
        // gives none it is still whole for the single reader below.
        if (std::vector<QByteArray> inside = docx::bodyStart(zip); !inside.empty())
            return docx::readBodyInPieces(zip, std::move(*opened), std::move(inside), defs, options,
                                          reading);
    }
    return readPart(std::move(*opened), QString::fromLatin1(mainPart), [&](XmlPart &part) {
        docx::LabelsNow labels(defs);
        return docx::BodyReader(part, defs, options, labels, reading.skipRepeated).read();
    });
}

} // namespace brevaro

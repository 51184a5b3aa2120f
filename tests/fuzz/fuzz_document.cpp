// Reads a document from the input. With the first byte's high bit clear the rest is taken as a
// zip archive; with it set the rest is XML parts (split at byte 1: the main part, the
// styles, the numbering) zipped here, so the XML readers are reached whatever the archive.
// Checks that a document read gives lines the loader takes, and that a failure names it.

#include "documents/DocumentText.h"
#include "engine/TestReader.h"
#include "engine/TestText.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzDocuments.h"

using namespace brevaro;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_document: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const DocumentOptions options = documentOptions(data[0]);
    const bool odt = data[0] & 0x40;
    const QString name = odt ? QStringLiteral("fuzz.odt") : QStringLiteral("fuzz.docx");
    QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray archive;
    if (data[0] & 0x80) {
        const QList<QByteArray> pieces = input.split('\x01');
        QList<QPair<const char *, QByteArray>> parts;
        const char *const names[] = {odt ? "content.xml" : "word/document.xml",
                                     odt ? "styles.xml" : "word/styles.xml", "word/numbering.xml"};
        for (qsizetype i = 0; i < pieces.size() && i < 3; ++i)
            parts.append({names[i], pieces[i]});
        archive = zipInMemory(parts);
        if (archive.isEmpty())
            return 0;
    } else {
        archive = input;
    }

    const Expected<QByteArray> text = readDocumentData(archive, name, options);
    if (!text) {
        if (!text.error().contains(name))
            fail("a failure does not name the document");
        return 0;
    }
    if (text->contains('\0') || text->contains('\x1a'))
        fail("control characters reached the lines");
    if (QString::fromUtf8(*text).toUtf8() != *text)
        fail("the lines are not valid UTF-8");
    const TestText::LoadResult loaded = TestText::fromBytes(*text, QStringLiteral("UTF-8"), name);
    if (!loaded)
        fail("the loader refused a document's lines");
    (void)CountTests(*loaded);
    return 0;
}

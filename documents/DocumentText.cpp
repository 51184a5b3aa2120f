#include "documents/DocumentText.h"

#include "documents/DocxReader.h"
#include "documents/ExternalDocument.h"
#include "documents/OdtReader.h"
#include "documents/PagedDocument.h"
#include "documents/XmlPart.h"
#include "documents/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace brevaro {

namespace {

const char *const WordMain = "word/document.xml";
const char *const OdfMain = "content.xml";
const char *const OdfManifest = "META-INF/manifest.xml";
// A manifest names each part of the document in a line or two: a real one takes a few kilobytes.
constexpr qint64 MaxManifestSize = 16 * 1024 * 1024;

// Word keeps a document with a password in a compound file, the same container as its old
// .doc format.
bool isCompoundFile(QByteArrayView head)
{
    return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

DocumentKind kindByName(const QString &path)
{
    if (path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
        return DocumentKind::Word;
    if (path.endsWith(QLatin1String(".odt"), Qt::CaseInsensitive))
        return DocumentKind::OpenDocument;
    if (path.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive))
        return DocumentKind::OldWord;
    if (path.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        return DocumentKind::Rtf;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return DocumentKind::Pdf;
    for (const char *image : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp"}) {
        if (path.endsWith(QLatin1String(image), Qt::CaseInsensitive))
            return DocumentKind::Image;
    }
    return DocumentKind::None;
}

// A PDF or a picture told by its first bytes (a BMP's two letters could start a text).
DocumentKind kindByContent(QByteArrayView head)
{
    if (head.startsWith("%PDF-"))
        return DocumentKind::Pdf;
    if (head.startsWith("\x89PNG") || head.startsWith("\xFF\xD8\xFF") ||
        head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return DocumentKind::Image;
    return DocumentKind::None;
}

QByteArray head(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(8) : QByteArray();
}

QString failed(const QString &shownName, const QString &reason)
{
    return QStringLiteral("Документ «%1» не прочитан: %2.").arg(shownName, reason);
}

// Whether the manifest of an OpenDocument marks a part as encrypted. It is scanned as it unpacks,
// and bounded on its own: however large the archive lets it be, it is never held whole.
Expected<bool> manifestSaysEncrypted(const ZipArchive &zip)
{
    Expected<ZipArchive::Part> opened = zip.openPart(OdfManifest);
    if (!opened)
        return Unexpected{opened.error()};
    opened->limitTo(MaxManifestSize);
    XmlPart manifest(std::move(*opened), QString::fromLatin1(OdfManifest));
    while (manifest.next()) {
        if (manifest.xml().isStartElement() && manifest.xml().name() == "encryption-data")
            return true;
    }
    if (!manifest.error().isEmpty())
        return Unexpected{manifest.error()};
    return false;
}

Expected<QByteArray> readArchive(const ZipArchive &zip, DocumentKind byName,
                                 const DocumentOptions &options)
{
    // The content decides; the name only says which part is missing when neither is there.
    if (zip.contains(WordMain))
        return readDocx(zip, options);
    if (zip.contains(OdfMain)) {
        // An encrypted OpenDocument keeps its parts scrambled and says so in its manifest.
        if (zip.contains(OdfManifest)) {
            const Expected<bool> encrypted = manifestSaysEncrypted(zip);
            if (!encrypted)
                return Unexpected{encrypted.error()};
            if (*encrypted)
                return Unexpected{QStringLiteral(
                    "документ зашифрован паролем; сохраните его без пароля и откройте снова")};
        }
        return readOdt(zip, options);
    }
    return Unexpected{
        byName == DocumentKind::OpenDocument
            ? QStringLiteral("в нём нет основной части content.xml — это не документ OpenDocument")
            : QStringLiteral("в нём нет основной части word/document.xml — это не документ Word")};
}

Expected<QByteArray> compoundFileError(DocumentKind byName)
{
    return Unexpected{byName == DocumentKind::Word
                          ? QStringLiteral("документ защищён паролем (зашифрован) или сохранён "
                                           "в старом формате Word 97–2003; снимите пароль или "
                                           "сохраните его как .docx")
                          : QStringLiteral("документ защищён паролем (зашифрован) или это не "
                                           "документ OpenDocument")};
}

} // namespace

DocumentKind documentKind(const QString &path)
{
    if (const DocumentKind byName = kindByName(path); byName != DocumentKind::None)
        return byName;
    // Only a regular file is looked into: a stream would lose what was read from it.
    if (!QFileInfo(path).isFile())
        return DocumentKind::None;
    const QByteArray start = head(path);
    if (const DocumentKind byContent = kindByContent(start); byContent != DocumentKind::None)
        return byContent;
    if (!ZipArchive::hasZipSignature(start))
        return DocumentKind::None;
    const Expected<ZipArchive> zip = ZipArchive::open(path);
    if (!zip)
        return DocumentKind::None;
    if (zip->contains(WordMain))
        return DocumentKind::Word;
    if (zip->contains(OdfMain))
        return DocumentKind::OpenDocument;
    return DocumentKind::None;
}

QString documentKindName(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::Word:
        return QStringLiteral("документ Word (.docx)");
    case DocumentKind::OpenDocument:
        return QStringLiteral("документ OpenDocument (.odt)");
    case DocumentKind::OldWord:
        return QStringLiteral("документ Word 97–2003 (.doc)");
    case DocumentKind::Rtf:
        return QStringLiteral("документ RTF (.rtf)");
    case DocumentKind::Pdf:
        return QStringLiteral("документ PDF");
    case DocumentKind::Image:
        return QStringLiteral("изображение");
    case DocumentKind::None:
        break;
    }
    return {};
}

Expected<QByteArray> readDocument(const QString &path, const DocumentOptions &options)
{
    const QString shown = QDir::toNativeSeparators(path);
    const DocumentKind byName = kindByName(path);
    const QFileInfo info(path);
    if (!info.exists())
        return Unexpected{QStringLiteral("Файл «%1» не найден.").arg(shown)};
    if (info.isDir())
        return Unexpected{QStringLiteral("«%1» — это папка, а не документ с тестами.").arg(shown)};
    // A document is read more than once and from several places: a channel or a device would
    // block or give its bytes only once.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return Unexpected{failed(shown, QStringLiteral("это не обычный файл (канал или "
                                                       "устройство), а документ читается "
                                                       "только из обычного файла"))};
    if (byName == DocumentKind::OldWord || byName == DocumentKind::Rtf)
        return readWithCatdoc(path, shown);
    if (const DocumentKind kind = documentKind(path);
        kind == DocumentKind::Pdf || kind == DocumentKind::Image) {
        Expected<PagedText> paged = readPagedDocument({path}, kind, options, {});
        if (!paged)
            return Unexpected{paged.error()};
        return std::move(paged->lines);
    }
    if (isCompoundFile(head(path)))
        return Unexpected{failed(shown, compoundFileError(byName).error())};
    const Expected<ZipArchive> zip = ZipArchive::open(path);
    if (!zip)
        return Unexpected{failed(shown, zip.error())};
    Expected<QByteArray> text = readArchive(*zip, byName, options);
    if (!text)
        return Unexpected{failed(shown, text.error())};
    return text;
}

Expected<QByteArray> readDocumentData(QByteArrayView bytes, const QString &shownName,
                                      const DocumentOptions &options)
{
    const DocumentKind byName = kindByName(shownName);
    if (isCompoundFile(bytes))
        return Unexpected{failed(shownName, compoundFileError(byName).error())};
    const Expected<ZipArchive> zip = ZipArchive::fromBytes(bytes);
    if (!zip)
        return Unexpected{failed(shownName, zip.error())};
    Expected<QByteArray> text = readArchive(*zip, byName, options);
    if (!text)
        return Unexpected{failed(shownName, text.error())};
    return text;
}

} // namespace brevaro

/*
 * Wraps one leptonica image as a page that is built from grey pixels or read from a file. A
 * PageImage owns its Pix: moves hand the pointer over and the destructor frees it. For files,
 * imagePageCount tells how many pages there are and readImagePage loads one by its index, from 0.
 * Both turn a leptonica failure into the same message.
 */
#include "recognition/PageImage.h"

#include <QDir>
#include <QFile>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace brevaro {

namespace {

// leptonica tells of every fault on standard error; the caller gets a message of its own.
void quiet()
{
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// A file that cannot be opened counts as no TIFF, so imagePageCount gives 1 for it and the failure
// shows only in readImagePage.
bool isTiff(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // The length is given because the signatures hold a zero byte, which would otherwise end the
    // string.
    return head == QByteArrayView("II*\0", 4) || head == QByteArrayView("MM\0*", 4);
}

QString unreadable(const QString &path)
{
    return QStringLiteral("Изображение «%1» не прочитано: файл повреждён или это не PNG, JPEG, "
                          "TIFF или BMP.")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

PageImage::PageImage(Pix *pix) : m_pix(pix) {}

PageImage::PageImage(PageImage &&other) noexcept : m_pix(std::exchange(other.m_pix, nullptr)) {}

PageImage &PageImage::operator=(PageImage &&other) noexcept
{
    // The old image goes to other and is freed when other is destroyed.
    std::swap(m_pix, other.m_pix);
    return *this;
}

PageImage::~PageImage()
{
    if (m_pix)
        pixDestroy(&m_pix);
}

int PageImage::dpi() const
{
    return m_pix ? pixGetXRes(m_pix) : 0;
}

PageImage PageImage::fromGrey(const GreyPage &page)
{
    Pix *pix = pixCreate(page.width, page.height, 8);
    if (!pix)
        return PageImage();
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    // Rows are copied one by one because their lengths differ: wpl counts 32-bit words, stride
    // counts bytes. A width of 10 takes 3 words, or 12 bytes, in the Pix.
    for (int y = 0; y < page.height; ++y)
        std::memcpy(data + qsizetype(y) * wpl, page.pixels.constData() + qsizetype(y) * page.stride,
                    size_t(page.width));
    // leptonica keeps the bytes of a row in 32-bit words, the first in the highest byte.
    pixEndianByteSwap(pix);
    pixSetResolution(pix, int(page.dpi), int(page.dpi));
    return PageImage(pix);
}

Expected<int> imagePageCount(const QString &path)
{
    quiet();
    if (!isTiff(path))
        return 1;
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return Unexpected{unreadable(path)};
    l_int32 count = 0;
    const bool counted = tiffGetCount(file, &count) == 0;
    // Closed before the result is looked at, so that the error path does not leak the file.
    std::fclose(file);
    if (!counted || count <= 0)
        return Unexpected{unreadable(path)};
    return int(count);
}

Expected<PageImage> readImagePage(const QString &path, int index)
{
    quiet();
    const QByteArray name = QFile::encodeName(path);
    // index matters for TIFF alone; other formats hold one page.
    Pix *pix = isTiff(path) ? pixReadTiff(name.constData(), index) : pixRead(name.constData());
    if (!pix)
        return Unexpected{unreadable(path)};
    return PageImage(pix);
}

} // namespace brevaro

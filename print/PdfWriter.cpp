#include "print/PdfWriter.h"

#include "print/PagePainter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace brevaro {

namespace {

// Stands between the PDF engine and the file: the engine does not look at what its writes
// return, so this one writes everything it is given, in blocks, and remembers the first
// failure, after which the file is not kept.
class CheckedFile : public QIODevice
{
public:
    explicit CheckedFile(QSaveFile &file) : m_file(file) { open(QIODevice::WriteOnly); }

    // Writes what is still held; false once any write has failed.
    bool finish()
    {
        writeBlock();
        return m_failure.isEmpty();
    }
    const QString &failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        m_block.append(data, length);
        if (m_block.size() >= BlockSize)
            writeBlock();
        return length;
    }

private:
    static constexpr qsizetype BlockSize = 256 * 1024;

    void writeBlock()
    {
        qsizetype written = 0;
        while (m_failure.isEmpty() && written < m_block.size()) {
            const qint64 n = m_file.write(m_block.constData() + written, m_block.size() - written);
            if (n <= 0)
                m_failure = m_file.errorString();
            else
                written += qsizetype(n);
        }
        m_block.clear();
    }

    QSaveFile &m_file;
    QByteArray m_block;
    QString m_failure;
};

} // namespace

SaveResult writePdf(const QString &path, const PageLayout &layout, const QString &title)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write shows in the count rather than in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Unexpected{file.errorString()};
    CheckedFile checked(file);
    {
        QPdfWriter pdf(&checked);
        pdf.setCreator(QStringLiteral("Brevaro"));
        pdf.setTitle(title);
        const PrintSettings &s = layout.settings();
        pdf.setPageLayout(QPageLayout(QPageSize(pageSizeId(s.paper)),
                                      s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf))
            return Unexpected{QStringLiteral("PDF не создан")};
        for (int page = 0; page < layout.pageCount(); ++page) {
            if (page > 0)
                pdf.newPage();
            painter.resetTransform();
            const qreal scale = pointScale(painter);
            painter.scale(scale, scale);
            paintPage(painter, layout, page, title);
        }
        painter.end();
    }
    if (!checked.finish()) {
        file.cancelWriting();
        return Unexpected{checked.failure()};
    }
    if (!file.commit())
        return Unexpected{file.errorString()};
    return SaveResult::success();
}

} // namespace brevaro

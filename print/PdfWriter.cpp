#include "print/PdfWriter.h"

#include "print/PagePainter.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace brevaro {

namespace {

// Stands between the PDF engine and the file: the engine does not look at what its writes
// return, so this one passes everything on in blocks and remembers when the file refused one.
class SinkDevice : public QIODevice
{
public:
    explicit SinkDevice(const ByteSink &sink) : m_sink(sink) { open(QIODevice::WriteOnly); }

    // Passes on what is still held; false once any write has failed.
    bool finish()
    {
        pass();
        return !m_failed;
    }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        m_block.append(data, length);
        if (m_block.size() >= BlockSize)
            pass();
        return length;
    }

private:
    static constexpr qsizetype BlockSize = 256 * 1024;

    void pass()
    {
        if (!m_failed && !m_block.isEmpty())
            m_failed = !m_sink(m_block);
        m_block.clear();
    }

    const ByteSink &m_sink;
    QByteArray m_block;
    bool m_failed = false;
};

// Thrown out of the writing when the PDF cannot even be started, or is given up: the file is
// then left alone.
struct NotStarted
{
};
struct GivenUp
{
};

} // namespace

QString pdfCancelledText()
{
    return QStringLiteral("сохранение PDF прервано");
}

SaveResult writePdf(const QString &path, const PageLayout &layout, const QString &title,
                    const PdfProgress &progress)
{
    try {
        return writeOutput(path, [&](const ByteSink &sink) {
            SinkDevice device(sink);
            {
                QPdfWriter pdf(&device);
                pdf.setCreator(QStringLiteral("Brevaro"));
                pdf.setTitle(title);
                const PrintSettings &s = layout.settings();
                pdf.setPageLayout(QPageLayout(
                    QPageSize(pageSizeId(s.paper)),
                    s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
                QPainter painter;
                if (!painter.begin(&pdf))
                    throw NotStarted();
                // Pages after a failed write would go nowhere.
                for (int page = 0; page < layout.pageCount() && !device.failed(); ++page) {
                    if (progress.cancel && progress.cancel->load(std::memory_order_relaxed))
                        throw GivenUp();
                    if (progress.onPage)
                        progress.onPage(page, layout.pageCount());
                    if (page > 0)
                        pdf.newPage();
                    painter.resetTransform();
                    const qreal scale = pointScale(painter);
                    painter.scale(scale, scale);
                    paintPage(painter, layout, page, title);
                }
                painter.end();
            }
            device.finish();
        });
    } catch (const NotStarted &) {
        return Unexpected{QStringLiteral("PDF не создан")};
    } catch (const GivenUp &) {
        return Unexpected{pdfCancelledText()};
    }
}

} // namespace brevaro

#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <memory>

namespace brevaro {

class PageLayout;

// The pages of a layout one below the other, drawn by the layout's own painter. Only the pages
// in view are painted, and the last few stay as pictures, so a layout of thousands of pages
// scrolls as quickly as one of a few.
class PagePreview : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class Zoom
    {
        WholePage,
        PageWidth,
        // The page's width times 1.5, 2 and 3, scrolled sideways.
        PageWidth150,
        PageWidth200,
        PageWidth300
    };

    explicit PagePreview(QWidget *parent = nullptr);

    // Nothing is shown while layout is null.
    void setPageLayout(std::shared_ptr<const PageLayout> layout, const QString &title);
    const PageLayout *pageLayout() const { return m_layout.get(); }
    int pageCount() const;
    void setZoom(Zoom zoom);
    Zoom zoom() const { return m_zoom; }
    // The page at the top of the view, from 0.
    int currentPage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize pageSize() const;
    void updateScrollBars();
    QImage pageImage(int page, QSize size);

    std::shared_ptr<const PageLayout> m_layout;
    QString m_title;
    Zoom m_zoom = Zoom::WholePage;
    QHash<int, QImage> m_images;
};

} // namespace brevaro

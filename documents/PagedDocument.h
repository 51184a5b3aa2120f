#pragma once

#include "common/Expected.h"
#include "documents/DocumentKind.h"
#include "documents/DocumentOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brevaro {

// Where the lines of a document read from pages (a PDF, scans, photos) came from.
struct PageNotes
{
    // A word recognition was unsure of, on line `line` (counted from 1) of the text.
    struct Unsure
    {
        qint64 line = 0;
        int page = 0;
        QString word;
        friend bool operator==(const Unsure &, const Unsure &) = default;
    };
    // The page (counted from 1) of each line of the text, index 0 for line 1.
    std::vector<int> linePages;
    std::vector<Unsure> unsure; // by line
    // Pages that were recognised rather than read from a text layer.
    int recognisedPages = 0;
    // The file of each page, index 0 for page 1, when the pages came from several pictures.
    QStringList pageFiles;
};

struct PagedText
{
    QByteArray lines; // UTF-8, joined by LF, as readDocument() gives
    std::shared_ptr<const PageNotes> notes;
};

// How a long read is watched and stopped.
struct ReadControl
{
    // Called from any thread with the pages done so far and the pages in all.
    std::function<void(int done, int pages)> progress = {};
    // Set from another thread to stop at the next page.
    const std::atomic<bool> *cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Reads a PDF (DocumentKind::Pdf, one path) or pictures (DocumentKind::Image: the pages of one
// document, in the order given, so that a test may go on from one photo to the next); the error
// is a Russian message naming the file.
using PageReader =
    std::function<Expected<PagedText>(const QStringList &paths, DocumentKind kind,
                                      const DocumentOptions &options, const ReadControl &control)>;

// The reader of pages sits above this floor (it needs poppler and Tesseract): a program that
// links it sets it once at start, before any document is loaded; otherwise it is loaded from
// its module when first needed.
void setPageReader(PageReader reader);
// Reads through the reader; without one, the message says the build cannot read the kind.
Expected<PagedText> readPagedDocument(const QStringList &paths, DocumentKind kind,
                                      const DocumentOptions &options, const ReadControl &control);

} // namespace brevaro

#pragma once

#include "common/Expected.h"
#include "documents/DocumentText.h"
#include "documents/PagedDocument.h"
#include "quizformats/QuizImport.h"
#include "text/EncodingDetection.h"
#include "text/LineOrigins.h"
#include "text/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace brevaro {

// A loaded test file: its encoding and its text in the internal form, cut at
// the first character of code 26.
class TestText
{
public:
    enum class LoadError
    {
        CannotOpen,
        IsDirectory,
        NotRegularFile,
        ReadFailed,
        NotText,
        UnknownEncoding,
        OutOfMemory,
        Cancelled,
        BadDocument
    };
    struct Failure
    {
        LoadError error;
        QString message; // Russian, names the file and, for a NUL, the line
    };
    using LoadResult = Expected<TestText, Failure>;

    struct LoadOptions
    {
        // Empty or "auto" to detect, else any QStringDecoder name.
        QString encoding;
        // Map a regular file instead of reading it into memory: the fastest
        // way for a single pass, but the file must stay as it is while the
        // text is in use, so only for short-lived texts.
        bool map = false;
        // Only regular files, which can be read again; streams (a FIFO, a
        // device, "-" for standard input) are refused.
        bool regularFilesOnly = false;
        // How a document (.docx, .odt) is read: it becomes its lines in UTF-8, whatever the
        // encoding asked.
        DocumentOptions document = {};
        // A bank in a learning system's format (GIFT, Aiken, Moodle XML) becomes tests laid out
        // as quiz says; Auto tells the format by the name and the content, Text reads any file
        // as a plain bank.
        QuizFormat inputFormat = QuizFormat::Auto;
        QuizLayout quiz = {};
        // Set from another thread to stop reading at the next block (or page).
        const std::atomic<bool> *cancel = nullptr;
        // Called, from any thread, as the pages of a PDF or of images are read.
        std::function<void(int done, int pages)> pageProgress = {};
    };

    TestText() : m_encoding(TextEncoding::utf8()) {}

    static LoadResult load(const QString &path, const LoadOptions &options);
    // Pictures read as the pages of one document, in the order given (photos of a bank taken
    // page by page): a test may go on from one to the next. Each line's origin names the picture
    // of its page.
    static LoadResult loadPictures(const QStringList &paths, const LoadOptions &options);
    static LoadResult load(const QString &path, const QString &encodingName = {});
    // displayName names the source in messages.
    static LoadResult fromBytes(QByteArray fileBytes, const QString &encodingName = {},
                                const QString &displayName = {});

    const TextEncoding &encoding() const { return m_encoding; }
    QByteArrayView internal() const { return m_internal; }
    // Characters that could not be read in the encoding and read as U+FFFD.
    qint64 replacedCount() const { return m_replaced; }
    qint64 firstReplacedLine() const { return m_firstReplacedLine; }
    // A Russian note on them, naming the first line; empty when there are none.
    QString replacementNote() const;
    // Read in a single-byte code page, the first stretch of lines that is valid UTF-8 all the
    // same (their letters are then garbled), and a Russian note on it; empty when none.
    const std::optional<Utf8Stretch> &utf8Stretch() const { return m_utf8Stretch; }
    QString mixedEncodingNote() const;
    // The line of a character of code 26 that a line not empty follows, which is not read; 0
    // when there is none.
    qint64 endMarkLine() const { return m_endMarkLine; }
    // A Russian note on it; empty when there is none.
    QString endMarkNote() const;
    // "документ Word (.docx)" and the like for a document, empty for a text file.
    const QString &documentKind() const { return m_documentKind; }
    // Where each line came from, for a text made from another format or from several files;
    // null when the lines are the file's own.
    const std::shared_ptr<const LineOrigins> &origins() const { return m_origins; }
    // Russian warnings on what reading left out, each naming its file and line.
    const QStringList &notes() const { return m_notes; }
    // Lines made by a reader or joined from several files, as UTF-8 text.
    static TestText fromLines(QByteArray lines, const QString &kind,
                              std::shared_ptr<const LineOrigins> origins = {},
                              QStringList notes = {});
    // For a text read from pages: each line's page and the words recognised unsurely; else null.
    const std::shared_ptr<const PageNotes> &pageNotes() const { return m_pageNotes; }
    // For lines joined from several files, some read from pages.
    void setPageNotes(std::shared_ptr<const PageNotes> notes) { m_pageNotes = std::move(notes); }

private:
    // The bank read from a learning system's format, when the bytes are in one.
    static std::optional<LoadResult> fromQuiz(const QString &path, QByteArrayView bytes,
                                              const LoadOptions &options);
    static LoadResult fromFileBytes(std::shared_ptr<const void> owner, QByteArrayView bytes,
                                    const QString &encodingName, const QString &shown);

    TextEncoding m_encoding;
    std::shared_ptr<const void> m_owner; // keeps the bytes behind m_internal
    QByteArrayView m_internal;
    qint64 m_replaced = 0;
    qint64 m_firstReplacedLine = 0;
    qint64 m_endMarkLine = 0;
    QString m_documentKind;
    std::optional<Utf8Stretch> m_utf8Stretch;
    std::shared_ptr<const LineOrigins> m_origins;
    QStringList m_notes;
    std::shared_ptr<const PageNotes> m_pageNotes;
};

// A Russian note on characters that could not be read in the encoding, naming the first line;
// empty when there are none.
QString replacementNote(const TextEncoding &encoding, qint64 replaced, qint64 firstLine);
// Whether bytes after an end-of-file mark hold a line that is not empty: anything but line ends
// and further marks.
bool holdsTextPastEndMark(QByteArrayView rest);
QString endMarkNote(qint64 line);

} // namespace brevaro

#pragma once

#include "conversion/DocumentText.h"
#include "conversion/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace brevaro {

// One test as its lines, numbered from 0.
using TestBlock = QStringList;

// A loaded test file: its encoding and its text in the internal form, cut at
// the first character of code 26.
class TestText
{
public:
    enum class LoadError
    {
        None,
        CannotOpen,
        IsDirectory,
        ReadFailed,
        NotText,
        UnknownEncoding,
        BadDocument
    };
    struct LoadResult;

    TestText() : m_encoding(TextEncoding::utf8()) {}

    // encodingName: empty or "auto" to detect, else any QStringDecoder name. A document
    // (.docx, .odt) is read as its lines in UTF-8, whatever the encoding asked.
    static LoadResult load(const QString &path, const QString &encodingName = {},
                           const DocumentOptions &document = {});
    // displayName names the source in messages.
    static LoadResult fromBytes(QByteArray fileBytes, const QString &encodingName = {},
                                const QString &displayName = {});

    const TextEncoding &encoding() const { return m_encoding; }
    const QByteArray &internal() const { return m_internal; }
    // "документ Word (.docx)" and the like for a document, empty for a text file.
    const QString &documentKind() const { return m_documentKind; }

private:
    TextEncoding m_encoding;
    QString m_documentKind;
    QByteArray m_internal;
};

struct TestText::LoadResult
{
    std::optional<TestText> text;
    LoadError error = LoadError::None;
    QString message; // Russian, names the file and, for a NUL, the line
};

// Walks the lines of an internal text. A line ends at LF or CR LF; a CR not
// followed by LF is dropped from the line and does not end it. A final LF
// does not start another line.
class LineCursor
{
public:
    explicit LineCursor(QByteArrayView text) : m_text(text) {}
    // The next line's raw extent (line end excluded); false at the end.
    // hasLoneCr tells that the line still holds CRs to be dropped.
    bool next(qsizetype &begin, qsizetype &end, bool &hasLoneCr);
    // Offset of the next unread line.
    qsizetype position() const { return m_pos; }
    // The line with its lone CRs dropped.
    static QByteArray cleaned(QByteArrayView raw);
    // The same into a buffer of raw.size() bytes; returns the end of what was written.
    static char *copyCleaned(QByteArrayView raw, char *out);

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

// Walks the tests of an internal text: maximal runs of non-empty lines.
class TestCursor
{
public:
    explicit TestCursor(QByteArrayView text) : m_text(text), m_lines(text) {}
    // The next test's lines; views stay valid until the next call.
    bool next(std::vector<QByteArrayView> &lines);

private:
    struct Extent
    {
        qsizetype begin, end;
        bool loneCr;
    };
    QByteArrayView m_text;
    LineCursor m_lines;
    std::vector<Extent> m_extents;
    QByteArray m_scratch;
};

qint64 CountTests(const TestText &text);
// Test n (from 1), lines joined by CR LF. A number past the last test gives the
// last test when no empty line follows it, else the empty text; so does a
// number of 0 or below.
QString ReadTestBlock(const TestText &text, qint64 n);
// The same on a file (detected encoding): 0 tests and the empty text when the
// file cannot be read.
qint64 CountTests(const QString &fileName);
QString ReadTestBlock(const QString &fileName, qint64 n);
// A block's text split at its CR LF pairs.
TestBlock splitTestBlock(const QString &blockText);

} // namespace brevaro

/*
 * Turns a file or a byte buffer into a text in internal form, walks it by lines, and groups runs
 * of non-empty lines into tests. Loading goes from path to raw bytes, settles the encoding,
 * converts, refuses a text with a NUL and cuts at code 26; a failure comes back as an error code
 * with a message. Counting and reading work on the converted bytes, where CR and LF keep their
 * ASCII values, and ReadTestBlock decodes just the test it returns. The cursors hold views, so the
 * loaded text must outlive them.
 */
#include "conversion/TestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace brevaro {

namespace {

constexpr char EndOfFile = 26;

TestText::LoadResult failure(TestText::LoadError error, QString message)
{
    TestText::LoadResult r;
    r.error = error;
    r.message = std::move(message);
    return r;
}

QString quoted(const QString &name)
{
    return QStringLiteral("«%1»").arg(name);
}

} // namespace

TestText::LoadResult TestText::load(const QString &path, const QString &encodingName,
                                    const DocumentOptions &document)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    // The qualified name is needed: inside the class, documentKind would find the member of that
    // name. Documents leave before the directory and existence checks, so an unreadable one is
    // reported through readDocument's error.
    if (const DocumentKind kind = brevaro::documentKind(path); kind != DocumentKind::None) {
        Expected<QByteArray> lines = readDocument(path, document);
        if (!lines)
            return failure(LoadError::BadDocument, lines.error());
        LoadResult r = fromBytes(std::move(*lines), QStringLiteral("UTF-8"), shown);
        // fromBytes can still refuse the text, for example for a NUL, and then there is no text to
        // hold the kind.
        if (r.text)
            r.text->m_documentKind = documentKindName(kind);
        return r;
    }
    if (info.isDir())
        return failure(LoadError::IsDirectory,
                       QStringLiteral("%1 — это папка, а не файл с тестами.").arg(quoted(shown)));
    if (!info.exists())
        return failure(LoadError::CannotOpen,
                       QStringLiteral("Файл %1 не найден.").arg(quoted(shown)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(info.exists() ? LoadError::ReadFailed : LoadError::CannotOpen,
                       QStringLiteral("Не удалось открыть файл %1: %2.")
                           .arg(quoted(shown), file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so a partial read shows only in the error
    // state; without this test a cut file would pass as complete.
    if (file.error() != QFileDevice::NoError)
        return failure(LoadError::ReadFailed, QStringLiteral("Не удалось прочитать файл %1: %2.")
                                                  .arg(quoted(shown), file.errorString()));
    return fromBytes(std::move(bytes), encodingName, shown);
}

TestText::LoadResult TestText::fromBytes(QByteArray fileBytes, const QString &encodingName,
                                         const QString &displayName)
{
    const QString shown = quoted(displayName.isEmpty() ? QStringLiteral("?") : displayName);
    std::optional<TextEncoding> encoding;
    if (encodingName.isEmpty() ||
        encodingName.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        encoding = TextEncoding::detect(fileBytes);
    } else {
        encoding = TextEncoding::fromName(encodingName);
        if (!encoding)
            return failure(LoadError::UnknownEncoding,
                           QStringLiteral("Неизвестная кодировка «%1» для файла %2.")
                               .arg(encodingName, shown));
        const QByteArrayView bom = encoding->byteOrderMark();
        // fromName has not seen the file, so whether a mark is there is found out here. The
        // isEmpty test matters: a kind without a mark gives an empty view, and startsWith is true
        // for that.
        encoding->setBom(!bom.isEmpty() && fileBytes.startsWith(bom));
    }

    TestText text;
    text.m_encoding = *encoding;
    text.m_internal = encoding->toInternal(std::move(fileBytes));
    fileBytes = QByteArray();
    // A NUL anywhere, even past the end-of-file mark, says the file is binary:
    // a mark inside binary data must not make it pass for text.
    const qsizetype nul = text.m_internal.indexOf('\0');
    // The search runs on the converted text, so the zero bytes that UTF-16 uses for ASCII
    // characters do not count.
    if (nul >= 0) {
        const qsizetype line =
            std::count(text.m_internal.cbegin(), text.m_internal.cbegin() + nul, '\n') + 1;
        return failure(LoadError::NotText,
                       QStringLiteral("Файл %1 не текстовый: в строке %2 есть нулевой символ.")
                           .arg(shown)
                           .arg(line));
    }
    // Nothing after a character of code 26 is read.
    const qsizetype eof = text.m_internal.indexOf(EndOfFile);
    if (eof >= 0)
        text.m_internal.truncate(eof);
    LoadResult r;
    r.text = std::move(text);
    return r;
}

// The three results are set only when it returns true, so callers may leave them uninitialised.
// For the bytes a CR CR LF, end goes from 3 back to 2, and the CR left at 1 sets hasLoneCr.
bool LineCursor::next(qsizetype &begin, qsizetype &end, bool &hasLoneCr)
{
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return false;
    const char *data = m_text.data();
    begin = m_pos;
    const void *lf = std::memchr(data + m_pos, '\n', size_t(size - m_pos));
    if (lf) {
        end = static_cast<const char *>(lf) - data;
        m_pos = end + 1;
    } else {
        end = size;
        m_pos = size;
    }
    // A CR right before the line end belongs to it (CR LF), and a CR at the
    // very end of the text is a lone CR that is dropped anyway.
    if (end > begin && data[end - 1] == '\r')
        --end;
    hasLoneCr = end > begin && std::memchr(data + begin, '\r', size_t(end - begin)) != nullptr;
    return true;
}

char *LineCursor::copyCleaned(QByteArrayView raw, char *out)
{
    for (char c : raw) {
        if (c != '\r')
            *out++ = c;
    }
    return out;
}

QByteArray LineCursor::cleaned(QByteArrayView raw)
{
    // Room for the worst case, a line without CRs; the truncate then cuts it to the length
    // written.
    QByteArray out(raw.size(), Qt::Uninitialized);
    out.truncate(copyCleaned(raw, out.data()) - out.constData());
    return out;
}

namespace {

// A line is empty when nothing is left of it once lone CRs are dropped.
bool isEmptyLine(const char *data, qsizetype begin, qsizetype end, bool loneCr)
{
    if (begin == end)
        return true;
    // A non-empty extent without a CR must hold some other character, so only flagged lines need
    // the scan.
    if (!loneCr)
        return false;
    for (qsizetype i = begin; i < end; ++i) {
        if (data[i] != '\r')
            return false;
    }
    return true;
}

} // namespace

// Leading empty lines are skipped, and the empty line that ends a run is consumed, so the next
// call starts past it. Plain lines are returned as views into the text, cleaned ones as views into
// m_scratch.
bool TestCursor::next(std::vector<QByteArrayView> &lines)
{
    lines.clear();
    m_extents.clear();
    const char *data = m_text.data();
    qsizetype begin, end;
    bool loneCr;
    while (m_lines.next(begin, end, loneCr)) {
        if (isEmptyLine(data, begin, end, loneCr)) {
            if (!m_extents.empty())
                break;
            continue;
        }
        m_extents.push_back({begin, end, loneCr});
    }
    if (m_extents.empty())
        return false;

    // Lines holding lone CRs get cleaned copies; size the scratch first so the
    // views into it stay valid.
    qsizetype scratch = 0;
    // Raw lengths still include the CRs to be dropped, so the sum can only be too large.
    for (const Extent &e : m_extents)
        scratch += e.loneCr ? e.end - e.begin : 0;
    m_scratch.resize(scratch);
    char *out = m_scratch.data();
    for (const Extent &e : m_extents) {
        if (!e.loneCr) {
            lines.emplace_back(data + e.begin, e.end - e.begin);
            continue;
        }
        char *start = out;
        out = LineCursor::copyCleaned(QByteArrayView(data + e.begin, e.end - e.begin), out);
        lines.emplace_back(start, out - start);
    }
    return true;
}

qint64 CountTests(const TestText &text)
{
    // Counts runs of non-empty lines without assembling them.
    LineCursor lines(text.internal());
    const char *data = text.internal().constData();
    qint64 count = 0;
    bool inTest = false;
    qsizetype begin, end;
    bool loneCr;
    // A test is counted at its first line, so one with no empty line after it counts too. The
    // lines a, b, empty, empty, c give 2, for a and c.
    while (lines.next(begin, end, loneCr)) {
        const bool empty = isEmptyLine(data, begin, end, loneCr);
        if (!empty && !inTest)
            ++count;
        inTest = !empty;
    }
    return count;
}

// With the lines a, empty, b and n = 2, the empty line takes n to 1 and drops a; b is still open
// at the end and is returned, and n = 5 gives b as well. With an empty line after b, n = 5 gives
// an empty string.
QString ReadTestBlock(const TestText &text, qint64 n)
{
    // Counts down on each empty line that closes a test. A number of 0 or below
    // is not counted (it could never reach 0, and the smallest would wrap), so
    // the test still open at the end is returned for it.
    LineCursor lines(text.internal());
    const char *data = text.internal().constData();
    QByteArray collected;
    bool open = false;
    qsizetype begin, end;
    bool loneCr;
    while (lines.next(begin, end, loneCr)) {
        if (isEmptyLine(data, begin, end, loneCr)) {
            if (!open)
                continue;
            // Leaving here keeps open true and collected whole, which is what the return relies
            // on.
            if (n > 0 && --n == 0)
                break;
            collected.clear();
            open = false;
            continue;
        }
        if (open)
            collected.append("\r\n");
        const QByteArrayView raw(data + begin, end - begin);
        collected.append(loneCr ? LineCursor::cleaned(raw) : raw.toByteArray());
        open = true;
    }
    return open ? text.encoding().decodeToString(collected) : QString();
}

qint64 CountTests(const QString &fileName)
{
    const auto loaded = TestText::load(fileName);
    return loaded.text ? CountTests(*loaded.text) : 0;
}

// Loads and converts the whole file on each call; to read many tests, load a TestText once and use
// the other overload.
QString ReadTestBlock(const QString &fileName, qint64 n)
{
    const auto loaded = TestText::load(fileName);
    return loaded.text ? ReadTestBlock(*loaded.text, n) : QString();
}

TestBlock splitTestBlock(const QString &blockText)
{
    // Splitting an empty string would give a list with one empty line, not a block without lines.
    if (blockText.isEmpty())
        return {};
    return blockText.split(QStringLiteral("\r\n"));
}

} // namespace brevaro

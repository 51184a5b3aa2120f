/*
 * Turns a path, standard input, a set of pictures or ready bytes into a TestText: a UTF-8 or
 * single-byte view of the lines together with an owner that keeps the viewed bytes alive.
 * Documents, pictures and learning-system banks come out of their readers as finished lines and
 * end in fromLines, while plain text ends in fromFileBytes, which settles the encoding, refuses
 * binary files and cuts the text at an end-of-file mark. Failures travel back as a LoadError with
 * a Russian message, and running out of memory is turned into one at the entry points. Damage that
 * does not stop the load is kept in the TestText as line numbers and counts, from which the note
 * methods make their sentences later.
 */
#include "engine/TestText.h"

#include "common/AvailableMemory.h"
#include "common/LargePages.h"
#include "common/MappingGuard.h"
#include "common/OutputWriter.h"
#include "common/Parallel.h"
#include "text/EncodingDetection.h"
#include "text/WideUnicode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace brevaro {

namespace {

// Streams and copied files are read in blocks of this size, each checked for NUL as it comes.
constexpr qint64 BlockSize = 1 << 20;

using Failure = TestText::Failure;
using LoadError = TestText::LoadError;

// The bare error half of a result, so that one helper serves functions whose success types differ:
// readBlocks, load and the optional of notAFile all take it.
Unexpected<Failure> failure(LoadError error, QString message)
{
    return Unexpected<Failure>{Failure{error, std::move(message)}};
}

QString quoted(const QString &name)
{
    return QStringLiteral("«%1»").arg(name);
}

qint64 lineOfOffset(QByteArrayView text, qsizetype offset)
{
    // Counts the line feeds before the offset, from the start of the text: in "a\nb\0" the NUL is
    // at offset 3, one line feed comes before it, so the line is 2. The offset must lie within the
    // text, and the cost grows with it, so this is called once a fault has been found.
    return std::count(text.begin(), text.begin() + offset, '\n') + 1;
}

Unexpected<Failure> notText(const QString &shown, qint64 line)
{
    return failure(LoadError::NotText,
                   QStringLiteral("Файл %1 не текстовый: в строке %2 есть нулевой символ.")
                       .arg(shown)
                       .arg(line));
}

// A path that names a folder or nothing, refused before it is read.
std::optional<Unexpected<Failure>> notAFile(const QFileInfo &info, const QString &shown)
{
    // An empty optional lets the caller go on; a filled one is returned by the caller as its own
    // result. Other things that exist, such as a FIFO, pass here and are judged in load.
    if (info.isDir())
        return failure(LoadError::IsDirectory,
                       QStringLiteral("%1 — это папка, а не файл с тестами.").arg(shown));
    if (!info.exists())
        return failure(LoadError::CannotOpen, QStringLiteral("Файл %1 не найден.").arg(shown));
    return std::nullopt;
}

Unexpected<Failure> outOfMemory(const QString &shown)
{
    return failure(LoadError::OutOfMemory,
                   QStringLiteral("Недостаточно памяти, чтобы прочитать файл %1.").arg(shown));
}

bool isAuto(const QString &encodingName)
{
    return encodingName.isEmpty() ||
           encodingName.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
}

// Whether NUL bytes may belong to the text: UTF-16 and UTF-32, named or told
// by their start, hold them for every ASCII character.
bool mayHoldZeroBytes(QByteArrayView start, const QString &encodingName)
{
    // A name that fromName does not know gives false, so the NUL check stays on; if no NUL turns
    // up, fromFileBytes then refuses the name itself.
    if (!isAuto(encodingName)) {
        const auto e = TextEncoding::fromName(encodingName);
        return e && e->kind() != TextEncoding::Kind::SingleByte &&
               e->kind() != TextEncoding::Kind::Utf8 && e->kind() != TextEncoding::Kind::Other;
    }
    // The two-byte mark FF FE also begins the UTF-32 little-endian mark, so it covers both. The
    // last mark needs its length given: a view made from the literal alone would end at its first
    // NUL and be empty, and every text starts with an empty view.
    return start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF") ||
           start.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)) || unmarkedUtf16(start).has_value();
}

// Reads a file or a stream to its end in blocks. A NUL refuses it at once,
// with the line it is on, unless the start shows a text that holds zero bytes.
Expected<QByteArray, Failure> readBlocks(QIODevice &device, const QString &shown,
                                         const QString &encodingName,
                                         const std::atomic<bool> *cancel)
{
    QByteArray bytes;
    // A file says how large it is: one allocation, and no copy when it is done.
    if (!device.isSequential() && device.size() > 0) {
        // The extra byte is for the read that finds the end: once the whole file is in, there is
        // still room for a block of at least one byte, that read returns 0, and the buffer has not
        // had to grow.
        bytes.reserve(device.size() + 1);
        preferLargePages(bytes);
    }
    bool checkNul = true;
    for (;;) {
        // Looked at before each block, so a cancelled load stops after the read in progress. The
        // message is left empty.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return failure(LoadError::Cancelled, {});
        const qsizetype before = bytes.size();
        // Within what was reserved while there is room, so the buffer never moves.
        const qsizetype room = bytes.capacity() - before;
        // A stream may never end: before the buffer grows (to about twice its size), it must
        // fit in what the machine still has.
        if (room <= 0 && before > 0 && 2 * before > availableMemory())
            return failure(LoadError::OutOfMemory,
                           QStringLiteral("Недостаточно памяти, чтобы прочитать %1: прочитано "
                                          "%2 МБ, а на продолжение свободной памяти не хватит.")
                               .arg(shown)
                               .arg(before >> 20));
        const qsizetype block = room > 0 ? std::min<qsizetype>(room, BlockSize) : BlockSize;
        // The buffer is stretched first so that the device writes straight into it, and cut back
        // to the n bytes received below. Without the cut a short read, common on a pipe, would
        // leave unwritten bytes in the middle of the text.
        bytes.resize(before + block);
        const qint64 n = device.read(bytes.data() + before, block);
        if (n < 0)
            return failure(LoadError::ReadFailed,
                           QStringLiteral("Не удалось прочитать файл %1: %2.")
                               .arg(shown, device.errorString()));
        bytes.resize(before + n);
        if (n == 0)
            break;
        // Decided once, on the first block, and kept for the rest: a mark can stand at the start
        // alone, and later blocks of a UTF-16 text must not be refused for their zero bytes.
        if (before == 0)
            checkNul = !mayHoldZeroBytes(bytes, encodingName);
        if (checkNul) {
            // Just the new bytes are searched, so the position found is relative to the block and
            // before is added back: a NUL at 10 in a second block after a full first one is at
            // 1048586 in the text.
            const qsizetype nul = QByteArrayView(bytes.constData() + before, n).indexOf('\0');
            if (nul >= 0)
                return notText(shown, lineOfOffset(bytes, before + nul));
        }
    }
    return bytes;
}

// A mapped file and the guard of its pages, dropped before the mapping.
struct MappedFile
{
    MappedFile(std::shared_ptr<QFile> f, const uchar *mapped, qint64 size)
        : file(std::move(f)), guard(mapped, size)
    {
    }
    // Must stay declared above guard: members are destroyed in reverse order, so the guard goes
    // while the QFile, whose closing ends the mapping, is still there.
    std::shared_ptr<QFile> file;
    MappingGuard guard;
};

// A document's lines: pages go to the reader of pages, the rest to the document readers.
Expected<PagedText> readLines(const QString &path, DocumentKind kind,
                              const TestText::LoadOptions &options)
{
    if (kind == DocumentKind::Pdf || kind == DocumentKind::Image)
        return readPagedDocument({path}, kind, options.document,
                                 ReadControl{options.pageProgress, options.cancel});
    Expected<QByteArray> lines = readDocument(path, options.document);
    if (!lines)
        return Unexpected{lines.error()};
    // These documents have no pages to tell of, so the notes are null; whoever uses them has to
    // test for that.
    return PagedText{std::move(*lines), nullptr};
}

} // namespace

TestText::LoadResult TestText::load(const QString &path, const QString &encodingName)
{
    return load(path, LoadOptions{encodingName});
}

TestText::LoadResult TestText::load(const QString &path, const LoadOptions &options)
{
    try {
        // When regular files alone are accepted, "-" is not special and goes on below as an
        // ordinary file name.
        if (path == QLatin1String("-") && !options.regularFilesOnly) {
            QFile in;
            const QString shown = QStringLiteral("стандартный ввод");
            if (!in.open(stdin, QIODevice::ReadOnly))
                return failure(LoadError::CannotOpen,
                               QStringLiteral("Не удалось открыть стандартный ввод: %1.")
                                   .arg(in.errorString()));
            Expected<QByteArray, Failure> bytes =
                readBlocks(in, quoted(shown), options.encoding, options.cancel);
            if (!bytes)
                return Unexpected{bytes.error()};
            // The importer gets a view, so when it answers that this is no bank, the bytes are
            // still whole and can be moved into fromBytes.
            if (std::optional<LoadResult> quiz = fromQuiz(shown, *bytes, options))
                return std::move(*quiz);
            // The name goes in without quotation marks because fromBytes adds them; readBlocks
            // above expects them already there.
            return fromBytes(std::move(*bytes), options.encoding, shown);
        }

        const QFileInfo info(path);
        const QString shown = QDir::toNativeSeparators(path);
        if (auto refused = notAFile(info, quoted(shown)))
            return std::move(*refused);
        if (const DocumentKind kind = brevaro::documentKind(path); kind != DocumentKind::None) {
            Expected<PagedText> lines = readLines(path, kind, options);
            if (!lines) {
                // A stopped read comes back as an error like any other. The flag tells the two
                // apart, so that a cancelled load is not reported as a bad document.
                if (options.cancel && options.cancel->load())
                    return failure(LoadError::Cancelled, {});
                return failure(LoadError::BadDocument, lines.error());
            }
            TestText text = fromLines(std::move(lines->lines), documentKindName(kind));
            text.m_pageNotes = std::move(lines->notes);
            return text;
        }
        // A FIFO or a device cannot be read a second time, as converting does.
        if (!info.isFile() && options.regularFilesOnly)
            return failure(LoadError::NotRegularFile,
                           QStringLiteral("%1 — не обычный файл (канал или устройство); "
                                          "откройте файл с тестами на диске.")
                               .arg(quoted(shown)));
        // Shared, because on the mapped path the open file has to outlive this call: it becomes
        // part of the owner that the TestText holds.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            return failure(LoadError::ReadFailed, QStringLiteral("Не удалось открыть файл %1: %2.")
                                                      .arg(quoted(shown), systemErrorText(errno)));
        // An empty file cannot be mapped, and a pipe or device has no fixed extent to map. These,
        // and a file whose mapping fails, fall through to the block read below.
        if (const qint64 size = file->size(); options.map && info.isFile() && size > 0) {
            if (const uchar *mapped = file->map(0, size)) {
                // From here file is empty and the QFile belongs to owner; the branch without an
                // active guard has to take it back before the block read can use it.
                auto owner = std::make_shared<MappedFile>(std::move(file), mapped, size);
                if (owner->guard.active()) {
                    const QByteArrayView bytes(reinterpret_cast<const char *>(mapped), size);
                    if (std::optional<LoadResult> quiz = fromQuiz(path, bytes, options))
                        return std::move(*quiz);
                    return fromFileBytes(std::move(owner), bytes, options.encoding, quoted(shown));
                }
                // Unguarded, a file that shrinks would end the process: read instead.
                file = std::move(owner->file);
                // The file stays open for the block read. The cast is needed because unmap takes
                // the non-const pointer that map gave out.
                file->unmap(const_cast<uchar *>(mapped));
            }
        }
        Expected<QByteArray, Failure> bytes =
            readBlocks(*file, quoted(shown), options.encoding, options.cancel);
        if (!bytes)
            return Unexpected{bytes.error()};
        if (std::optional<LoadResult> quiz = fromQuiz(path, *bytes, options))
            return std::move(*quiz);
        auto owner = std::make_shared<const QByteArray>(std::move(*bytes));
        // Taken in a statement of its own: inside the call below the order of arguments is
        // unspecified, and owner could already be moved from when it is dereferenced.
        const QByteArrayView view(*owner);
        return fromFileBytes(std::move(owner), view, options.encoding, quoted(shown));
    } catch (const std::bad_alloc &) {
        return outOfMemory(quoted(QDir::toNativeSeparators(path)));
    }
}

TestText::LoadResult TestText::loadPictures(const QStringList &paths, const LoadOptions &options)
{
    // All the paths are looked at before the first picture is read, so a missing last one is
    // reported at once and not after the slow reading of the others.
    for (const QString &path : paths) {
        if (auto refused = notAFile(QFileInfo(path), quoted(QDir::toNativeSeparators(path))))
            return std::move(*refused);
    }
    try {
        Expected<PagedText> lines =
            readPagedDocument(paths, DocumentKind::Image, options.document,
                              ReadControl{options.pageProgress, options.cancel});
        if (!lines) {
            if (options.cancel && options.cancel->load())
                return failure(LoadError::Cancelled, {});
            return failure(LoadError::BadDocument, lines.error());
        }
        std::shared_ptr<LineOrigins> origins;
        if (const auto &notes = lines->notes; notes && !notes->pageFiles.isEmpty()) {
            // Lines are counted in the text read, which --save-text writes; the file is the
            // picture the line was read from.
            origins = std::make_shared<LineOrigins>();
            QString last;
            for (size_t i = 0; i < notes->linePages.size(); ++i) {
                const QString &file = notes->pageFiles.value(notes->linePages[i] - 1);
                if (i == 0 || file != last)
                    origins->add(qint64(i) + 1, file, qint64(i) + 1, true);
                last = file;
            }
        }
        // Moves out the lines alone; the notes are a separate member and are still whole for the
        // statement after this one.
        TestText text = fromLines(std::move(lines->lines), documentKindName(DocumentKind::Image),
                                  std::move(origins));
        text.m_pageNotes = std::move(lines->notes);
        return text;
    } catch (const std::bad_alloc &) {
        return outOfMemory(quoted(QDir::toNativeSeparators(paths.value(0))));
    }
}

TestText TestText::fromLines(QByteArray lines, const QString &kind,
                             std::shared_ptr<const LineOrigins> origins, QStringList notes)
{
    // A reader's lines are valid UTF-8 with no NUL and no end-of-file mark: the passes a file
    // needs over its bytes are left out.
    auto owner = std::make_shared<const QByteArray>(std::move(lines));
    TestText text;
    text.m_encoding = *TextEncoding::fromName(QStringLiteral("UTF-8"));
    text.m_encoding.fitTo(*owner);
    // The view leaves out a byte order mark, though the owner keeps the whole buffer. It has to be
    // made before owner is moved from in the next statement, as it dereferences it.
    text.m_internal = QByteArrayView(*owner).sliced(
        text.m_encoding.hasBom() ? text.m_encoding.byteOrderMark().size() : 0);
    text.m_owner = std::move(owner);
    text.m_documentKind = kind;
    text.m_origins = std::move(origins);
    text.m_notes = std::move(notes);
    return text;
}

// Has three outcomes: nullopt when the bytes are no bank and the caller should read them as text,
// a failure when the import did not succeed, or the finished text.
std::optional<TestText::LoadResult> TestText::fromQuiz(const QString &path, QByteArrayView bytes,
                                                       const LoadOptions &options)
{
    // A format named in the options wins over detection. Its import error is then final: there is
    // no falling back to plain text.
    const QuizFormat format = options.inputFormat == QuizFormat::Auto
                                  ? detectQuizFormat(path, bytes)
                                  : options.inputFormat;
    if (format == QuizFormat::Text || format == QuizFormat::Auto)
        return std::nullopt;
    const QString shown = QDir::toNativeSeparators(path);
    Expected<ImportedBank> bank = importQuiz(format, bytes, shown, options.quiz);
    if (!bank)
        return failure(LoadError::BadDocument, bank.error());
    auto origins = std::make_shared<const LineOrigins>(std::move(bank->origins));
    return fromLines(std::move(bank->lines), QStringLiteral("банк %1").arg(quizFormatName(format)),
                     std::move(origins), std::move(bank->warnings));
}

TestText::LoadResult TestText::fromBytes(QByteArray fileBytes, const QString &encodingName,
                                         const QString &displayName)
{
    // Made outside the try block so that the handler can still name the file.
    const QString shown = quoted(displayName.isEmpty() ? QStringLiteral("?") : displayName);
    try {
        auto owner = std::make_shared<const QByteArray>(std::move(fileBytes));
        const QByteArrayView view(*owner);
        return fromFileBytes(std::move(owner), view, encodingName, shown);
    } catch (const std::bad_alloc &) {
        return outOfMemory(shown);
    }
}

TestText::LoadResult TestText::fromFileBytes(std::shared_ptr<const void> owner,
                                             QByteArrayView bytes, const QString &encodingName,
                                             const QString &shown)
{
    // A binary file is refused, unless its start shows a text that holds zero bytes. When the
    // encoding is detected, its UTF-8 pass looks for them as it goes: one pass less over a
    // large file.
    const bool checkNul =
        !mayHoldZeroBytes(bytes.first(std::min<qsizetype>(bytes.size(), 64 * 1024)), encodingName);
    std::optional<Detection> detected;
    if (isAuto(encodingName))
        detected = detectEncoding(bytes, checkNul);
    if (checkNul) {
        // A pass made by the detection is not repeated. An unset firstNul means that it did not
        // look, so the bytes are searched here; a negative value means that there is none.
        const qsizetype nul =
            detected && detected->firstNul ? *detected->firstNul : indexOfByte(bytes, '\0');
        if (nul >= 0)
            return notText(shown, lineOfOffset(bytes, nul));
    }

    std::optional<utf8::Scan> scan;
    std::optional<TextEncoding> encoding;
    if (detected) {
        encoding = detected->encoding;
        scan = detected->utf8Scan;
    } else {
        encoding = TextEncoding::fromName(encodingName);
        if (!encoding)
            return failure(LoadError::UnknownEncoding,
                           QStringLiteral("Неизвестная кодировка «%1» для файла %2.")
                               .arg(encodingName, shown));
        // A named encoding has not yet seen the bytes; this has to come before hasBom is asked
        // below, where the mark is cut off.
        encoding->fitTo(bytes);
    }

    TestText text;
    text.m_encoding = *encoding;
    const QByteArrayView body =
        bytes.sliced(encoding->hasBom() ? encoding->byteOrderMark().size() : 0);
    // The load still succeeds: the stretch is kept for mixedEncodingNote, which names its first
    // and last line.
    if (encoding->kind() == TextEncoding::Kind::SingleByte)
        text.m_utf8Stretch = utf8StretchIn(body);
    qsizetype firstReplaced = -1;
    // Where the file's bytes can serve as they are, nothing is copied and the text is a view of
    // the mapping or buffer; otherwise a converted copy becomes the text and its owner.
    if (encoding->internalIsFile()) {
        text.m_owner = std::move(owner);
        text.m_internal = body;
        if (encoding->kind() == TextEncoding::Kind::Utf8) {
            // With a mark the detection made no pass; a UTF-8 pass over a
            // file read with the mark removed starts at the body.
            if (!scan || encoding->hasBom())
                scan = utf8::scan(body);
            // Error offsets must count from the body, because they are compared with the cut text
            // below. The detection's scan is therefore reused just for a file without a mark,
            // where body and file start together.
            text.m_replaced = scan->errors;
            firstReplaced = scan->firstError;
        }
    } else {
        TextEncoding::Internal internal = encoding->transcode(body);
        // Frees the file's buffer or mapping as soon as the copy exists, so that both are not held
        // through the passes below. After this, bytes and body point at released memory and must
        // not be read.
        owner.reset();
        text.m_replaced = internal.replaced;
        firstReplaced = internal.firstReplaced;
        auto bytesOwner = std::make_shared<const QByteArray>(std::move(internal.bytes));
        text.m_internal = QByteArrayView(*bytesOwner);
        text.m_owner = std::move(bytesOwner);
        // A NUL anywhere, even past the end-of-file mark, says the file is binary.
        const qsizetype nul = indexOfByte(text.m_internal, '\0');
        if (nul >= 0)
            return notText(shown, lineOfOffset(text.m_internal, nul));
    }

    // Nothing after a character of code 26 is read. The detection's pass over a file read as it
    // stands has found it already.
    const bool markKnown =
        encoding->internalIsFile() && !encoding->hasBom() && detected && detected->firstEndMark;
    // The detection's offset counts from the start of the file, so it fits just when the text is
    // those very bytes. Behind a three-byte mark, offset 103 in the file would be 100 in the text,
    // and the cut would come three bytes late.
    const qsizetype eof =
        markKnown ? *detected->firstEndMark : indexOfByte(text.m_internal, utf8::EndOfFileMark);
    if (eof >= 0) {
        // Has to run before the cut, while the rest is still in view. A mark followed by nothing
        // but line breaks or more marks is cut off without a note.
        if (holdsTextPastEndMark(text.m_internal.sliced(eof)))
            text.m_endMarkLine = lineOfOffset(text.m_internal, eof);
        // Shortens the view alone; the owner keeps its bytes, and a mapped file is not changed.
        text.m_internal.truncate(eof);
    }
    // Compared after the cut: if the first replaced character lies past the new end, so do the
    // others, and the count is cleared so that no note is made about text nobody reads. With the
    // text cut at 500 and the first at 620, nothing is reported.
    if (firstReplaced >= 0 && firstReplaced < text.m_internal.size())
        text.m_firstReplacedLine = lineOfOffset(text.m_internal, firstReplaced);
    else
        text.m_replaced = 0;
    return text;
}

QString TestText::mixedEncodingNote() const
{
    if (!m_utf8Stretch)
        return {};
    return QStringLiteral("строки %1–%2 записаны в UTF-8, а файл прочитан в кодировке %3: в них "
                          "буквы искажены. Выберите кодировку UTF-8 или разделите файл.")
        .arg(m_utf8Stretch->firstLine)
        .arg(m_utf8Stretch->lastLine)
        .arg(m_encoding.name());
}

QString TestText::replacementNote() const
{
    // The namespace is spelled out because the member of the same name hides the free function;
    // endMarkNote below does the same.
    return brevaro::replacementNote(m_encoding, m_replaced, m_firstReplacedLine);
}

QString TestText::endMarkNote() const
{
    return brevaro::endMarkNote(m_endMarkLine);
}

QString endMarkNote(qint64 line)
{
    // Lines are counted from 1, so 0 is free to mean that there is nothing to tell.
    if (line == 0)
        return {};
    return QStringLiteral("в строке %1 стоит знак конца файла (код 26): всё, что после него, не "
                          "прочитано.")
        .arg(line);
}

bool holdsTextPastEndMark(QByteArrayView rest)
{
    // The rest begins with the mark itself, which is why marks are passed over along with line
    // breaks. A space does count as text: a mark and "\r\n" give false, a mark and one space give
    // true.
    return std::any_of(rest.begin(), rest.end(),
                       [](char c) { return c != utf8::EndOfFileMark && c != '\r' && c != '\n'; });
}

QString replacementNote(const TextEncoding &encoding, qint64 replaced, qint64 firstLine)
{
    // With a count of 0 the first line has no meaning and is not looked at.
    if (replaced == 0)
        return {};
    return QStringLiteral("Не прочитано в кодировке %1 знаков: %2 (заменены знаком «\uFFFD»), "
                          "первый — в строке %3.")
        .arg(encoding.name())
        .arg(replaced)
        .arg(firstLine);
}

} // namespace brevaro

#include "engine/WindowedRun.h"

#include "common/Parallel.h"
#include "documents/DocumentText.h"
#include "engine/PartRun.h"
#include "engine/TestText.h"
#include "text/EncodingDetection.h"
#include "text/TestCursor.h"
#include "text/Utf8.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brevaro {

#ifdef Q_OS_UNIX
namespace {

// How the UTF-8 sequences of the windows are counted.
enum class Utf8Count
{
    None,         // a single-byte encoding was named
    All,          // read as UTF-8: every replaced character counts
    UntilHopeless // guessed legacy: counted until the whole file can no longer be UTF-8
};

struct Plan
{
    TextEncoding encoding = TextEncoding::utf8();
    Utf8Count count = Utf8Count::None;
    // Guessed from the start; the whole file's UTF-8 sequences must bear it out.
    bool guessed = false;
    qint64 fileSize = 0;
    WindowSizes sizes;
};

// What both threads share.
struct Shared
{
    std::atomic<bool> giveUp{false}; // the file is loaded instead
    std::atomic<qint64> sequences{0}, errors{0}, counted{0};
    std::atomic<bool> hopeless{false}; // not UTF-8, whatever the rest holds
};

struct Half
{
    qint64 from = 0, to = 0; // the bytes of the file
    PartResult part;
    qint64 lines = 0;
    qint64 endMark = -1;       // in the file; tests after it are not read
    qint64 endMarkLine = 0;    // within the half, from 1
    bool textPastMark = false; // in this half
    qint64 firstError = -1;    // in the file
    qint64 firstErrorLine = 0; // within the half, from 1
};

class File
{
public:
    // Only a regular file is opened: opening a FIFO would wait for its writer, or take its data
    // from the reader that comes after.
    explicit File(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st;
        if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode))
            m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // The size of a regular file, or -1.
    qint64 regularSize() const
    {
        struct stat st;
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size)
                                                                           : -1;
    }
    // Reads size bytes at offset; false on an error or when the file ends before.
    bool readAt(char *data, qsizetype size, qint64 offset) const
    {
        while (size > 0) {
            const ssize_t n = ::pread(m_fd, data, size_t(size), off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
            offset += n;
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Where the window can be cut between two tests, late in it: the start of an empty line among
// its complete lines, after the first line; -1 when there is none.
qsizetype testBoundaryNearEnd(QByteArrayView window)
{
    const QByteArrayView lines = window.first(window.lastIndexOf('\n') + 1);
    const qsizetype second = lines.indexOf('\n') + 1;
    if (second <= 0 || second == lines.size())
        return -1;
    // Tests are short: an empty line is mostly found close to the end.
    const qsizetype late = testBoundaryAfter(lines, std::max(second, lines.size() - 64 * 1024));
    return late >= 0 ? late : testBoundaryAfter(lines, second);
}

// A place near the middle of the file between two tests, or -1.
qint64 middleBoundary(const File &file, const Plan &plan)
{
    const qint64 from = plan.fileSize / 2;
    // Tests are short: a little of the file mostly holds the place.
    for (qsizetype size = 64 * 1024;; size *= 2) {
        size = qsizetype(std::min<qint64>({size, plan.sizes.largestWindow, plan.fileSize - from}));
        QByteArray window(size, Qt::Uninitialized);
        if (!file.readAt(window.data(), window.size(), from))
            return -1;
        const QByteArrayView bytes = QByteArrayView(window).first(window.lastIndexOf('\n') + 1);
        const qsizetype lineStart = bytes.indexOf('\n') + 1;
        const qsizetype boundary =
            lineStart > 0 && lineStart < bytes.size() ? testBoundaryAfter(bytes, lineStart) : -1;
        if (boundary >= 0)
            return from + boundary;
        if (size == plan.sizes.largestWindow || size == plan.fileSize - from)
            return -1;
    }
}

// The first zero byte or end-of-file mark, in one pass; -1 when there is neither.
qsizetype firstZeroOrMark(QByteArrayView bytes)
{
    const char *const data = bytes.data();
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(utf8::EndOfFileMark))));
        if (hits != 0)
            return i + std::countr_zero(unsigned(hits));
    }
#endif
    for (; i < bytes.size(); ++i) {
        if (data[i] == '\0' || data[i] == utf8::EndOfFileMark)
            return i;
    }
    return -1;
}

// Counts the window's UTF-8 sequences while they are needed, and finds its first zero byte and
// end-of-file mark. False when the window holds a zero byte.
bool look(QByteArrayView window, const Plan &plan, Shared &shared, utf8::Scan &found)
{
    const bool count =
        plan.count == Utf8Count::All || (plan.count == Utf8Count::UntilHopeless &&
                                         !shared.hopeless.load(std::memory_order_relaxed));
    if (count) {
        found = utf8::scanOnThisThread(window, utf8::ScanOption::FindNul);
        if (found.firstNul >= 0)
            return false;
        const qint64 sequences = shared.sequences += found.sequences;
        const qint64 errors = shared.errors += found.errors;
        const qint64 counted = shared.counted += window.size();
        // Each byte not counted yet could add half a sequence at most.
        if (sequences + (plan.fileSize - counted) / 2 < 8 * errors)
            shared.hopeless = true;
        return true;
    }
    found = {};
    const qsizetype stop = firstZeroOrMark(window);
    if (stop >= 0 && window[stop] == '\0')
        return false;
    // Past the mark, only a zero byte counts.
    if (stop >= 0 && window.sliced(stop).contains('\0'))
        return false;
    found.firstEndMark = stop;
    return true;
}

// Reads and converts the tests of one half, window by window.
void runHalf(const File &file, const Plan &plan, const ConversionSettings &settings,
             const PartContext &context, Shared &shared, Half &half)
{
    PartRun run(plan.encoding, settings, context, half.part);
    QByteArray buffer(plan.sizes.window, Qt::Uninitialized);
    qsizetype carried = 0;
    bool converting = true;
    for (qint64 at = half.from; !shared.giveUp.load(std::memory_order_relaxed);) {
        const qsizetype n = qsizetype(std::min<qint64>(buffer.size() - carried, half.to - at));
        if (!file.readAt(buffer.data() + carried, n, at))
            break;
        at += n;
        const qsizetype size = carried + n;
        const bool last = at == half.to;
        const qsizetype cut =
            last ? size : testBoundaryNearEnd(QByteArrayView(buffer.constData(), size));
        if (cut < 0) {
            // A test longer than the window: the window grows.
            if (buffer.size() >= plan.sizes.largestWindow)
                break;
            buffer.resize(buffer.size() * 2);
            carried = size;
            continue;
        }
        const qint64 windowStart = at - size;
        const QByteArrayView window(buffer.constData(), cut);
        utf8::Scan found;
        if (!look(window, plan, shared, found))
            break;
        if (converting && found.errors > 0 && half.firstError < 0) {
            half.firstError = windowStart + found.firstError;
            half.firstErrorLine = run.lines() + window.first(found.firstError).count('\n') + 1;
        }
        if (converting) {
            const bool marked = found.firstEndMark >= 0;
            if (marked) {
                half.endMark = windowStart + found.firstEndMark;
                half.endMarkLine = run.lines() + window.first(found.firstEndMark).count('\n') + 1;
                half.textPastMark = holdsTextPastEndMark(window.sliced(found.firstEndMark));
            }
            const bool valid = found.errors == 0 && plan.count != Utf8Count::None;
            if (!run.convert(marked ? window.first(found.firstEndMark) : window, valid))
                break; // the loaded file's run says what stopped it
            converting = !marked;
        } else if (!half.textPastMark) {
            half.textPastMark = holdsTextPastEndMark(window);
        }
        if (last) {
            half.lines = run.lines();
            return;
        }
        std::memmove(buffer.data(), buffer.constData() + cut, size_t(size - cut));
        carried = size - cut;
    }
    shared.giveUp = true;
}

std::optional<Plan> planFor(const File &file, qint64 fileSize, const QString &encodingName,
                            const WindowSizes &sizes)
{
    Plan plan;
    plan.fileSize = fileSize;
    plan.sizes = sizes;
    QByteArray start(qsizetype(std::min<qint64>(sizes.start, fileSize)), Qt::Uninitialized);
    if (!file.readAt(start.data(), start.size(), 0))
        return std::nullopt;
    if (encodingName.isEmpty() ||
        encodingName.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        const Detection detected = detectEncoding(start, true);
        const TextEncoding &e = detected.encoding;
        if (e.hasBom() || !e.internalIsFile() || detected.firstNul.value_or(-1) >= 0)
            return std::nullopt;
        const bool utf8 = e.kind() == TextEncoding::Kind::Utf8;
        if (!utf8 && !detected.codePageSettled)
            return std::nullopt;
        plan.guessed = true;
        plan.encoding = e;
        plan.count = utf8 ? Utf8Count::All : Utf8Count::UntilHopeless;
        return plan;
    }
    std::optional<TextEncoding> named = TextEncoding::fromName(encodingName);
    if (!named)
        return std::nullopt;
    named->fitTo(start);
    if (named->hasBom() || !named->internalIsFile())
        return std::nullopt;
    plan.encoding = *named;
    plan.count = named->kind() == TextEncoding::Kind::Utf8 ? Utf8Count::All : Utf8Count::None;
    return plan;
}

} // namespace

std::optional<WindowedRun> convertInWindows(const QString &path, const QString &encodingName,
                                            const ConversionSettings &settings, bool skipFaulty,
                                            const WindowSizes &sizes)
{
    if (!settings.hasKnownFormat() || documentKind(path) != DocumentKind::None)
        return std::nullopt;
    const File file(path);
    const qint64 fileSize = file.regularSize();
    if (fileSize < sizes.minimumFile || fileSize <= 0)
        return std::nullopt;
    std::optional<Plan> plan = planFor(file, fileSize, encodingName, sizes);
    if (!plan)
        return std::nullopt;
    const qint64 middle = middleBoundary(file, *plan);
    if (middle < 0)
        return std::nullopt;

    Shared shared;
    Half first, second;
    first.to = second.from = middle;
    second.to = fileSize;
    PartContext firstContext, secondContext;
    firstContext.skipFaulty = secondContext.skipFaulty = skipFaulty;
    firstContext.expectedBytes = fileSize;
    secondContext.expectedBytes = fileSize - middle;
    inParallel([&] { runHalf(file, *plan, settings, secondContext, shared, second); },
               [&] { runHalf(file, *plan, settings, firstContext, shared, first); });
    if (shared.giveUp)
        return std::nullopt;
    if (plan->guessed) {
        const qint64 sequences = shared.sequences;
        const qint64 errors = shared.errors;
        const bool utf8 = !shared.hopeless && sequences > 0 && sequences >= 8 * errors;
        if (utf8 != (plan->encoding.kind() == TextEncoding::Kind::Utf8))
            return std::nullopt;
    }

    WindowedRun run;
    run.encoding = plan->encoding;
    // Nothing after the end-of-file mark is read: with one in the first half, the second half
    // converted nothing that counts.
    const bool secondCounts = first.endMark < 0;
    const qint64 end = secondCounts && second.endMark >= 0 ? second.endMark
                       : first.endMark >= 0                ? first.endMark
                                                           : fileSize;
    if (plan->encoding.kind() == TextEncoding::Kind::Utf8) {
        // As a loaded text counts them: all the file's, when the first lies before the mark.
        const qint64 firstError = first.firstError >= 0 ? first.firstError : second.firstError;
        if (firstError >= 0 && firstError < end) {
            run.replaced = shared.errors;
            run.firstReplacedLine =
                first.firstError >= 0 ? first.firstErrorLine : first.lines + second.firstErrorLine;
        }
    }
    // What the mark leaves unread, as a loaded text finds it: the second half holds some when it
    // converted a test or holds some past its own mark.
    if (first.endMark >= 0 &&
        (first.textPastMark || second.part.rows.size() + qint64(second.part.skipped.size()) > 0 ||
         second.textPastMark))
        run.endMarkLine = first.endMarkLine;
    else if (first.endMark < 0 && second.endMark >= 0 && second.textPastMark)
        run.endMarkLine = first.lines + second.endMarkLine;
    if (secondCounts)
        numberOn(first.part, second.part, [&] { return first.lines; });
    qint64 count = first.part.rows.size() + qint64(first.part.skipped.size());
    if (secondCounts) {
        count += second.part.rows.size();
        first.part.rows.append(std::move(second.part.rows));
    }
    run.result = finishRun(std::move(first.part), count);
    return run;
}
#else
std::optional<WindowedRun> convertInWindows(const QString &, const QString &,
                                            const ConversionSettings &, bool, const WindowSizes &)
{
    return std::nullopt;
}
#endif

} // namespace brevaro

#pragma once

#include "engine/Conversion.h"
#include "text/TextEncoding.h"

#include <QString>
#include <optional>

namespace brevaro {

// A run over a file read in windows that are used again and again, instead of a file loaded or
// mapped whole: each byte is read once, into memory the process already has. Where the first
// touch of each page is costly (virtual machines), that is the fastest way to convert a large
// file once.
struct WindowedRun
{
    TextEncoding encoding = TextEncoding::utf8();
    // Characters that could not be read in the encoding, counted as a loaded text counts them.
    qint64 replaced = 0;
    qint64 firstReplacedLine = 0;
    // The line of an end-of-file mark that leaves text unread, as TestText::endMarkLine.
    qint64 endMarkLine = 0;
    ConversionResult result;
};

struct WindowSizes
{
    // Smaller files are loaded: a thread and a window cost more than they save there.
    qint64 minimumFile = 16 * 1024 * 1024;
    // The start of the file, from which the encoding is guessed.
    qsizetype start = 1024 * 1024;
    qsizetype window = 2 * 1024 * 1024;
    // A window grows up to this for a test longer than a window.
    qsizetype largestWindow = 64 * 1024 * 1024;
};

// Converts the regular file at path in windows on two threads, with the encoding named (empty or
// "auto" to detect it): the same rows, counts, skipped tests and replaced characters as
// ConvertTests of the loaded file. Nothing when the file is better loaded, which then says what
// is wrong where: a file smaller than sizes.minimumFile, not readable here, a document, a
// byte-order mark, an encoding not read as it stands (UTF-16, UTF-32), a zero byte, a test that
// stops the run, a test longer than the largest window, or a start that guessed the encoding
// otherwise than the whole file decides it.
std::optional<WindowedRun> convertInWindows(const QString &path, const QString &encodingName,
                                            const ConversionSettings &settings, bool skipFaulty,
                                            const WindowSizes &sizes = {});

} // namespace brevaro

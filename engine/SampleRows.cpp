/*
 * Turns the first tests of a text into sample rows, or into one problem message. The text is first
 * cut to a readable part, then a cursor hands its tests one by one to the converter chosen by the
 * settings. The first conversion error ends the sample and discards the rows gathered so far.
 */
#include "engine/SampleRows.h"

#include "engine/Conversion.h"
#include "engine/RowRules.h"
#include "text/TestCursor.h"

#include <vector>

namespace brevaro {

namespace {

// The first maxBytes of the text, ending with a whole line where there is one.
QByteArrayView readablePart(QByteArrayView whole, qsizetype maxBytes)
{
    if (whole.size() <= maxBytes)
        return whole;
    // With maxBytes 10 and the last line feed at index 6, the part is 7 bytes; with no line feed
    // it is cut at 10, mid-line.
    const qsizetype lineEnd = whole.first(maxBytes).lastIndexOf('\n');
    return whole.first(lineEnd >= 0 ? lineEnd + 1 : maxBytes);
}

// Whether the line after the part holds something, so that a test still open at its end goes on.
bool goesOn(QByteArrayView whole, QByteArrayView part)
{
    // Empty when the part is the whole text, so an unclosed last test there is not taken as cut.
    const QByteArrayView rest = whole.sliced(part.size());
    return !rest.isEmpty() && !rest.startsWith('\n') && !rest.startsWith("\r\n");
}

} // namespace

SampleRows sampleRows(const TestText &text, const ConversionSettings &settings, int maxTests,
                      qsizetype maxBytes)
{
    SampleRows sample;
    if (!settings.hasKnownFormat()) {
        sample.problem =
            QStringLiteral("Преобразование не будет выполнено: %1.").arg(settings.formatProblem());
        return sample;
    }
    const TextEncoding &encoding = text.encoding();
    rowrules::withConverter(encoding, settings, [&](auto &converter) {
        const QByteArrayView part = readablePart(text.internal(), maxBytes);
        TestCursor tests(part);
        std::vector<QByteArrayView> lines;
        QByteArray key, answer;
        // The limit is checked first, so no test beyond maxTests is read.
        for (qint64 t = 1; t <= maxTests && tests.next(lines); ++t) {
            // Set before converting, so cutTest stays even if this test fails.
            if (tests.position() >= part.size() && !tests.closedByEmptyLine() &&
                goesOn(text.internal(), part))
                sample.cutTest = t;
            try {
                converter.convert(lines, key, answer);
            } catch (const ConversionError &e) {
                sample.rows.clear();
                sample.test = t;
                sample.line = stopLine(e.reason(), tests.firstLine(), qsizetype(lines.size()),
                                       settings.Number);
                sample.problem = QStringLiteral("Преобразование остановится на тесте № %1 "
                                                "(строка %2): %3.")
                                     .arg(t)
                                     .arg(sample.line)
                                     .arg(stopReasonText(e.reason()));
                // Leaves only the lambda; the sample is still returned below.
                return;
            }
            sample.rows.append(
                MakeRow(encoding.decodeToString(key), encoding.decodeToString(answer)));
        }
    });
    return sample;
}

} // namespace brevaro

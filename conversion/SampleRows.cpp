/*
 * Runs the leading tests of a text one by one through the converter picked for its encoding and
 * settings, decoding each key and answer into a row until the limit, the end or the first failure.
 */
#include "conversion/SampleRows.h"

#include "conversion/Conversion.h"
#include "conversion/RowRules.h"
#include "conversion/TestCursor.h"

#include <vector>

namespace brevaro {

SampleRows sampleRows(const TestText &text, const ConversionSettings &settings, int maxTests)
{
    SampleRows sample;
    // Checked before any test is read, so test and line stay 0 here.
    if (!settings.hasKnownFormat()) {
        sample.problem =
            QStringLiteral("Преобразование не будет выполнено: %1.").arg(settings.formatProblem());
        return sample;
    }
    const TextEncoding &encoding = text.encoding();
    rowrules::withConverter(encoding, settings, [&](auto &converter) {
        TestCursor tests(text.internal());
        std::vector<QByteArrayView> lines;
        QByteArray key, answer;
        // The count is tested before next(), so with maxTests 2 a third test is never fetched.
        for (qint64 t = 1; t <= maxTests && tests.next(lines); ++t) {
            try {
                converter.convert(lines, key, answer);
            } catch (const ConversionError &e) {
                sample.rows.clear();
                sample.test = t;
                sample.line = tests.firstLine();
                sample.problem = QStringLiteral("Преобразование остановится на тесте № %1 "
                                                "(строка %2): %3.")
                                     .arg(t)
                                     .arg(sample.line)
                                     .arg(stopReasonText(e.reason()));
                // Leaves only the lambda; the sample filled in above is still returned below.
                return;
            }
            sample.rows.append(
                MakeRow(encoding.decodeToString(key), encoding.decodeToString(answer)));
        }
    });
    return sample;
}

} // namespace brevaro

// The integer-text rule against a plain reading of it by pattern and wide arithmetic.

#include "common/IntegerText.h"

#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::optional<int> reference(const QString &text)
{
    // The pattern ends in \z because $ would also match before a final newline and let "5\n"
    // through.
    static const QRegularExpression pattern(
        QStringLiteral("^ *([+-]?)(?:(\\$|0[xX]|[xX])([0-9A-Fa-f]+)|([0-9]+))\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool hex = m.capturedLength(2) > 0;
    QString digits = hex ? m.captured(3) : m.captured(4);
    // Leading zeros go first so that the length limit counts significant digits; the last digit
    // stays, so "000" becomes "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // No int needs more than 8 hex or 10 decimal digits, and within that length the 64-bit
    // conversion cannot overflow.
    if (digits.size() > (hex ? 8 : 10))
        return std::nullopt;
    bool ok = false;
    const qint64 magnitude = digits.toLongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    // The sign is applied in 64 bits before the range check, so "-$80000000" gives INT32_MIN while
    // "$80000000" is refused.
    const qint64 value = m.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<int> got = brevaro::readIntegerText(text);
    const std::optional<int> want = reference(text);
    if (got != want) {
        std::fprintf(stderr, "fuzz_integer: \"%s\" read as %s, expected %s\n", qPrintable(text),
                     got ? qPrintable(QString::number(*got)) : "nothing",
                     want ? qPrintable(QString::number(*want)) : "nothing");
        std::abort();
    }
    return 0;
}

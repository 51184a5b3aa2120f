/*
 * Turns the choice of output encoding into its stored key, its caption and the encoding the rows
 * are written in. Reading a key compares it with what outputEncodingKey writes, so the two
 * directions cannot drift apart. savedEncoding checks the choice against the actual rows.
 */
#include "ui/OutputEncoding.h"

namespace brevaro {

QString outputEncodingKey(OutputEncoding encoding)
{
    switch (encoding) {
    case OutputEncoding::AsTestFile:
        return QStringLiteral("file");
    case OutputEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case OutputEncoding::Windows1251:
        return QStringLiteral("windows-1251");
    }
    return {};
}

std::optional<OutputEncoding> outputEncodingFromKey(QStringView key)
{
    // A new encoding must be added to this list too, or its key reads back as nullopt. Case is
    // ignored, so "utf-8" finds Utf8.
    for (OutputEncoding e :
         {OutputEncoding::AsTestFile, OutputEncoding::Utf8, OutputEncoding::Windows1251}) {
        if (key.compare(outputEncodingKey(e), Qt::CaseInsensitive) == 0)
            return e;
    }
    return std::nullopt;
}

QString outputEncodingCaption(OutputEncoding encoding)
{
    switch (encoding) {
    case OutputEncoding::AsTestFile:
        return QStringLiteral("как у файла с тестами");
    case OutputEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case OutputEncoding::Windows1251:
        return QStringLiteral("Windows-1251");
    }
    return {};
}

// The error counts rows from 1: a firstRow of 4 is reported as row 5.
Expected<TextEncoding> savedEncoding(const RowList &rows, OutputEncoding encoding)
{
    if (encoding == OutputEncoding::AsTestFile)
        return rows.encoding();
    // AsTestFile has returned by now, so whatever is not Utf8 is taken as Windows-1251; a further
    // encoding would need its own branch here.
    const TextEncoding target =
        encoding == OutputEncoding::Utf8 ? TextEncoding::utf8() : TextEncoding::windows1251();
    // UTF-8 holds every character; a file already in Windows-1251 holds nothing else.
    if (encoding == OutputEncoding::Utf8 || rows.encoding().isWindows1251())
        return target;
    // A save that would turn characters into "?" is refused, with their count and first row.
    if (const RowList::Unencodable lacking = rows.unencodableIn(target); lacking.characters > 0)
        return Unexpected{QStringLiteral("в кодировке %1 нет %2 знаков строк, первый — в строке "
                                         "%3 («%4»); сохраните в UTF-8 или в кодировке файла с "
                                         "тестами")
                              .arg(outputEncodingCaption(encoding))
                              .arg(lacking.characters)
                              .arg(lacking.firstRow + 1)
                              .arg(rows.text(lacking.firstRow))};
    // Reached after the rows were looked through and none held a character the target lacks.
    return target;
}

} // namespace brevaro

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

Expected<TextEncoding> savedEncoding(const RowList &rows, OutputEncoding encoding)
{
    if (encoding == OutputEncoding::AsTestFile)
        return rows.encoding();
    const TextEncoding target =
        encoding == OutputEncoding::Utf8 ? TextEncoding::utf8() : TextEncoding::windows1251();
    // UTF-8 holds every character; a file already in Windows-1251 holds nothing else.
    if (encoding == OutputEncoding::Utf8 || rows.encoding().isWindows1251())
        return target;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString row = rows.text(i);
        if (!target.encodeText(row))
            return Unexpected{QStringLiteral("в строке %1 («%2») есть знаки, которых нет в "
                                             "кодировке %3; сохраните в UTF-8 или в кодировке "
                                             "файла с тестами")
                                  .arg(i + 1)
                                  .arg(row, outputEncodingCaption(encoding))};
    }
    return target;
}

} // namespace brevaro

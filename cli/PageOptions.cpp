/*
 * Registers, validates and describes the options for reading pages, and builds the callback that
 * shows recognition progress. The reader changes a field of the caller's PageOptions only after
 * its value has passed, and an option that is not given keeps the default set in the struct. The
 * first bad value ends it with a message, when an earlier field may already have changed.
 */
#include "cli/PageOptions.h"

#include <QRegularExpression>
#include <cstdio>
#include <mutex>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace brevaro {

namespace {

const QString Ocr = QStringLiteral("ocr");
const QString Languages = QStringLiteral("ocr-languages");
const QString SaveText = QStringLiteral("save-text");

} // namespace

void addPageOptions(QCommandLineParser &parser)
{
    parser.addOption({Ocr, {}, QStringLiteral("mode")});
    parser.addOption({Languages, {}, QStringLiteral("languages")});
    parser.addOption({SaveText, {}, QStringLiteral("path")});
}

std::optional<QString> readPageOptions(const QCommandLineParser &parser, PageOptions &options)
{
    using Recognition = DocumentOptions::Recognition;
    if (parser.isSet(Ocr)) {
        const QString mode = parser.value(Ocr);
        if (mode == QLatin1String("auto"))
            options.recognition = Recognition::Auto;
        else if (mode == QLatin1String("always"))
            options.recognition = Recognition::Always;
        else if (mode == QLatin1String("never"))
            options.recognition = Recognition::Never;
        else
            return QStringLiteral("неизвестный режим распознавания «%1»: допустимы auto, always "
                                  "и never.")
                .arg(mode);
    }
    if (parser.isSet(Languages)) {
        // One or more names of letters and underscores, joined by single plus signs: "rus+eng" and
        // "chi_sim" match, while "rus+", "+eng" and an empty value do not. Static, so the pattern
        // is built once.
        static const QRegularExpression names(QStringLiteral("^[A-Za-z_]+(\\+[A-Za-z_]+)*$"));
        const QString languages = parser.value(Languages);
        if (!names.match(languages).hasMatch())
            return QStringLiteral("языки распознавания «%1» не поняты: укажите коды Tesseract "
                                  "через «+», например rus+eng.")
                .arg(languages);
        options.languages = languages;
    }
    // An absent option and an empty value both give an empty string, so neither is an error here.
    options.saveText = parser.value(SaveText);
    return std::nullopt;
}

QString pageOptionsHelp()
{
    return QStringLiteral(
        "  --ocr auto|always|never  распознавать страницы PDF как изображения: auto — только\n"
        "                           страницы без текста (по умолчанию), always — все, never —\n"
        "                           ни одной; изображения (.png, .jpg, .tif, .bmp) распознаются\n"
        "                           всегда\n"
        "  --ocr-languages ЯЗЫКИ    языки распознавания Tesseract (по умолчанию rus+eng)\n"
        "  --save-text ПУТЬ         записать прочитанный текст (UTF-8) в файл ПУТЬ, чтобы\n"
        "                           исправить его и открыть снова\n");
}

std::function<void(int, int)> terminalPageProgress()
{
#ifdef Q_OS_UNIX
    // With standard error redirected, the carriage returns below would pile up in a log. The empty
    // function returned instead throws when called, so whoever receives it has to test it first.
    if (!isatty(STDERR_FILENO))
        return {};
    // A mutex cannot be copied but a std::function must be, so its copies share this one through
    // the pointer.
    auto lock = std::make_shared<std::mutex>();
    return [lock](int done, int pages) {
        const std::lock_guard guard(*lock);
        // The carriage return redraws one terminal line; only the last page, where done equals
        // pages, ends it with a newline.
        const QByteArray line = QStringLiteral("\rРаспознавание: страница %1 из %2")
                                    .arg(done)
                                    .arg(pages)
                                    .toLocal8Bit() +
                                (done == pages ? "\n" : "");
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    };
#else
    return {};
#endif
}

} // namespace brevaro

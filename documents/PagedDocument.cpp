#include "documents/PagedDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <mutex>

namespace brevaro {

namespace {

PageReader &installed()
{
    static PageReader reader;
    return reader;
}

// The reader of pages lives in a module of its own beside the programs (lib/brevaro/ next to
// bin/): poppler and Tesseract are loaded only when a PDF or a picture is opened, and a program
// that never opens one does not carry them.
void loadModule()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (installed())
            return;
        QLibrary module(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/../" BREVARO_LIBDIR "/brevaro/brevaro_pages"));
        using Install = void (*)(PageReader *);
        if (const auto install = reinterpret_cast<Install>(module.resolve("brevaroPageReader")))
            install(&installed());
    });
}

} // namespace

void setPageReader(PageReader reader)
{
    installed() = std::move(reader);
}

Expected<PagedText> readPagedDocument(const QStringList &paths, DocumentKind kind,
                                      const DocumentOptions &options, const ReadControl &control)
{
    loadModule();
    if (!installed())
        return Unexpected{QStringLiteral("Файл «%1» не прочитан: эта сборка Brevaro не читает %2 "
                                         "(не загружается её модуль brevaro_pages или нужные ему "
                                         "библиотеки poppler и Tesseract); переустановите "
                                         "Brevaro.")
                              .arg(QDir::toNativeSeparators(paths.value(0)),
                                   kind == DocumentKind::Pdf ? QStringLiteral("PDF")
                                                             : QStringLiteral("изображения"))};
    return installed()(paths, kind, options, control);
}

} // namespace brevaro

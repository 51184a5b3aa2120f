/*
 * Fills a menu with the export formats and carries out an export: it asks for a path, saves the
 * bank on another thread and reports the outcome in a message box. The menu only passes the chosen
 * format to its callback, so the caller decides when to call exportBankAs.
 */
#include "ui/ExportMenu.h"

#include "ui/AsideWork.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace brevaro {

QMenu *addExportMenu(QMenu *parent, const std::function<void(ExportFormat)> &chosen)
{
    QMenu *menu = parent->addMenu(QStringLiteral("&Экспорт"));
    menu->setObjectName(QStringLiteral("exportMenu"));
    for (const ExportFormatInfo &info : exportFormats()) {
        QAction *action = menu->addAction(QString::fromUtf8(info.menu) + QStringLiteral("…"));
        action->setObjectName(QStringLiteral("export-") + QLatin1String(info.option));
        const ExportFormat format = info.format;
        // The lambda holds its own copies of the callback and the format, as it runs long after
        // this function has returned.
        QObject::connect(action, &QAction::triggered, menu, [chosen, format] { chosen(format); });
    }
    return menu;
}

void exportBankAs(QWidget *owner, ExportFormat format, const TestText &text,
                  const ConversionSettings &settings, const ExportTarget &target)
{
    const ExportFormatInfo &info = exportFormatInfo(format);
    const QString suffix = QLatin1String(info.extension);
    // "Колода Anki (*.apkg)": the title without its own "(.apkg)", with a capital.
    QString kind = QString::fromUtf8(info.title).section(QStringLiteral(" ("), 0, 0);
    kind[0] = kind[0].toUpper();
    const QString path = FileDialogs::saveFileName(
        owner, QStringLiteral("%1 (*.%2)").arg(kind, suffix), suffix, target.suggested);
    if (path.isEmpty() || FileDialogs::refusedOverInput(owner, path, target.inputs))
        return;
    const QString shown = QDir::toNativeSeparators(path);
    // A large bank takes a second or more: the window repaints meanwhile.
    target.busy(true);
    // The outer Expected tells whether the work ran to its end without an exception, the inner one
    // what saveBank itself answered. The work uses the arguments by reference, so they must stay
    // alive and unchanged while events are processed here; runAside returns only after the thread
    // is joined.
    const Expected<Expected<ExportedBank>, QString> written =
        runAside([&] { return saveBank(path, format, text, settings, target.bankName); });
    target.busy(false);
    // Folds both kinds of failure into one, so that a single warning below covers them.
    const Expected<ExportedBank> made =
        written ? *written : Expected<ExportedBank>(Unexpected{written.error()});
    if (!made) {
        MessageBoxes::warning(
            owner, QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(shown, made.error()));
        return;
    }
    QString message = QStringLiteral("Успешно выполнено! Тестов записано: %1.").arg(made->written);
    // With 100 records and 97 written, 3 were left out, and the first entry of problems gives the
    // line to name.
    if (const qint64 left = made->records - made->written; left > 0)
        message += QStringLiteral("\nНе записано тестов, которых формат не допускает: %1 "
                                  "(первый — в строке %2).")
                       .arg(left)
                       .arg(made->problems.front().line);
    // Mentioned only when every record was written, so this note and the one above do not appear
    // together.
    if (made->withoutRight > 0 && made->written == made->records)
        message += QStringLiteral("\nТестов без правильного ответа: %1.").arg(made->withoutRight);
    MessageBoxes::information(owner, message);
}

} // namespace brevaro

/*
 * Asks the user for files to open or save, and refuses a save that would land on a loaded input.
 * Each dialog call first notes where it would start, then tries scriptedAnswer, and goes on to a
 * real QFileDialog only when scripting is off. The script state is file-wide and shared by every
 * caller, so it lasts until setScripted resets it.
 */
#include "ui/FileDialogs.h"

#include "common/OutputWriter.h"
#include "ui/MessageBoxes.h"

#include <QFileDialog>

#include <algorithm>

namespace brevaro {

namespace {
bool scripted = false;
QStringList queued;
int requestCount = 0;
QString startedAt;

const QString textFilter = QStringLiteral("*.txt (*.txt)");
const QString testFilter = QStringLiteral(
    "Тесты (*.txt *.docx *.odt *.pdf *.gift *.xml);;*.txt (*.txt);;Документы Word 97–2003 и RTF "
    "(*.doc *.rtf);;PDF (*.pdf);;Сканы и снимки (*.png *.jpg *.jpeg *.tif *.tiff *.bmp);;"
    "Банки Moodle: GIFT, Aiken, Moodle XML (*.gift *.txt *.xml)");
} // namespace

// False leaves name untouched and tells the caller to show its dialog. When scripting is on, the
// oldest queued name is taken; an empty queue gives the empty text, the same answer as a cancel.
bool FileDialogs::scriptedAnswer(QString &name)
{
    if (!scripted)
        return false;
    ++requestCount;
    name = queued.isEmpty() ? QString() : queued.takeFirst();
    return true;
}

QString FileDialogs::openFileName(QWidget *parent, const QString &folder)
{
    startedAt = folder;
    QString name;
    if (scriptedAnswer(name))
        return name;
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Открыть"), folder, testFilter);
}

QStringList FileDialogs::openFileNames(QWidget *parent, const QString &folder)
{
    startedAt = folder;
    QString names;
    // Splitting an empty text would give a list with one empty name, so a cancel is turned into an
    // empty list first.
    if (scriptedAnswer(names))
        return names.isEmpty() ? QStringList() : names.split(u'\n');
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Открыть"), folder, testFilter);
}

QString FileDialogs::saveFileName(QWidget *parent, const QString &suggested)
{
    startedAt = suggested;
    QString name;
    if (scriptedAnswer(name))
        return name;
    QFileDialog dialog(parent, QStringLiteral("Сохранить как"), suggested, textFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed as "crib" comes back as "crib.txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString FileDialogs::saveFileName(QWidget *parent, const QString &filter, const QString &suffix,
                                  const QString &suggested)
{
    startedAt = suggested;
    QString name;
    if (scriptedAnswer(name))
        return name;
    QFileDialog dialog(parent, QStringLiteral("Сохранить как"), suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool FileDialogs::refusedOverInput(QWidget *parent, const QString &path, const QStringList &inputs)
{
    // With no inputs loaded, none_of is true and nothing is refused.
    if (std::none_of(inputs.begin(), inputs.end(),
                     [&path](const QString &input) { return isSameFile(path, input); }))
        return false;
    MessageBoxes::warning(parent, QStringLiteral("Файл не сохранён: %1. Выберите другое имя.")
                                      .arg(replacesInputReason(path)));
    return true;
}

void FileDialogs::setScripted(bool on)
{
    // Switching either way drops queued names and the count, so names must be queued after this
    // call.
    scripted = on;
    queued.clear();
    requestCount = 0;
    startedAt.clear();
}

void FileDialogs::queueFileName(const QString &name)
{
    queued.append(name);
}

int FileDialogs::requested()
{
    return requestCount;
}

QString FileDialogs::lastStart()
{
    return startedAt;
}

} // namespace brevaro

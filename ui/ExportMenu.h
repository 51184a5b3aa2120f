#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"
#include "exports/Exports.h"

#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QWidget;

namespace brevaro {

// "Экспорт" under the given menu: an item a format, each calling chosen with its format.
QMenu *addExportMenu(QMenu *parent, const std::function<void(ExportFormat)> &chosen);

// Where an export goes and what it must not replace.
struct ExportTarget
{
    QString bankName;
    QString suggested;  // the name the dialog offers
    QStringList inputs; // the loaded test files
    // Called with true before the bank is written aside, with false after.
    std::function<void(bool)> busy = [](bool) {};
};

// Asks where to write the bank in the format, refuses one of the loaded test files, writes it
// off the window's thread and says how it went; the tests a format cannot hold are counted in
// the message.
void exportBankAs(QWidget *owner, ExportFormat format, const TestText &text,
                  const ConversionSettings &settings, const ExportTarget &target);

} // namespace brevaro

#pragma once

#include "engine/ConversionSettings.h"
#include "engine/TestText.h"
#include "exports/Exports.h"

#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace brevaro {

// "Экспорт" under the given menu: an item a format, each calling chosen with its format.
QMenu *addExportMenu(QMenu *parent, const std::function<void(ExportFormat)> &chosen);

// Asks where to write the bank in the format (the dialog offers suggested), writes it and says
// how it went; the tests a format cannot hold are counted in the message.
void exportBankAs(QWidget *owner, ExportFormat format, const TestText &text,
                  const ConversionSettings &settings, const QString &bankName,
                  const QString &suggested);

} // namespace brevaro

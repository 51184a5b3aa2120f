#pragma once

#include "documents/DocumentText.h"

#include <QCommandLineParser>
#include <QString>
#include <functional>
#include <optional>

namespace brevaro {

// --ocr, --ocr-languages and --save-text: how PDFs and pictures are read.
struct PageOptions
{
    DocumentOptions::Recognition recognition = DocumentOptions::Recognition::Auto;
    QString languages = QStringLiteral("rus+eng");
    QString saveText; // where the text read goes, as UTF-8; empty for nowhere
};

void addPageOptions(QCommandLineParser &parser);
// A Russian message when a value is wrong.
std::optional<QString> readPageOptions(const QCommandLineParser &parser, PageOptions &options);
// The help's lines on them.
QString pageOptionsHelp();
// "Распознавание: страница 3 из 20" on standard error when it is a terminal; nothing otherwise.
std::function<void(int done, int pages)> terminalPageProgress();

} // namespace brevaro

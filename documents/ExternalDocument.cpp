#include "documents/ExternalDocument.h"

#include "documents/DocumentLines.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace brevaro {

namespace {

constexpr int StartTimeout = 10000; // ms
constexpr int RunTimeout = 120000;  // ms

} // namespace

Expected<QByteArray> readWithCatdoc(const QString &path, const QString &shown)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("catdoc"));
    if (program.isEmpty())
        return Unexpected{
            QStringLiteral("Документ «%1» не прочитан: для файлов .doc и .rtf нужна программа "
                           "catdoc — установите пакет catdoc (apt-get install catdoc).")
                .arg(shown)};
    QProcess process;
    // An absolute path never reads as an option, whatever the file is called.
    process.start(program, {QStringLiteral("-d"), QStringLiteral("utf-8"), QStringLiteral("-w"),
                            QFileInfo(path).absoluteFilePath()});
    if (!process.waitForStarted(StartTimeout))
        return Unexpected{QStringLiteral("Документ «%1» не прочитан: не удалось запустить "
                                         "catdoc: %2.")
                              .arg(shown, process.errorString())};
    QByteArray out;
    bool tooLarge = false;
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(RunTimeout) && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return Unexpected{
                QStringLiteral("Документ «%1» не прочитан: catdoc не ответил за %2 с.")
                    .arg(shown)
                    .arg(RunTimeout / 1000)};
        }
        out += process.readAllStandardOutput();
        if (out.size() > DocumentLines::MaxSize) {
            tooLarge = true;
            process.kill();
            process.waitForFinished();
            break;
        }
    }
    out += process.readAllStandardOutput();
    if (tooLarge)
        return Unexpected{
            QStringLiteral("Документ «%1» не прочитан: текст документа слишком велик.").arg(shown)};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString reason =
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        return Unexpected{
            QStringLiteral("Документ «%1» не прочитан: catdoc завершился с ошибкой "
                           "(%2).")
                .arg(shown, reason.isEmpty() ? QString::number(process.exitCode()) : reason)};
    }
    // Tabs read as spaces; other control characters (page breaks and the like) go.
    QByteArray text;
    text.reserve(out.size());
    for (char c : std::as_const(out)) {
        if (c == '\t')
            text += ' ';
        else if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 32)
            text += c;
    }
    return text;
}

} // namespace brevaro

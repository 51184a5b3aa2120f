/*
 * Runs catdoc on a file, gathers its output within a time and a size limit, and tidies the blanks
 * and control characters of the text. Control goes through finding the program, starting it,
 * draining its output, checking how it ended and only then filtering the bytes. Each failure
 * returns a message of its own with the shown name in it.
 */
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
    // The timeout applies to each wait, not to the whole run, so a slow document passes as long as
    // output keeps coming. A wait also fails when the process ends, hence the second look at the
    // state before calling it a timeout.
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
    // Takes what is still buffered when catdoc ended before the loop first looked at its state.
    out += process.readAllStandardOutput();
    // Must come before the exit check: a killed process does not count as a normal exit, and the
    // size would be reported as a catdoc error.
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
    // As a .docx's lines are read: indentation is not text, and a tab (after a list number)
    // with the spaces beside it reads as one space; other control characters (page breaks) go.
    QByteArray text;
    // Works on UTF-8 bytes: the cast to unsigned keeps the bytes of non-ASCII letters, which are
    // negative where char is signed. For example "  1.\t Text" becomes "1. Text".
    text.reserve(out.size());
    for (qsizetype i = 0; i < out.size();) {
        const char c = out[i];
        if (c != ' ' && c != '\t') {
            if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 32)
                text += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < out.size() && (out[end] == ' ' || out[end] == '\t'))
            ++end;
        const QByteArrayView blanks = QByteArrayView(out).sliced(i, end - i);
        const bool lineStart = text.isEmpty() || text.endsWith('\n') || text.endsWith('\r');
        if (!lineStart)
            text += blanks.contains('\t') ? QByteArrayView(" ") : blanks;
        i = end;
    }
    return text;
}

} // namespace brevaro

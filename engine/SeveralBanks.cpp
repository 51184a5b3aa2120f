#include "engine/SeveralBanks.h"

#include "documents/DocumentText.h"
#include "engine/TestRecords.h"
#include "text/TestCursor.h"

#include <QDir>
#include <QHash>
#include <algorithm>

namespace brevaro {

namespace {

QString shownName(const QString &path)
{
    return path == QLatin1String("-") ? QStringLiteral("стандартный ввод")
                                      : QDir::toNativeSeparators(path);
}

// Where line of a file's text comes from: the file's own line, or where its reader took it from.
LineOrigins::Origin originIn(const TestText &text, const QString &shown, qint64 line)
{
    if (const auto &origins = text.origins()) {
        LineOrigins::Origin o = origins->origin(line);
        if (o.file.isEmpty())
            o.file = shown;
        return o;
    }
    return {shown, line};
}

} // namespace

JoinResult loadBanks(const QStringList &paths, const TestText::LoadOptions &options,
                     const ConversionSettings &settings)
{
    JoinedBanks out;
    QByteArray lines;
    auto origins = std::make_shared<LineOrigins>();
    // The pages of lines read from PDFs and pictures, and the words read unsurely, moved to
    // the lines of the bank; none when no file was read from pages.
    auto pageNotes = std::make_shared<PageNotes>();
    bool fromPages = false;
    QStringList notes, kinds;
    QHash<QByteArray, LineOrigins::Origin> seen;
    qint64 line = 1;
    for (qsizetype from = 0; from < paths.size();) {
        const QString &path = paths.at(from);
        // Pictures given one after another are the pages of one bank, photographed page by page.
        qsizetype pictures = 0;
        while (from + pictures < paths.size() &&
               documentKind(paths.at(from + pictures)) == DocumentKind::Image)
            ++pictures;
        TestText::LoadResult loaded =
            pictures > 1 ? TestText::loadPictures(paths.mid(from, pictures), options)
                         : TestText::load(path, options);
        if (!loaded)
            return Unexpected{loaded.error()};
        const TestText &text = *loaded;
        const QString shown = shownName(path);
        const qsizetype files = std::max<qsizetype>(pictures, 1);
        from += files;
        out.files += files;
        notes += text.notes();
        if (text.replacedCount() > 0)
            notes.append(QStringLiteral("%1: %2").arg(shown, text.replacementNote()));
        const PageNotes *pages = text.pageNotes().get();
        std::vector<qint64> joinedLine; // by the file's line, from 1
        if (pages) {
            fromPages = true;
            pageNotes->recognisedPages += pages->recognisedPages;
            joinedLine.assign(pages->linePages.size() + 1, 0);
        }
        QHash<QByteArray, LineOrigins::Origin> here;
        // The tests' records, in the order of the tests: those with a question line have one.
        const RecordList records = readTestRecords(text, settings);
        size_t next = 0;
        TestCursor cursor(text.internal());
        std::vector<QByteArrayView> raw;
        TestBlock block;
        while (cursor.next(raw)) {
            block.clear();
            for (const QByteArrayView l : raw)
                block.append(text.encoding().decodeToString(l));
            const LineOrigins::Origin at = originIn(text, shown, cursor.firstLine());
            if (next < records.records.size() && records.records[next].line == cursor.firstLine()) {
                const QByteArray identity = recordIdentity(records, records.records[next++]);
                if (const auto first = seen.constFind(identity); first != seen.constEnd()) {
                    out.repeats.push_back({at.file, at.line, first->file, first->line});
                    continue;
                }
                if (!here.contains(identity))
                    here.insert(identity, at);
            }
            if (line > 1) {
                lines += '\n';
                pageNotes->linePages.push_back(0);
                origins->add(line++, at.file, at.line, false);
            }
            for (qsizetype i = 0; i < block.size(); ++i) {
                lines += block.at(i).toUtf8() + '\n';
                const qint64 own = cursor.firstLine() + i;
                const LineOrigins::Origin o = originIn(text, shown, own);
                const bool paged = pages && size_t(own) < joinedLine.size();
                if (paged)
                    joinedLine[size_t(own)] = line;
                pageNotes->linePages.push_back(paged ? pages->linePages[size_t(own - 1)] : 0);
                origins->add(line++, o.file, o.line, false);
            }
        }
        if (pages) {
            for (const PageNotes::Unsure &u : pages->unsure) {
                if (u.line > 0 && size_t(u.line) < joinedLine.size() && joinedLine[size_t(u.line)])
                    pageNotes->unsure.push_back({joinedLine[size_t(u.line)], u.page, u.word});
            }
        }
        // Repeats inside one file are the file's own: only later files' are left out.
        for (auto it = here.constBegin(); it != here.constEnd(); ++it)
            seen.insert(it.key(), it.value());
    }
    out.text =
        TestText::fromLines(std::move(lines), QStringLiteral("банк из %1 файлов").arg(out.files),
                            std::move(origins), std::move(notes));
    if (fromPages)
        out.text.setPageNotes(std::move(pageNotes));
    return out;
}

QString repeatsNote(const JoinedBanks &banks)
{
    if (banks.repeats.empty())
        return {};
    return QStringLiteral("повторов из других файлов пропущено: %1").arg(banks.repeats.size());
}

} // namespace brevaro

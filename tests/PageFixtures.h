#pragma once

// Test banks set on pages by the suites themselves: PDFs written with QPdfWriter in one or more
// columns, with running heads and page numbers, and pictures of their pages as a scanner or a
// phone gives them.

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <cmath>

// A bank line; an empty text parts two tests.
struct BankLine
{
    QString text;
    bool bold = false;
};
using Bank = QList<BankLine>;

// How the bank is set.
struct PageSetup
{
    int columns = 1;
    QString runningHead; // on top of every page
    bool pageNumbers = false;
    double fontPoints = 11;
    QPageSize pageSize = QPageSize(QPageSize::A5);
    double marginPoints = 40;
    double gutterPoints = 24;
    // Extra room below every line, as a paragraph style's spacing below gives.
    double spacingBelow = 0;
};

// A bank of Russian tests with long questions (they wrap in a narrow column) and a bold answer in
// each; `count` tests.
inline Bank sampleBank(int count)
{
    static const QStringList subjects = {
        QStringLiteral("столица государства, в котором находится самая высокая гора Европы"),
        QStringLiteral("автор романа"),
        QStringLiteral("химический элемент с наименьшей атомной массой"),
        QStringLiteral("единица измерения силы тока в Международной системе единиц"),
        QStringLiteral("океан"),
        QStringLiteral("планета Солнечной системы, известная своими кольцами из льда и пыли"),
    };
    static const QStringList answers = {
        QStringLiteral("Москва"), QStringLiteral("Толстой"),     QStringLiteral("водород"),
        QStringLiteral("ампер"),  QStringLiteral("Тихий океан"), QStringLiteral("Сатурн"),
        QStringLiteral("Париж"),  QStringLiteral("Гоголь"),      QStringLiteral("гелий"),
        QStringLiteral("вольт"),  QStringLiteral("Индийский"),   QStringLiteral("Юпитер"),
    };
    Bank bank;
    for (int t = 0; t < count; ++t) {
        if (t > 0)
            bank.append(BankLine{});
        const QString &subject = subjects[t % subjects.size()];
        bank.append(BankLine{
            QStringLiteral("%1. Укажите, как называется %2 (вопрос %1)?").arg(t + 1).arg(subject)});
        const int right = t % 3;
        for (int a = 0; a < 3; ++a)
            bank.append(BankLine{QStringLiteral("%1) %2 %3")
                                     .arg(QChar(u'а' + a))
                                     .arg(answers[(t + a * 5) % answers.size()])
                                     .arg(t + 1),
                                 a == right});
    }
    return bank;
}

// The bank as the same tests typed in a text file; marked lines end in sign.
inline QString typedBank(const Bank &bank, const QString &sign = {})
{
    QStringList lines;
    for (const BankLine &line : bank)
        lines << (line.bold && !sign.isEmpty() ? line.text + u' ' + sign : line.text);
    return lines.join(u'\n');
}

// The words of text broken into lines no wider than width.
inline QStringList wrapped(const QString &text, const QFontMetricsF &metrics, double width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Writes the bank to path as a PDF: lines flow down the columns and pages; an empty line is a
// line's room left empty.
inline bool writeBankPdf(const QString &path, const Bank &bank, const PageSetup &setup)
{
    QPdfWriter writer(path);
    writer.setPageSize(setup.pageSize);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont plain(QStringLiteral("DejaVu Serif"));
    plain.setPointSizeF(setup.fontPoints);
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetricsF metrics(plain, &writer), boldMetrics(bold, &writer);
    const double step = metrics.lineSpacing() + setup.spacingBelow;
    const QSizeF page = setup.pageSize.size(QPageSize::Point);
    const double top = setup.marginPoints + (setup.runningHead.isEmpty() ? 0 : 2.5 * step);
    const double bottom = page.height() - setup.marginPoints - (setup.pageNumbers ? 2.5 * step : 0);
    const double columnWidth =
        (page.width() - 2 * setup.marginPoints - (setup.columns - 1) * setup.gutterPoints) /
        setup.columns;
    int pageNumber = 1, column = 0;
    double y = top;
    auto decorate = [&] {
        painter.setFont(plain);
        if (!setup.runningHead.isEmpty())
            painter.drawText(QPointF(setup.marginPoints, setup.marginPoints + metrics.ascent()),
                             setup.runningHead);
        if (setup.pageNumbers) {
            const QString n = QString::number(pageNumber);
            painter.drawText(QPointF((page.width() - metrics.horizontalAdvance(n)) / 2,
                                     page.height() - setup.marginPoints),
                             n);
        }
    };
    auto nextLine = [&] {
        y += step;
        if (y + metrics.height() <= bottom)
            return;
        y = top;
        if (++column < setup.columns)
            return;
        column = 0;
        ++pageNumber;
        writer.newPage();
        decorate();
    };
    decorate();
    for (const BankLine &line : bank) {
        painter.setFont(line.bold ? bold : plain);
        const QStringList parts =
            wrapped(line.text, line.bold ? boldMetrics : metrics, columnWidth);
        if (parts.isEmpty()) {
            nextLine();
            continue;
        }
        for (const QString &part : parts) {
            const double left = setup.marginPoints + column * (columnWidth + setup.gutterPoints);
            painter.drawText(QPointF(left, y + metrics.ascent()), part);
            nextLine();
        }
    }
    return painter.end();
}

// A page picture made worse the way a phone photo is: turned by `degrees`, with grey noise and
// JPEG artefacts when `quality` is below 100.
inline QImage photographed(const QImage &page, double degrees, int noise, quint32 seed)
{
    // Turned with transparent corners, laid on a lighter table.
    const QImage turned = page.convertToFormat(QImage::Format_ARGB32)
                              .transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
    QImage out(turned.size(), QImage::Format_Grayscale8);
    out.fill(235);
    QPainter p(&out);
    p.drawImage(0, 0, turned);
    p.end();
    if (noise > 0) {
        QRandomGenerator random(seed);
        for (int y = 0; y < out.height(); ++y) {
            uchar *row = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x)
                row[x] =
                    uchar(std::clamp(int(row[x]) + random.bounded(2 * noise + 1) - noise, 0, 255));
        }
    }
    return out;
}

// The pages as one multi-page TIFF, grey and uncompressed, saying they are at dpi.
inline bool writeTiff(const QString &path, const QList<QImage> &pages, quint32 dpi)
{
    QByteArray out("II*\0", 4);
    auto put16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xffff));
        put16(quint16(v >> 16));
    };
    auto at32 = [&](qsizetype offset, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[offset + i] = char((v >> (8 * i)) & 0xff);
    };
    qsizetype link = out.size(); // where the offset of the next directory goes
    put32(0);
    for (const QImage &page : pages) {
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        const quint32 strip = quint32(out.size());
        for (int y = 0; y < grey.height(); ++y)
            out.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
        if (out.size() % 2)
            out.append('\0');
        const quint32 resolution = quint32(out.size());
        put32(dpi);
        put32(1);
        at32(link, quint32(out.size()));
        const quint32 size = quint32(grey.width()) * quint32(grey.height());
        const quint32 entries[][3] = {
            {256, 4, quint32(grey.width())},
            {257, 4, quint32(grey.height())}, // size
            {258, 3, 8},
            {259, 3, 1},
            {262, 3, 1}, // 8 bits, raw, black is 0
            {273, 4, strip},
            {277, 3, 1},
            {278, 4, quint32(grey.height())},
            {279, 4, size},
            {282, 5, resolution},
            {283, 5, resolution},
            {296, 3, 2}, // per inch
        };
        put16(quint16(std::size(entries)));
        for (const auto &[tag, type, value] : entries) {
            put16(quint16(tag));
            put16(quint16(type));
            put32(1);
            if (type == 3) {
                put16(quint16(value));
                put16(0);
            } else {
                put32(value);
            }
        }
        link = out.size();
        put32(0);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

#include "exports/AnkiNotes.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtEndian>

namespace brevaro::anki {

namespace {

quint64 hash64(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    return qFromBigEndian<quint64>(digest.constData());
}

QString optionText(const TestOption &option)
{
    return option.label.isEmpty() ? option.text : option.label + u' ' + option.text;
}

QString rightAnswers(const TestRecord &record)
{
    QStringList right;
    for (const TestOption &option : record.options) {
        if (option.right)
            right.append(option.text);
    }
    return right.join(QStringLiteral("; "));
}

} // namespace

const QStringList &fieldNames()
{
    static const QStringList names{QStringLiteral("Вопрос"), QStringLiteral("Варианты"),
                                   QStringLiteral("Ответ"), QStringLiteral("Сокращение")};
    return names;
}

QStringList noteFields(const TestRecord &record)
{
    QStringList options, right;
    for (const TestOption &option : record.options) {
        options.append(optionText(option).toHtmlEscaped());
        if (option.right)
            right.append(optionText(option).toHtmlEscaped());
    }
    return {record.question.toHtmlEscaped(), options.join(QStringLiteral("<br>")),
            right.join(QStringLiteral("<br>")), record.key.toHtmlEscaped()};
}

std::vector<QString> noteGuids(const RecordList &bank, const QString &bankName)
{
    std::vector<QString> guids;
    guids.reserve(bank.records.size());
    QSet<QString> taken;
    taken.reserve(qsizetype(bank.records.size()));
    for (const TestRecord &record : bank.records) {
        const QString base = bankName + u'\x1f' + normalisedQuestion(record.question);
        QString guid = base91(hash64(base));
        if (taken.contains(guid))
            guid = base91(hash64(base + u'\x1f' + normalisedText(rightAnswers(record))));
        for (qint64 n = 2; taken.contains(guid); ++n)
            guid = base91(hash64(base + u'\x1f' + QString::number(n)));
        taken.insert(guid);
        guids.push_back(guid);
    }
    return guids;
}

QString base91(quint64 value)
{
    static const char table[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                "!#$%&()*+,-./:;<=>?@[]^_`{|}~";
    static_assert(sizeof table == 92);
    QString out;
    do {
        out.prepend(QLatin1Char(table[value % 91]));
        value /= 91;
    } while (value != 0);
    return out;
}

} // namespace brevaro::anki

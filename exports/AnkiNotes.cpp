#include "exports/AnkiNotes.h"

#include "exports/TextExports.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtEndian>

namespace brevaro::anki {

namespace {

quint64 hash64(const QByteArray &bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    return qFromBigEndian<quint64>(digest.constData());
}

void appendOption(QByteArray &out, const TestOption &option)
{
    if (!option.label.isEmpty()) {
        textexports::appendHtmlEscaped(out, option.label);
        out += ' ';
    }
    textexports::appendHtmlEscaped(out, option.text);
}

} // namespace

const QStringList &fieldNames()
{
    static const QStringList names{QStringLiteral("Вопрос"), QStringLiteral("Варианты"),
                                   QStringLiteral("Ответ"), QStringLiteral("Сокращение")};
    return names;
}

void appendNoteFields(QByteArray &out, const RecordList &bank, const TestRecord &record)
{
    textexports::appendHtmlEscaped(out, record.question);
    out += '\x1f';
    bool first = true;
    for (const TestOption &option : bank.optionsOf(record)) {
        if (!first)
            out += "<br>";
        first = false;
        appendOption(out, option);
    }
    out += '\x1f';
    first = true;
    for (const TestOption &option : bank.optionsOf(record)) {
        if (!option.right)
            continue;
        if (!first)
            out += "<br>";
        first = false;
        appendOption(out, option);
    }
    out += '\x1f';
    textexports::appendHtmlEscaped(out, record.key);
}

std::vector<QByteArray> noteGuids(const RecordList &bank, const QString &bankName)
{
    std::vector<QByteArray> guids;
    guids.reserve(bank.records.size());
    QSet<QByteArray> taken;
    taken.reserve(qsizetype(bank.records.size()));
    const QByteArray name = bankName.toUtf8() + '\x1f';
    for (const TestRecord &record : bank.records) {
        const QByteArray base = name + normalisedQuestion(record.question);
        QByteArray guid = base91(hash64(base));
        if (taken.contains(guid))
            guid = base91(hash64(base + '\x1f' + recordIdentity(bank, record)));
        for (qint64 n = 2; taken.contains(guid); ++n)
            guid = base91(hash64(base + '\x1f' + QByteArray::number(n)));
        taken.insert(guid);
        guids.push_back(guid);
    }
    return guids;
}

QByteArray base91(quint64 value)
{
    static const char table[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                "!#$%&()*+,-./:;<=>?@[]^_`{|}~";
    static_assert(sizeof table == 92);
    char out[16];
    int at = 16;
    do {
        out[--at] = table[value % 91];
        value /= 91;
    } while (value != 0);
    return QByteArray(out + at, 16 - at);
}

} // namespace brevaro::anki

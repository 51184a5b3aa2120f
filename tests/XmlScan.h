#pragma once

// The tokens of a document handed to the XML scanner in pieces, as one text, for suites and fuzz
// targets that compare scans.

#include "documents/XmlScanner.h"

#include <QList>
#include <QString>

struct Scanned
{
    QString events; // tags as <name attribute=value> and </name>, text as it is
    QString error;
    qint64 line = 0;
    qint64 column = 0;
};

// Scans the document given in pieces, each added only when the scanner asks for more.
inline Scanned scan(const QList<QByteArrayView> &pieces)
{
    brevaro::XmlScanner s;
    Scanned out;
    QByteArray events;
    qsizetype next = 0;
    for (;;) {
        switch (s.next()) {
        case brevaro::XmlScanner::Token::NeedData:
            if (next < pieces.size())
                s.addData(pieces[next++]);
            else
                s.finish();
            continue;
        case brevaro::XmlScanner::Token::StartElement:
            events += '<' + s.qualifiedName().toByteArray();
            for (const brevaro::XmlScanner::Attribute &a : s.attributes())
                events += ' ' + a.qualifiedName.toByteArray() + '=' + a.value.toByteArray();
            events += '>';
            continue;
        case brevaro::XmlScanner::Token::EndElement:
            events += "</" + s.qualifiedName().toByteArray() + '>';
            continue;
        case brevaro::XmlScanner::Token::Characters:
            events += s.text().toByteArray();
            continue;
        case brevaro::XmlScanner::Token::EndDocument:
            break;
        case brevaro::XmlScanner::Token::Invalid:
            out.error = s.errorString();
            out.line = s.lineNumber();
            out.column = s.columnNumber();
            break;
        }
        break;
    }
    out.events = QString::fromUtf8(events);
    return out;
}

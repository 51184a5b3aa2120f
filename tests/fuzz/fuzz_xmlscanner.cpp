// The XML scanner alone: a document scanned whole and the same bytes handed over in pieces cut
// where the input's first bytes say give the same tokens and the same error at the same place.

#include "documents/XmlScanner.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevaro;

namespace {

struct Scanned
{
    QByteArray events;
    QString error;
    qint64 line = 0;
    qint64 column = 0;
};

Scanned scan(const QList<QByteArrayView> &pieces)
{
    XmlScanner s;
    Scanned out;
    qsizetype next = 0;
    for (;;) {
        switch (s.next()) {
        case XmlScanner::Token::NeedData:
            if (next < pieces.size())
                s.addData(pieces[next++]);
            else
                s.finish();
            continue;
        case XmlScanner::Token::StartElement:
            out.events += '<' + s.qualifiedName().toByteArray();
            for (const XmlScanner::Attribute &a : s.attributes())
                out.events += ' ' + a.qualifiedName.toByteArray() + '=' + a.value.toByteArray();
            out.events += '>';
            continue;
        case XmlScanner::Token::EndElement:
            out.events += "</" + s.qualifiedName().toByteArray() + '>';
            continue;
        case XmlScanner::Token::Characters:
            out.events += s.text().toByteArray();
            continue;
        case XmlScanner::Token::EndDocument:
            return out;
        case XmlScanner::Token::Invalid:
            out.error = s.errorString();
            out.line = s.lineNumber();
            out.column = s.columnNumber();
            return out;
        }
    }
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_xmlscanner: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte seeds the cuts; the rest is the document.
    std::uint32_t state = data[0] * 2654435761u + 1;
    const QByteArrayView xml(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<QByteArrayView> pieces;
    for (qsizetype at = 0; at < xml.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype length = std::min<qsizetype>(1 + (state >> 16) % 64, xml.size() - at);
        pieces.append(xml.sliced(at, length));
        at += length;
    }
    const Scanned whole = scan({xml});
    const Scanned cut = scan(pieces);
    // Text before an error may come in other parts or not at all.
    if (whole.error.isEmpty() && cut.events != whole.events)
        fail("the tokens differ with the cuts");
    if (cut.error != whole.error)
        fail("the error differs with the cuts");
    if (cut.line != whole.line || cut.column != whole.column)
        fail("the place of the error differs with the cuts");
    return 0;
}

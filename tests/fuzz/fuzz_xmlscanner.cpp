// The XML scanner alone: a document scanned whole and the same bytes handed over in pieces cut
// where the input's first bytes say give the same tokens and the same error at the same place.

#include "../XmlScan.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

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

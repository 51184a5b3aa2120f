#pragma once

#include "documents/XmlPart.h"

#include <QByteArray>
#include <array>
#include <string>

namespace brevaro {

// What reading an element's content gave, kept by the content's bytes for the last few different
// contents. The paragraphs and runs of a document mostly repeat the properties of one before
// them, and comparing their bytes costs far less than scanning them again.
//
// The rule this rests on: what reading the content gives depends only on its bytes and its
// depth, never on what was read before it or elsewhere. A reader that breaks it gives wrong
// results only where contents repeat; the differential fuzz target (fuzz_differential) and
// tst_documents' pieces read with the skip on and off and compare.
template <class Result, int Size = 4> class KnownContents
{
public:
    // Longer contents are always read.
    static constexpr qsizetype MaxContent = 1024;

    // Switched off, every content is read and nothing is skipped: the plain path.
    explicit KnownContents(bool skipping = true) : m_skipping(skipping) {}

    // Reads the content of the element whose start tag was just read, up to and with its end tag,
    // by read(Result &) -> bool into a fresh result, and gives that result; nullptr when the
    // reading failed. When the content's bytes and end tag are those of one read before at this
    // depth, skips them instead and gives what reading them gave.
    template <class Read> const Result *read(XmlPart &part, Read read)
    {
        if (!m_skipping) {
            m_known[0].result = Result();
            return read(m_known[0].result) ? &m_known[0].result : nullptr;
        }
        const XmlScanner &xml = part.xml();
        const QByteArrayView ahead = xml.contentAhead();
        const XmlBytes name = xml.qualifiedName();
        for (const Known &known : m_known) {
            const qsizetype size = qsizetype(known.bytes.size()) - known.startTag;
            if (known.depth == xml.depth() && ahead.size() >= size &&
                known.name.size() == name.size() &&
                sameBytes(known.name.constData(), name.data(), name.size()) &&
                std::memcmp(ahead.data(), known.bytes.data() + known.startTag, size_t(size)) == 0 &&
                part.skipElementRest(size, known.endTag))
                return &known.result;
        }

        // Kept only once the reading ends at the end tag found here: the first such text may be
        // in a comment, or end an element of the same name inside.
        const qint64 from = xml.scanned();
        const int depth = xml.depth();
        const QByteArrayView startTag = xml.startTag();
        std::string endTag = "</";
        endTag.append(name.data(), size_t(name.size())).push_back('>');
        const qsizetype at =
            ahead.first(std::min(ahead.size(), MaxContent + qsizetype(endTag.size())))
                .indexOf(QByteArrayView(endTag.data(), qsizetype(endTag.size())));
        Known &next = m_known[m_next];
        next.depth = -1;
        if (at >= 0) {
            next.bytes.assign(startTag.data(), size_t(startTag.size()));
            next.bytes.append(ahead.data(), size_t(at));
            next.bytes += endTag;
            next.name = name.toByteArray();
            next.startTag = startTag.size();
        }
        next.result = Result();
        if (!read(next.result))
            return nullptr;
        if (at >= 0 && xml.scanned() == from + at + qsizetype(endTag.size())) {
            next.depth = depth;
            next.endTag = qsizetype(endTag.size());
            m_next = (m_next + 1) % Size;
        }
        return &next.result;
    }

    // Where an element's start tag just read is followed by a whole element read before, at the
    // depth it was read at: skips that element and gives what reading it gave. nullptr when none
    // follows; nothing is read then.
    const Result *skipKnown(XmlPart &part) const
    {
        if (!m_skipping)
            return nullptr;
        const XmlScanner &xml = part.xml();
        const QByteArrayView ahead = xml.contentAhead();
        for (const Known &known : m_known) {
            const qsizetype size = qsizetype(known.bytes.size());
            if (known.depth == xml.depth() + 1 && ahead.size() >= size &&
                std::memcmp(ahead.data(), known.bytes.data(), size_t(size)) == 0 &&
                part.skipContent(size))
                return &known.result;
        }
        return nullptr;
    }

private:
    struct Known
    {
        std::string bytes; // the element: its start tag, its content and its end tag
        QByteArray name;
        qsizetype startTag = 0;
        qsizetype endTag = 0;
        int depth = -1; // -1 while nothing is known
        Result result;
    };
    std::array<Known, Size> m_known;
    int m_next = 0;
    bool m_skipping;
};

} // namespace brevaro

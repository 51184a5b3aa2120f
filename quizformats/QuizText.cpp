/*
 * Turns the bytes and the marked-up text of a quiz file into plain strings for the readers.
 * importQuiz passes GIFT and Aiken files through decodedText before they are parsed, while the
 * Moodle XML reader gets the raw bytes. The question and answer texts found later go through
 * htmlAsText or simplified; both end in QString::simplified, so a line feed never survives into a
 * text.
 */
#include "quizformats/QuizText.h"

#include "text/EncodingDetection.h"

namespace brevaro::quiz {

QString simplified(QStringView text)
{
    return text.toString().simplified();
}

QString htmlAsText(QStringView html)
{
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        if (c == u'<') {
            // Without a ">" further on this is no tag, so "a < b" is kept whole.
            const qsizetype end = html.indexOf(u'>', i);
            if (end < 0) {
                out += html.sliced(i);
                break;
            }
            // A tag may stand between two words, as <br> does.
            out += u' ';
            i = end;
            continue;
        }
        if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            // A name has 1 to 9 characters; a ";" farther off belongs to the sentence, and the "&"
            // stays. A missing ";" gives -1 and fails the first test.
            if (end > i + 1 && end - i <= 10) {
                const QStringView name = html.sliced(i + 1, end - i - 1);
                static const struct
                {
                    const char *name;
                    char16_t c;
                } entities[] = {{"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
                                {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
                bool known = false;
                for (const auto &e : entities) {
                    if (name == QLatin1String(e.name)) {
                        out += QChar(e.c);
                        known = true;
                    }
                }
                // "&#1078;" and "&#x436;" both give U+0436.
                if (!known && name.startsWith(u'#')) {
                    bool ok = false;
                    const uint code =
                        name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"))
                            ? name.sliced(2).toUInt(&ok, 16)
                            : name.sliced(1).toUInt(&ok, 10);
                    if (ok && code > 0 && code <= 0x10FFFF) {
                        const char32_t cp = code;
                        out += QString::fromUcs4(&cp, 1);
                        known = true;
                    }
                }
                if (known) {
                    // Going on after the ";" decodes each entity once: "&amp;lt;" becomes "&lt;",
                    // not "<".
                    i = end;
                    continue;
                }
            }
        }
        out += c;
    }
    return out.simplified();
}

QString decodedText(QByteArrayView bytes)
{
    const Detection detected = detectEncoding(bytes);
    const TextEncoding &encoding = detected.encoding;
    // The mark is cut off before decoding, so it does not become the first character of the text.
    const QByteArrayView body =
        bytes.sliced(encoding.hasBom() ? encoding.byteOrderMark().size() : 0);
    if (encoding.internalIsFile())
        return encoding.decodeToString(body);
    return encoding.decodeToString(encoding.transcode(body).bytes);
}

} // namespace brevaro::quiz

#include "conversion/DocumentLines.h"

#include <algorithm>

namespace brevaro {

void TextFormat::apply(const TextFormat &over)
{
    for (auto field : {&TextFormat::bold, &TextFormat::underline, &TextFormat::highlight,
                       &TextFormat::color, &TextFormat::hidden}) {
        if (over.*field)
            this->*field = over.*field;
    }
}

bool TextFormat::has(MarkedBy marking) const
{
    switch (marking) {
    case MarkedBy::None:
        return false;
    case MarkedBy::Bold:
        return bold.value_or(false);
    case MarkedBy::Underline:
        return underline.value_or(false);
    case MarkedBy::Highlight:
        return highlight.value_or(false);
    case MarkedBy::Color:
        return color.value_or(false);
    }
    return false;
}

namespace {

// The character that valid UTF-8 text holds at i, and where the next one starts.
char32_t characterAt(QByteArrayView text, qsizetype &i)
{
    char32_t c = uchar(text[i]);
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= 0x7F >> more;
    for (int k = 0; k < more && i + 1 < text.size(); ++k)
        c = c << 6 | (uchar(text[++i]) & 0x3F);
    ++i;
    return c;
}

char32_t lastCharacter(QByteArrayView text)
{
    qsizetype start = text.size() - 1;
    while (start > 0 && (uchar(text[start]) & 0xC0) == 0x80)
        --start;
    return characterAt(text, start);
}

} // namespace

DocumentLines::DocumentLines(MarkedBy marking, QString sign)
    : m_marking(sign.isEmpty() ? MarkedBy::None : marking), m_sign(sign.toUtf8())
{
    // No control character reaches the lines, the sign's no more than the document's.
    for (char &c : m_sign) {
        if (uchar(c) < 32)
            c = ' ';
    }
}

void DocumentLines::append(QByteArrayView text, const TextFormat &format)
{
    if (text.isEmpty() || format.hidden.value_or(false))
        return;
    const qsizetype start = m_line.size();
    m_line.append(text);
    char *const line = m_line.data();
    bool visible = false;
    for (qsizetype i = start; i < m_line.size(); ++i) {
        const uchar c = uchar(line[i]);
        if (c < 0x80) {
            if (c < 32 || c == 0x7f)
                line[i] = ' ';
            else
                visible = visible || c != ' ';
        } else if (!visible && c >= 0xC0) {
            // Spaces beyond ASCII begin with one of these bytes (U+00A0, U+1680, U+2000 and on,
            // U+3000); any other character is visible.
            if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) {
                visible = true;
                continue;
            }
            qsizetype next = i;
            visible = !QChar::isSpace(characterAt(m_line, next));
            i = next - 1;
        }
    }
    if (visible && m_marking != MarkedBy::None) {
        m_anyVisible = true;
        m_allMarked = m_allMarked && format.has(m_marking);
    }
}

void DocumentLines::appendLabel(QByteArrayView text)
{
    const qsizetype start = m_line.size();
    m_line.append(text);
    for (qsizetype i = start; i < m_line.size(); ++i) {
        if (uchar(m_line[i]) < 32)
            m_line[i] = ' ';
    }
}

void DocumentLines::endLine()
{
    if (m_anyVisible && m_allMarked && !m_line.contains(m_sign)) {
        if (!m_line.isEmpty() && !QChar::isSpace(lastCharacter(m_line)))
            m_line.append(' ');
        m_line.append(m_sign);
    }
    // Room grows by doubling in place: a reallocation moves no text, where an append that
    // outgrows the room would copy all of it.
    const qsizetype needed = m_out.size() + m_line.size() + 1;
    if (needed > m_out.capacity())
        m_out.reserve(std::max(needed, 2 * m_out.capacity()));
    if (m_started)
        m_out.append('\n');
    m_started = true;
    m_lastEmpty = m_line.isEmpty();
    m_out.append(QByteArrayView(m_line));
    m_line.resize(0);
    m_anyVisible = false;
    m_allMarked = true;
}

void DocumentLines::separate()
{
    if (!m_line.isEmpty())
        endLine();
    if (m_started && !m_lastEmpty)
        endLine();
}

QByteArray DocumentLines::take()
{
    if (!m_line.isEmpty())
        endLine();
    return std::move(m_out);
}

} // namespace brevaro

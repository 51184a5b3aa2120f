#include "conversion/DocumentLines.h"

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

DocumentLines::DocumentLines(MarkedBy marking, QString sign)
    : m_marking(sign.isEmpty() ? MarkedBy::None : marking), m_sign(std::move(sign))
{
}

void DocumentLines::append(QStringView text, const TextFormat &format)
{
    if (text.isEmpty() || format.hidden.value_or(false))
        return;
    const qsizetype start = m_line.size();
    m_line.append(text);
    bool visible = false;
    for (qsizetype i = start; i < m_line.size(); ++i) {
        QChar &c = m_line[i];
        if (c.unicode() < 32 || c.unicode() == 0x7f)
            c = u' ';
        else if (!c.isSpace())
            visible = true;
    }
    if (visible && m_marking != MarkedBy::None) {
        m_anyVisible = true;
        m_allMarked = m_allMarked && format.has(m_marking);
    }
}

void DocumentLines::appendLabel(QStringView text)
{
    const qsizetype start = m_line.size();
    m_line.append(text);
    for (qsizetype i = start; i < m_line.size(); ++i) {
        if (m_line[i].unicode() < 32)
            m_line[i] = u' ';
    }
}

void DocumentLines::endLine()
{
    if (m_started)
        m_out.append('\n');
    m_started = true;
    if (m_anyVisible && m_allMarked && !m_line.contains(m_sign)) {
        if (!m_line.isEmpty() && !m_line.back().isSpace())
            m_line.append(u' ');
        m_line.append(m_sign);
    }
    m_lastEmpty = m_line.isEmpty();
    m_out.append(m_line.toUtf8());
    m_line.clear();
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

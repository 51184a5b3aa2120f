#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace brevaro {

// Whether the n bytes at a and b are equal; names are short, and a call to memcmp would cost more
// than comparing them.
inline bool sameBytes(const char *a, const char *b, qsizetype n)
{
    const auto word = [](const char *p, auto size) {
        decltype(size) w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8 && n <= 16)
        return word(a, quint64()) == word(b, quint64()) &&
               word(a + n - 8, quint64()) == word(b + n - 8, quint64());
    if (n >= 4 && n < 8)
        return word(a, quint32()) == word(b, quint32()) &&
               word(a + n - 4, quint32()) == word(b + n - 4, quint32());
    if (n < 4) {
        for (qsizetype i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    return std::memcmp(a, b, size_t(n)) == 0;
}

// A name, value or text from the scanner. It compares with a literal inline: a document is
// millions of such comparisons.
class XmlBytes : public QByteArrayView
{
public:
    using QByteArrayView::QByteArrayView;
    XmlBytes(QByteArrayView bytes) : QByteArrayView(bytes) {}

    template <size_t N> bool operator==(const char (&literal)[N]) const
    {
        return size() == qsizetype(N - 1) && std::memcmp(data(), literal, N - 1) == 0;
    }
    template <size_t N> bool operator!=(const char (&literal)[N]) const
    {
        return !(*this == literal);
    }
};

// A streaming scanner of well-formed XML in UTF-8, fed in pieces as they are unpacked (a token
// may span two pieces). It reports start and end tags (an empty-element tag as both), and
// character data (CDATA included) with references decoded; comments, processing instructions
// and the XML declaration are skipped. Namespaces are not resolved: names are compared as
// written, or by their local part. There is no DTD processing: a document type declaration with
// an internal subset is refused, so no entity is ever expanded. Nesting, tags and attribute
// counts are bounded; text of any length comes in bounded pieces.
//
// Names, attributes and text are views into the scanner's buffers, valid until the next call to
// next() or a change of data.
class XmlScanner
{
public:
    enum class Token
    {
        NeedData, // the data so far ends inside a token: add more, or finish()
        StartElement,
        EndElement,
        Characters,
        EndDocument,
        Invalid // not well-formed; errorString() says why
    };

    struct Attribute
    {
        XmlBytes qualifiedName;
        XmlBytes name; // without the prefix
        XmlBytes value;
    };

    static constexpr int MaxDepth = 1024;
    // A tag with its attributes, or a document type declaration.
    static constexpr qsizetype MaxMarkupSize = 1024 * 1024;
    static constexpr int MaxAttributes = 1024;

    // Room for up to size more bytes of the document; added() then says how many were put there.
    char *space(qsizetype size);
    void added(qsizetype size) { m_end += size; }
    void addData(QByteArrayView data);
    // No more data will come.
    void finish() { m_finished = true; }

    Token next();
    Token token() const { return m_token; }
    bool isStartElement() const { return m_token == Token::StartElement; }
    bool isEndElement() const { return m_token == Token::EndElement; }

    // The element's name as written ("w:p") and without its prefix ("p").
    XmlBytes qualifiedName() const { return m_qualifiedName; }
    XmlBytes name() const { return m_name; }
    const std::vector<Attribute> &attributes() const { return m_attributes; }
    // The value of the attribute with this local name; empty when there is none.
    XmlBytes attribute(QByteArrayView localName) const;
    bool hasAttribute(QByteArrayView localName) const;
    XmlBytes text() const { return m_text; }

    // For data that begins between tokens in the content of these open elements, outermost first
    // (names as written): a part read from a place in its middle.
    void continueInside(const std::vector<QByteArray> &open);
    // Whether all the data so far is scanned and it ends between tokens in the content of these
    // open elements.
    bool restsInside(const std::vector<QByteArray> &open) const;

    // How many bytes of the data have been scanned, from the first.
    qint64 scanned() const { return m_dropped + m_pos; }
    // How many elements are open.
    int depth() const { return int(m_starts.size()); }
    // After a start tag (not an empty-element one): the data that has come after it so far.
    QByteArrayView contentAhead() const
    {
        if (m_token != Token::StartElement || m_pendingEnd)
            return {};
        return view(m_pos, m_end);
    }
    // The start tag just read, as written; empty for an empty-element tag.
    QByteArrayView startTag() const
    {
        if (m_token != Token::StartElement || m_pendingEnd)
            return {};
        const qsizetype from = m_qualifiedName.data() - m_buffer.constData() - 1;
        return view(from, m_pos);
    }
    // Moves past the first n bytes of contentAhead(), which the caller knows to be whole
    // elements and text that scanning accepted before at this depth: the same bytes give the same
    // tokens.
    // False, moving nowhere, when n is more than there is.
    bool skipContent(qsizetype n)
    {
        if (n < 0 || n > contentAhead().size())
            return false;
        m_pos += n;
        return true;
    }
    // Moves past the first n bytes of contentAhead(), which the caller knows to be the rest of
    // the element, its end tag of endTag bytes included, as scanning accepted it before at this
    // depth: the same bytes give the same tokens. The end tag is then the token read.
    // False, changing nothing, when the lengths do not fit the data or no element is open.
    bool skipElementRest(qsizetype n, qsizetype endTag)
    {
        if (n > contentAhead().size() || endTag <= 3 || endTag > n || m_starts.empty())
            return false;
        const qsizetype after = m_pos + n;
        m_token = closeElement(after - endTag + 2, after - 1, after);
        return true;
    }

    const QString &errorString() const { return m_error; }
    // Where the error was found, counted from 1; the column in characters.
    qint64 lineNumber() const { return m_errorLine; }
    qint64 columnNumber() const { return m_errorColumn; }

private:
    enum class Where
    {
        Start, // before anything, where the XML declaration may stand
        Prolog,
        Content,
        Epilog,
        Comment,
        Instruction,
        CData
    };
    enum class Decode
    {
        Text,
        Attribute,
        CData
    };
    // A token's scan: a token, or Skipped when something was skipped and scanning goes on.
    // A plain enumeration, returned in a register.
    using Step = Token;
    static constexpr Step Skipped = static_cast<Token>(-1);

    // Closes the open element at its end tag, whose name is [nameFrom, nameTo) and which ends
    // before after.
    Token closeElement(qsizetype nameFrom, qsizetype nameTo, qsizetype after)
    {
        const char *const data = m_buffer.constData();
        const void *const colon = std::memchr(data + nameFrom, ':', size_t(nameTo - nameFrom));
        m_qualifiedName = view(nameFrom, nameTo);
        m_name =
            colon ? view(static_cast<const char *>(colon) - data + 1, nameTo) : m_qualifiedName;
        m_stack.resize(size_t(m_starts.back()));
        m_starts.pop_back();
        m_pos = after;
        if (m_starts.empty())
            m_where = Where::Epilog;
        return Token::EndElement;
    }
    Step scanOutside();
    Step scanDeclaration();
    Step scanMarkup();
    Step scanText();
    Step scanStartTag();
    Step scanEndTag();
    Step scanDoctype();
    Step skipComment();
    Step skipInstruction();
    Step scanCData();
    Step endOfData();
    // The data ends inside markup that began at m_pos.
    Step incomplete();
    struct Position
    {
        qint64 line;   // lines before, from 0
        qint64 column; // characters before on its line, from 0
    };
    Position position(qsizetype at) const;
    Token fail(const QString &reason, qsizetype at);
    Token fail(const QString &reason) { return fail(reason, m_pos); }
    bool decode(qsizetype from, qsizetype to, Decode mode, std::string &storage,
                QByteArrayView &out);
    // Past the name that starts at from: from itself when none does there, -1 when a character
    // there is not valid UTF-8 (the error is then set), m_end when the data ends in it.
    qsizetype nameEnd(qsizetype from);
    qsizetype nameEndSlowly(qsizetype from);
    // The closing quote of a value that starts at from when all before it is plain ASCII;
    // -1 when something else comes first or the data ends.
    qsizetype plainValueEnd(qsizetype from, char quote) const;
    // Past the text from `from` on that is valid and goes through as it is, as far as it can be
    // told sixteen bytes at a time; it ends between characters.
    qsizetype plainTextEnd(qsizetype from) const;
    // The name in [from, to) that nameEnd() just read, without its prefix.
    XmlBytes localName(qsizetype from, qsizetype to) const;
    qsizetype skipSpace(qsizetype from) const
    {
        const char *const data = m_buffer.constData();
        while (from < m_end && (data[from] == ' ' || data[from] == '\t' || data[from] == '\n' ||
                                data[from] == '\r'))
            ++from;
        return from;
    }
    // The first c at or after from, or -1.
    qsizetype find(qsizetype from, char c) const
    {
        // Values and text between tags are mostly short: a look at the first bytes saves a call.
        const char *const data = m_buffer.constData();
        const qsizetype near = std::min(m_end, from + 16);
        for (qsizetype i = from; i < near; ++i) {
            if (data[i] == c)
                return i;
        }
        if (near == m_end)
            return -1;
        const void *const at = std::memchr(data + near, c, size_t(m_end - near));
        return at ? static_cast<const char *>(at) - data : -1;
    }
    QByteArrayView openName() const { return QByteArrayView(m_stack).sliced(m_starts.back()); }
    // Where text may be cut when the rest of it has not come yet.
    qsizetype safeTextEnd(qsizetype from) const;
    QByteArrayView view(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(m_buffer.constData() + from, to - from);
    }
    const unsigned char *bytes() const
    {
        return reinterpret_cast<const unsigned char *>(m_buffer.constData());
    }

    QByteArray m_buffer; // holds the data in [m_pos, m_end); its size is only room
    qsizetype m_pos = 0;
    qsizetype m_colon = -1; // in the name nameEnd() read last
    qsizetype m_end = 0;
    qint64 m_dropped = 0; // bytes dropped from the front of m_buffer so far
    bool m_finished = false;
    // Where the data already dropped left off, for error positions.
    qint64 m_linesBefore = 0;
    qint64 m_columnBefore = 0;

    Where m_where = Where::Start;
    bool m_markChecked = false;     // the byte-order mark at the start, read once
    Where m_resume = Where::Prolog; // where a comment or instruction stands
    Token m_token = Token::NeedData;
    bool m_pendingEnd = false;

    std::string m_stack; // names of the open elements, one after another
    std::vector<qsizetype> m_starts;

    QByteArrayView m_qualifiedName;
    QByteArrayView m_name;
    std::vector<Attribute> m_attributes;
    std::vector<Attribute> m_sorted; // for the check that no attribute repeats
    std::string m_values;
    QByteArrayView m_text;
    std::string m_decodedText;

    QString m_error;
    qint64 m_errorLine = 0;
    qint64 m_errorColumn = 0;
};

} // namespace brevaro

#pragma once

#include <QString>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace brevaro {

// Which byte stands for a character in a single-byte code page.
class ReverseTable
{
public:
    void add(char32_t c, unsigned char b);
    // The byte, or -1 when the code page lacks the character.
    int find(char32_t c) const
    {
        if (c < FlatLimit)
            return m_flat[c];
        const auto it = m_rest.find(c);
        return it == m_rest.end() ? -1 : it->second;
    }

private:
    // Every single-byte code page maps into the BMP below this, so a flat
    // table answers for the common case.
    static constexpr char32_t FlatLimit = 0x2600;
    std::vector<qint16> m_flat = std::vector<qint16>(FlatLimit, -1);
    std::unordered_map<char32_t, unsigned char> m_rest;
};

// A single-byte code page: one byte is one character.
struct CodePage
{
    std::array<char32_t, 256> decode{};
    // The byte of each byte's simple upper-case letter, where the page has it.
    std::array<unsigned char, 256> upper{};
    ReverseTable encode;

    explicit CodePage(const std::array<char32_t, 256> &chars);
};

// The three Russian code pages are built in, so detection and the fast paths
// do not depend on the ICU data Qt was built with.
const std::shared_ptr<const CodePage> &windows1251CodePage();
const std::shared_ptr<const CodePage> &koi8rCodePage();
const std::shared_ptr<const CodePage> &ibm866CodePage();

// Any ASCII-compatible single-byte encoding QStringDecoder knows by this
// name; null when it is not one.
std::shared_ptr<const CodePage> namedCodePage(const QString &name);

} // namespace brevaro

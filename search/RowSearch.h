#pragma once

#include "common/Expected.h"
#include "engine/ConversionSettings.h"
#include "engine/RowList.h"
#include "engine/TestText.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace brevaro {

// A character as searches compare it: lower case, "ё" as "е", and the Latin letters that look
// like Cyrillic ones (a c e o p x y, and b h k m t, whose capitals do) as those Cyrillic
// letters. One UTF-16 unit gives one, so positions in a folded text are those of the text.
char16_t foldForSearch(char16_t c);
QString foldForSearch(QStringView text);

// From these sizes the folding and a search's scan are shared by two threads; below them a
// second thread costs more than it saves.
struct SearchSizes
{
    qsizetype parallelRows = 100000;           // rows folded and marked
    qsizetype parallelBytes = 4 * 1024 * 1024; // lines folded, folded bytes scanned at once
};

// A folded copy of many texts (the rows of a crib, or the lines of a file), made once, so that
// each keystroke of a search only scans it.
class RowSearch
{
public:
    enum class Field
    {
        Whole, // anywhere in the row
        Key    // in the key, before the first "="
    };

    RowSearch() = default;
    // Rows and their keys.
    static RowSearch ofRows(const RowList &rows, const SearchSizes &sizes = {});
    // The lines of a loaded file, as a list shows them; they have no keys.
    static RowSearch ofLines(const TestText &text, const SearchSizes &sizes = {});

    qsizetype size() const { return m_whole.size(); }
    bool hasKeys() const { return !m_whole.keyLengths.empty(); }

    // The rows that hold the query (folded here), in ascending order; all of them for an empty
    // query. within: look only among these rows, ascending (what a shorter query found).
    std::vector<qsizetype> find(QStringView query, Field field = Field::Whole,
                                const std::vector<qsizetype> *within = nullptr) const;

private:
    // Folded texts, each followed by a line end.
    struct Texts
    {
        QByteArray bytes;
        std::vector<qsizetype> starts; // of each text, then the end
        // Per text, which characters it holds: a bit for each Cyrillic letter, Latin letter
        // and digit left after folding, and a few bits shared by everything else.
        std::vector<quint64> masks;
        // Per text, the folded key's bytes at its start; empty when the texts have no keys.
        std::vector<quint32> keyLengths;
        SearchSizes sizes;

        qsizetype size() const { return starts.empty() ? 0 : qsizetype(starts.size()) - 1; }
        // Works out the masks once the bytes are all there.
        void finish();
        // inKeys: only where the needle lies wholly in a text's key.
        std::vector<qsizetype> find(QByteArrayView needle, const std::vector<qsizetype> *within,
                                    bool inKeys) const;
    };

    Texts m_whole;
};

// The key a question typed by a user gives under the settings: the same rules as the run, from
// the question's first character. Without a question number typed, one letter fewer, the one
// the number takes in the keys of numbered questions. The error is the reason when the settings
// would stop the run.
Expected<QString> questionKey(QStringView question, const ConversionSettings &settings,
                              const TextEncoding &encoding = TextEncoding::utf8());

} // namespace brevaro

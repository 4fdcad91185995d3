#include "portal/catalogue/search_text.h"

#include <QChar>
#include <QString>

namespace orvo::search_text {
namespace {

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Letters that no decomposition takes apart, as they are written without
// the stroke or ligature (case folded already).
const char *spelledOut(char32_t c)
{
    switch (c) {
    case U'ß': return "ss";
    case U'æ': return "ae";
    case U'œ': return "oe";
    case U'ø': return "o";
    case U'đ': return "d";
    case U'ð': return "d";
    case U'ł': return "l";
    case U'ħ': return "h";
    case U'ı': return "i";
    case U'þ': return "th";
    default: return nullptr;
    }
}

// Appends one letter or digit, or a separator for anything else; runs of
// separators become one space, none at the start.
class Folder
{
public:
    explicit Folder(std::string &out) : m_out(out), m_start(out.size()) {}

    void ascii(char c)
    {
        if (c >= 'A' && c <= 'Z')
            word(char(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            word(c);
        else
            m_gap = true;
    }

    void other(char32_t c)
    {
        if (c < 0x80) {
            ascii(char(c));
            return;
        }
        if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing)
            return; // accents and other diacritics
        c = QChar::toCaseFolded(c);
        if (const char *plain = spelledOut(c)) {
            for (; *plain; ++plain)
                word(*plain);
            return;
        }
        // Spacing marks (vowel signs of Indic scripts) belong to their word.
        if (!QChar::isLetterOrNumber(c) && QChar::category(c) != QChar::Mark_SpacingCombining) {
            m_gap = true;
            return;
        }
        openWord();
        appendUtf8(m_out, c);
    }

private:
    void openWord()
    {
        if (m_gap && m_out.size() > m_start)
            m_out += ' ';
        m_gap = false;
    }
    void word(char c)
    {
        openWord();
        m_out += c;
    }

    std::string &m_out;
    const std::size_t m_start;
    bool m_gap = false;
};

} // namespace

std::string fold(QStringView text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    appendFolded(out, text);
    return out;
}

void appendFolded(std::string &out, QStringView text)
{
    Folder folder(out);
    // Most channel names are ASCII: folded as they are, without a
    // decomposition.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (const QChar c : text)
            folder.ascii(char(c.unicode()));
        return;
    }
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    const char16_t *p = reinterpret_cast<const char16_t *>(decomposed.utf16());
    const char16_t *const end = p + decomposed.size();
    while (p < end) {
        char32_t c = *p++;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // a lone half of a pair: a separator
        folder.other(c);
    }
}

std::vector<std::string_view> words(std::string_view folded)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find(' ', start);
        if (end == std::string_view::npos)
            end = folded.size();
        if (end > start)
            out.push_back(folded.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace orvo::search_text

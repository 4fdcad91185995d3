/*
 * Turns a list of kept channels into tab-separated text and back. encode writes the fixed header,
 * then one line per channel with each field escaped by appendField. decode finds each column by
 * its header name, splits each line with split, undoes escapes with unescaped and copies every
 * text into one shared PackedTexts. A line without an identifier is counted as unreadable and
 * skipped, so it does not lose the rest of the list.
 */
#include "portal/session/saved_channel_text.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace orvo::saved_channel_text {
namespace {

constexpr std::string_view kNoLogo = "\\-";
// The order of kHeader; kColumns counts the five columns.
enum Column { Id, Name, Icon, Category, Num, kColumns };
constexpr std::array<std::string_view, kColumns> kHeader{"stream_id", "name", "stream_icon", "category_id", "num"};

void appendEscaped(std::string &out, char c)
{
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += c;
    }
}

void appendField(std::string &out, const QString &text)
{
    // Most texts are ASCII without a character to escape: copied as they
    // are, without a conversion.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A single non-ASCII or escapable character sends the whole text through UTF-8 and
        // appendEscaped.
        if (u >= 0x80 || u == '\\' || u == '\t' || u == '\n' || u == '\r') {
            plain = false;
            break;
        }
    }
    if (plain) {
        const std::size_t at = out.size();
        out.resize(at + std::size_t(text.size()));
        char *p = out.data() + at;
        for (const QChar c : text)
            *p++ = char(c.unicode());
        return;
    }
    for (const char b : text.toUtf8())
        appendEscaped(out, b);
}

// `field` with its escapes undone; `scratch` holds it when it had any.
std::string_view unescaped(std::string_view field, std::string &scratch)
{
    // Without a backslash the view into the input comes back and scratch is untouched; otherwise
    // the result points into scratch and lasts only until the next call with it.
    if (field.find('\\') == std::string_view::npos)
        return field;
    scratch.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end of the field is kept as written.
        if (field[i] != '\\' || i + 1 == field.size()) {
            scratch += field[i];
            continue;
        }
        switch (field[++i]) {
        case 't': scratch += '\t'; break;
        case 'n': scratch += '\n'; break;
        case 'r': scratch += '\r'; break;
        default: scratch += field[i]; // "\\", and anything else as written
        }
    }
    return scratch;
}

// The fields of a line; those past the last column read are not needed.
struct Fields {
    static constexpr std::size_t kMax = 16;
    std::array<std::string_view, kMax> at;
    std::size_t count = 0;
};

Fields split(std::string_view line)
{
    Fields fields;
    std::size_t start = 0;
    // Only the first 16 fields are taken; anything after the sixteenth tab-separated field is
    // dropped.
    while (fields.count < Fields::kMax) {
        const std::size_t tab = line.find('\t', start);
        fields.at[fields.count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

} // namespace

std::string encode(const LiveStreamList &channels)
{
    std::string out;
    out.reserve(std::size_t(channels.size()) * 96 + 64);
    // Tabs between the names, a newline after the last.
    for (std::size_t c = 0; c < kHeader.size(); ++c) {
        out += kHeader[c];
        out += c + 1 < kHeader.size() ? '\t' : '\n';
    }
    for (const LiveStream &s : channels) {
        appendField(out, s.streamId);
        out += '\t';
        appendField(out, s.name);
        out += '\t';
        if (s.streamIcon)
            appendField(out, *s.streamIcon);
        else
            out += kNoLogo;
        out += '\t';
        appendField(out, s.categoryId);
        out += '\t';
        // A channel without a number leaves the last field empty.
        if (s.num)
            out += std::to_string(*s.num);
        out += '\n';
    }
    return out;
}

Decoded decode(std::string_view text)
{
    Decoded out;
    const std::size_t headerEnd = text.find('\n');
    std::string_view headerLine = text.substr(0, headerEnd);
    if (!headerLine.empty() && headerLine.back() == '\r')
        headerLine.remove_suffix(1);
    const Fields header = split(headerLine);
    // Where each column stands in this text's lines.
    std::array<std::optional<std::size_t>, kColumns> at;
    for (std::size_t i = 0; i < header.count; ++i) {
        for (std::size_t c = 0; c < kHeader.size(); ++c) {
            // Only the first column with a given name counts, and unknown names are ignored, so
            // added columns do no harm.
            if (header.at[i] == kHeader[c] && !at[c])
                at[c] = i;
        }
    }
    if (!at[Id]) {
        // Without a stream_id column no line can be read: empty text reports no unreadable
        // entries, anything else one.
        out.unreadable = text.empty() ? 0 : 1;
        return out;
    }
    // Every text of the list in a few shared blocks.
    PackedTexts texts(qsizetype(text.size()));
    std::string scratch;
    std::size_t start = headerEnd == std::string_view::npos ? text.size() : headerEnd + 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1); // a file edited where lines end so
        if (line.empty())
            continue;
        const Fields fields = split(line);
        const auto field = [&](Column c) {
            // A column the header lacks, or one past the end of a short line, reads as empty.
            return at[c] && *at[c] < fields.count ? fields.at[*at[c]] : std::string_view();
        };
        if (field(Id).empty()) {
            ++out.unreadable;
            continue;
        }
        texts.reserve(qsizetype(line.size()), 4);
        LiveStream s;
        s.streamId = texts.add(unescaped(field(Id), scratch));
        s.name = texts.add(unescaped(field(Name), scratch));
        // The icon is set only when the column exists and the field is not the no-logo mark; an
        // empty field gives an empty logo, not none.
        if (at[Icon] && field(Icon) != kNoLogo)
            s.streamIcon = texts.add(unescaped(field(Icon), scratch));
        if (const std::string_view category = field(Category); !category.empty())
            s.categoryId = texts.add(unescaped(category, scratch));
        const std::string_view num = field(Num);
        int n = 0;
        const auto [last, error] = std::from_chars(num.data(), num.data() + num.size(), n);
        // The whole field must be a positive decimal: "12" gives 12, while "0", "-3" and "12a"
        // leave no number.
        if (error == std::errc() && last == num.data() + num.size() && n > 0)
            s.num = n;
        out.channels.append(std::move(s));
    }
    return out;
}

} // namespace orvo::saved_channel_text

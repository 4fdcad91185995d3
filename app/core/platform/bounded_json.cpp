// Depth-limited parsing on top of nlohmann's own document builder, and an
// iterative text form, so that no deep value reaches recursive code.
#include "core/platform/bounded_json.h"

#include <cstring>
#include <vector>

namespace orvo {
namespace {

using json = nlohmann::json;

// A parser error names the token it stopped at, which may be megabytes long.
constexpr qsizetype kMaxParseMessage = 300;

// Builds the document like json::parse, but stops the parser at the first
// object or list that would open beyond the limit.
class BoundedDomBuilder
{
public:
    BoundedDomBuilder(json &root, int maxDepth) : m_dom(root, /*allow_exceptions=*/false), m_maxDepth(maxDepth) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(json::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t &s) { return m_dom.number_float(v, s); }
    bool string(json::string_t &v) { return m_dom.string(v); }
    bool binary(json::binary_t &v) { return m_dom.binary(v); }
    bool key(json::string_t &v) { return m_dom.key(v); }
    bool start_object(std::size_t n) { return open() && m_dom.start_object(n); }
    bool start_array(std::size_t n) { return open() && m_dom.start_array(n); }
    bool end_object()
    {
        --m_depth;
        return m_dom.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_dom.end_array();
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex)
    {
        m_message = QString::fromUtf8(ex.what());
        return false;
    }

    bool tooDeep() const { return m_tooDeep; }
    const QString &message() const { return m_message; }

private:
    bool open()
    {
        if (++m_depth <= m_maxDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_dom;
    int m_maxDepth;
    int m_depth = 0;
    bool m_tooDeep = false;
    QString m_message;
};

JsonParse parseOnce(std::string_view text, int maxDepth)
{
    JsonParse out;
    BoundedDomBuilder builder(out.value, maxDepth);
    const bool ok = json::sax_parse(text.data(), text.data() + text.size(), &builder);
    if (ok)
        return out;
    out.value = json(); // drop whatever was built before the stop
    if (builder.tooDeep()) {
        out.error = JsonParse::Error::TooDeep;
        out.message = jsonTooDeepMessage(maxDepth);
        return out;
    }
    out.error = JsonParse::Error::Syntax;
    QString message = builder.message().isEmpty() ? QStringLiteral("invalid JSON") : builder.message();
    if (message.size() > kMaxParseMessage)
        message = message.left(kMaxParseMessage) + QStringLiteral("…");
    out.message = jsonSyntaxMessage(message);
    return out;
}

// Length of the well-formed UTF-8 sequence at `s`, or 0 with *skip set to
// the length of the malformed prefix that one U+FFFD replaces.
std::size_t sequenceAt(const unsigned char *s, std::size_t n, std::size_t *skip)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        need = 2;
    } else if (c == 0xED) {
        need = 2;
        hi = 0x9F; // no surrogates
    } else if (c == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        need = 3;
    } else if (c == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        *skip = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        const unsigned char l = i == 1 ? lo : 0x80;
        const unsigned char h = i == 1 ? hi : 0xBF;
        if (i >= n || s[i] < l || s[i] > h) {
            *skip = i;
            return 0;
        }
    }
    return need + 1;
}

void appendEscaped(std::string &out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    const std::string mended = isValidUtf8(text) ? std::string() : mendUtf8(text);
    const std::string_view s = mended.empty() ? text : std::string_view(mended);
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Writes the text form into a UTF-8 buffer, stopping soon after `limit`
// bytes (when limit >= 0). Long texts are cut before they are copied.
class Renderer
{
public:
    explicit Renderer(qsizetype limit) : m_limit(limit) {}

    void render(const json &root)
    {
        if (root.is_string()) {
            appendRaw(root.get_ref<const std::string &>());
            return;
        }
        struct Frame {
            const json *container;
            json::const_iterator it;
            bool first = true;
        };
        std::vector<Frame> stack;
        auto visit = [&](const json &v) {
            if (v.is_object() || v.is_array()) {
                m_out += v.is_object() ? '{' : '[';
                stack.push_back({&v, v.cbegin()});
            } else {
                leaf(v);
            }
        };
        visit(root);
        while (!stack.empty() && !full()) {
            Frame &top = stack.back();
            if (top.it == top.container->cend()) {
                m_out += top.container->is_object() ? '}' : ']';
                stack.pop_back();
                continue;
            }
            if (!top.first)
                m_out += ',';
            top.first = false;
            const bool isObject = top.container->is_object();
            if (isObject) {
                appendQuoted(top.it.key());
                m_out += ':';
            }
            const json &child = *top.it;
            ++top.it; // before `visit`, which may grow the stack and move `top`
            visit(child);
        }
    }

    std::string take(bool *truncated)
    {
        const bool cut = m_cut || (m_limit >= 0 && qsizetype(m_out.size()) > m_limit);
        if (cut && m_limit >= 0 && qsizetype(m_out.size()) > m_limit) {
            std::size_t end = std::size_t(m_limit);
            // Never end inside a multi-byte character.
            while (end > 0 && (static_cast<unsigned char>(m_out[end]) & 0xC0) == 0x80)
                --end;
            m_out.resize(end);
        }
        if (truncated)
            *truncated = cut;
        return std::move(m_out);
    }

private:
    bool full() const { return m_limit >= 0 && qsizetype(m_out.size()) > m_limit; }

    // At most what the remaining room can show (plus a little, so that the
    // cut is noticed), never the whole of a long text.
    std::string_view room(std::string_view text)
    {
        if (m_limit < 0)
            return text;
        const std::size_t left = std::size_t(std::max<qsizetype>(0, m_limit - qsizetype(m_out.size()))) + 8;
        if (text.size() <= left)
            return text;
        m_cut = true;
        return text.substr(0, left);
    }

    void appendRaw(const std::string &text)
    {
        const std::string_view shown = room(text);
        m_out += isValidUtf8(shown) ? std::string(shown) : mendUtf8(shown);
    }

    void appendQuoted(const std::string &text) { appendEscaped(m_out, room(text)); }

    void leaf(const json &v)
    {
        switch (v.type()) {
        case json::value_t::string:
            appendQuoted(v.get_ref<const std::string &>());
            break;
        case json::value_t::number_integer:
            m_out += std::to_string(v.get<json::number_integer_t>());
            break;
        case json::value_t::number_unsigned:
            m_out += std::to_string(v.get<json::number_unsigned_t>());
            break;
        case json::value_t::boolean:
            m_out += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::null:
            m_out += "null";
            break;
        default:
            // Reals (nlohmann's shortest round-trip form with ".0") and
            // binary values: a scalar dump does not recurse.
            m_out += v.dump(-1, ' ', false, json::error_handler_t::replace);
            break;
        }
    }

    qsizetype m_limit;
    std::string m_out;
    bool m_cut = false;
};

} // namespace

QString jsonTooDeepMessage(int maxDepth) { return QStringLiteral("JSON nested deeper than %1 levels").arg(maxDepth); }

QString jsonSyntaxMessage(const QString &detail) { return QStringLiteral("JSON parse error: ") + detail; }

JsonParse parseJson(std::string_view text, BadUtf8 badUtf8, int maxDepth)
{
    JsonParse out = parseOnce(text, maxDepth);
    // A document refused only for malformed UTF-8 may get the same mending
    // as text bodies; nothing else is retried.
    if (out.error == JsonParse::Error::Syntax && badUtf8 == BadUtf8::Replace && !isValidUtf8(text)) {
        JsonParse mended = parseOnce(mendUtf8(text), maxDepth);
        if (mended.ok() || mended.error == JsonParse::Error::TooDeep)
            return mended;
    }
    return out;
}

QString jsonTextForm(const nlohmann::json &value, qsizetype maxBytes, bool *truncated)
{
    Renderer renderer(maxBytes);
    renderer.render(value);
    const std::string text = renderer.take(truncated);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString jsonForLog(const nlohmann::json &value, qint64 wholeBytes, const SecretMask &mask)
{
    // At most three UTF-8 bytes per UTF-16 unit: enough for the mask's window.
    constexpr qsizetype kRenderBytes = 3 * (kMaxLoggedTextLength + kMaskWindowMargin);
    bool truncated = false;
    const QString text = jsonTextForm(value, kRenderBytes, &truncated);
    return clipForLog(text, truncated ? std::max<qint64>(wholeBytes, utf8Length(text) + 1) : -1, mask);
}

bool isValidUtf8(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t skip = 0;
        const std::size_t len = sequenceAt(s + i, n - i, &skip);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string mendUtf8(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + 16);
    std::size_t i = 0;
    while (i < n) {
        std::size_t skip = 0;
        const std::size_t len = sequenceAt(s + i, n - i, &skip);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += skip;
            continue;
        }
        out.append(text.data() + i, len);
        i += len;
    }
    return out;
}

const nlohmann::json *jsonMember(const nlohmann::json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace orvo

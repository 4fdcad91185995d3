#pragma once
// The syntax of an M3U playlist's lines, as the reader takes them apart:
// attributes quoted or bare, the name after them, addresses, header lists,
// numbers, and the count of repeated addresses. Views into the playlist's
// bytes, no copies.
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string_view>
#include <vector>

namespace orvo::m3u {

using sv = std::string_view;
inline constexpr std::size_t npos = sv::npos;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline sv trimmed(sv s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline bool equalsNoCase(sv a, sv b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

inline bool startsWithNoCase(sv s, sv prefix) { return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix); }

inline QString text(sv s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

inline bool isKeyStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isKeyChar(char c) { return isKeyStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':'; }

// Whether an attribute ("key=") starts at `i`; `keyEnd` is where its "=" is.
inline bool attributeAt(sv s, std::size_t i, std::size_t *keyEnd = nullptr)
{
    if (i >= s.size() || !isKeyStart(s[i]))
        return false;
    std::size_t j = i + 1;
    while (j < s.size() && isKeyChar(s[j]))
        ++j;
    if (j >= s.size() || s[j] != '=')
        return false;
    if (keyEnd)
        *keyEnd = j;
    return true;
}

// An attribute of the playlist's own vocabulary at `i`: after a comma it
// continues the attributes, where any other text is the name ("a=b").
inline bool knownAttributeAt(sv s, std::size_t i)
{
    std::size_t keyEnd = 0;
    if (!attributeAt(s, i, &keyEnd))
        return false;
    const sv key = s.substr(i, keyEnd - i);
    return startsWithNoCase(key, "tvg-") || startsWithNoCase(key, "group-") || startsWithNoCase(key, "catchup")
        || startsWithNoCase(key, "url-tvg") || startsWithNoCase(key, "x-tvg") || equalsNoCase(key, "radio")
        || equalsNoCase(key, "timeshift");
}

// Reads what follows "#EXTINF:" or "#EXTM3U": a duration (a word like any
// other that is no attribute), the attributes, handed to `on(key, value)`,
// and the name, returned (empty when there is none).
template <typename OnAttribute>
inline sv readAttributes(sv s, OnAttribute &&on)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (c == ',') {
            std::size_t j = i + 1;
            while (j < n && isBlank(s[j]))
                ++j;
            // Some playlists separate their attributes with commas too.
            if (knownAttributeAt(s, j)) {
                i = j;
                continue;
            }
            return trimmed(s.substr(i + 1));
        }
        std::size_t keyEnd = 0;
        if (attributeAt(s, i, &keyEnd)) {
            const sv key = s.substr(i, keyEnd - i);
            const std::size_t v = keyEnd + 1;
            if (v < n && (s[v] == '"' || s[v] == '\'')) {
                const std::size_t close = s.find(s[v], v + 1);
                if (close == npos) {
                    // An unterminated quote: the name is after the last comma.
                    const std::size_t comma = s.rfind(',');
                    return comma == npos || comma < v ? sv() : trimmed(s.substr(comma + 1));
                }
                on(key, s.substr(v + 1, close - v - 1));
                i = close + 1;
            } else {
                std::size_t e = v;
                while (e < n && !isBlank(s[e]) && s[e] != ',')
                    ++e;
                on(key, s.substr(v, e - v));
                i = e;
            }
            continue;
        }
        // A word that is no attribute (the duration, a bare flag).
        while (i < n && !isBlank(s[i]) && s[i] != ',')
            ++i;
    }
    return {};
}

// An address with a scheme ("http:", "rtp:", "file:"); a single letter
// before the colon is a Windows drive, not a scheme.
inline bool isAbsoluteAddress(sv s)
{
    if (s.empty() || !isKeyStart(s[0]))
        return false;
    std::size_t i = 1;
    while (i < s.size() && (isKeyStart(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':';
}

// A header value without control characters (a line break would start a
// header of the value's own).
inline QString headerValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out += c;
    }
    return out.trimmed();
}

inline bool isHeaderName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool token = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!token)
            return false;
    }
    return true;
}

// The usual spelling of a header the playlist names in any letter case.
inline QString headerName(const QString &name)
{
    if (name.compare(QLatin1String("user-agent"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("User-Agent");
    if (name.compare(QLatin1String("referer"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("referrer"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Referer");
    return name;
}

// "Name=value&Name=value", each part percent-encoded.
inline void addHeaderList(sv list, QMap<QString, QString> &headers)
{
    for (const QByteArray &part : QByteArray(list.data(), qsizetype(list.size())).split('&')) {
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0)
            continue;
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(part.left(eq).trimmed()));
        const QString value = headerValue(QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(eq + 1))));
        if (isHeaderName(name) && !value.isEmpty())
            headers.insert(headerName(name), value);
    }
}

inline std::optional<qint64> integerOf(sv s)
{
    s = trimmed(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 15)
        return std::nullopt;
    qint64 v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// FNV-1a: a stable identifier from the address, the same on every read.
inline quint64 addressHash(sv s)
{
    quint64 h = 1469598103934665603ULL;
    for (const char c : s) {
        h ^= quint64(static_cast<unsigned char>(c));
        h *= 1099511628211ULL;
    }
    return h;
}

// How often each address hash has been seen: open addressing over one
// array, as a node per channel in a standard map costs most of a read.
class RepeatCounter
{
public:
    explicit RepeatCounter(std::size_t expected) { m_slots.resize(capacityFor(expected)); }

    // The number of times `hash` has now been seen.
    int add(quint64 hash)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        Slot &slot = find(m_slots, hash);
        if (slot.count == 0) {
            slot.hash = hash;
            ++m_used;
        }
        return ++slot.count;
    }

private:
    struct Slot {
        quint64 hash = 0;
        int count = 0;
    };

    static std::size_t capacityFor(std::size_t n)
    {
        std::size_t c = 64;
        while (c < n * 2)
            c *= 2;
        return c;
    }

    static Slot &find(std::vector<Slot> &table, quint64 hash)
    {
        const std::size_t mask = table.size() - 1;
        std::size_t i = std::size_t(hash ^ (hash >> 29)) & mask;
        while (table[i].count != 0 && table[i].hash != hash)
            i = (i + 1) & mask;
        return table[i];
    }

    void grow()
    {
        std::vector<Slot> bigger(m_slots.size() * 2);
        for (const Slot &s : m_slots) {
            if (s.count != 0)
                find(bigger, s.hash) = s;
        }
        m_slots.swap(bigger);
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace orvo::m3u

// One pass over the playlist's lines: the directives of an entry are kept as
// views into the bytes until its address arrives, and only then do the
// entry's texts become QStrings, packed into a few large blocks as the
// portal's catalogue packs them. A 200,000-entry playlist reads in well under
// a second.
#include "playlist/catalogue/m3u_reader.h"

#include "core/platform/bounded_json.h"
#include "core/platform/log.h"
#include "playlist/catalogue/m3u_syntax.h"
#include "playlist/stream/catch_up.h"

#include <QHash>
#include <QStringDecoder>
#include <simdjson.h>

#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace orvo {
namespace {

using namespace m3u;

// The directives read since the last address.
struct Entry {
    bool hasInfo = false;
    bool broken = false; // one of its lines was too long: the entry goes
    // These views point into the bytes that readM3u holds for the whole read, so they stay valid
    // until finish returns; nothing becomes a QString until the entry's address arrives.
    sv name, tvgId, tvgName, logo, groupTitle, chno, catchUp, catchUpSource, catchUpDays;
    // The flags tell an attribute given empty from one not given, so catchup="" on an entry still
    // overrides the default from the #EXTM3U header (see emitChannel).
    bool hasCatchUp = false, hasCatchUpSource = false, hasCatchUpDays = false;
    sv group; // #EXTGRP
    QMap<QString, QString> headers;

    // Keys match in any letter case and unknown keys are ignored; a repeated key keeps its last
    // value. tvg-chno and catchup-days are kept untrimmed and are parsed later with integerOf.
    void take(sv key, sv value)
    {
        if (equalsNoCase(key, "tvg-id"))
            tvgId = trimmed(value);
        else if (equalsNoCase(key, "tvg-name"))
            tvgName = trimmed(value);
        else if (equalsNoCase(key, "tvg-logo"))
            logo = trimmed(value);
        else if (equalsNoCase(key, "group-title"))
            groupTitle = trimmed(value);
        else if (equalsNoCase(key, "tvg-chno"))
            chno = value;
        else if (equalsNoCase(key, "catchup") || equalsNoCase(key, "catchup-type")) {
            catchUp = trimmed(value);
            hasCatchUp = true;
        } else if (equalsNoCase(key, "catchup-source")) {
            catchUpSource = trimmed(value);
            hasCatchUpSource = true;
        } else if (equalsNoCase(key, "catchup-days")) {
            catchUpDays = value;
            hasCatchUpDays = true;
        }
    }
};

class Reader
{
public:
    Reader(qsizetype bytes, const QUrl &base)
        : m_texts(bytes), m_base(base), m_baseIsFile(base.isLocalFile()), m_ids(std::size_t(bytes / 128))
    {
        // Room for as many entries as the playlist could hold (an entry
        // takes some 150 bytes or more): pages never written cost nothing,
        // and the list never moves while it grows.
        m_all.reserve(bytes / 128 + 16);
    }

    // Splits on '\n' only; for "a\nb" it yields "a", then "b" and stops at pos = size + 1. A
    // trailing newline yields no extra empty line, because pos then equals the size.
    void read(sv all, bool validUtf8)
    {
        std::size_t pos = 0;
        while (pos < all.size()) {
            const std::size_t nl = all.find('\n', pos);
            const std::size_t end = nl == npos ? all.size() : nl;
            const sv raw = all.substr(pos, end - pos);
            pos = end + 1;
            line(raw, validUtf8);
        }
    }

    // Call once, after read: it moves the lists and the result out of the reader.
    Playlist finish()
    {
        // Each category's channels, in playlist order; one category takes
        // the whole list as it is.
        if (m_out.categories.size() == 1) {
            // With one category every channel belongs to it, so the whole list is moved instead of
            // copied. With no categories the other branch runs over empty lists.
            m_out.channels[0] = std::move(m_all);
        } else {
            // Counting first lets each category's list be reserved exactly. Appending in index
            // order keeps playlist order inside each category.
            std::vector<qsizetype> counts(std::size_t(m_out.categories.size()), 0);
            for (const int c : m_categoryOf)
                ++counts[std::size_t(c)];
            for (qsizetype c = 0; c < m_out.categories.size(); ++c)
                m_out.channels[c].reserve(counts[std::size_t(c)]);
            for (qsizetype i = 0; i < m_all.size(); ++i)
                m_out.channels[m_categoryOf[std::size_t(i)]].append(std::move(m_all[i]));
            m_all = LiveStreamList();
        }
        // Moving the ungrouped category shifts the later ones down by one. Streams keep their
        // category because categoryId is the name, not the index.
        if (m_ungrouped >= 0) {
            // The channels without a group come last.
            m_out.categories.move(m_ungrouped, m_out.categories.size() - 1);
            m_out.channels.move(m_ungrouped, m_out.channels.size() - 1);
        }
        if (m_out.longLines > 0)
            log(QStringLiteral("⚠️ Lista M3U: %1 líneas demasiado largas descartadas").arg(m_out.longLines));
        if (m_out.badUtf8Lines > 0)
            log(QStringLiteral("⚠️ Lista M3U: %1 líneas con UTF-8 no válido; caracteres sustituidos").arg(m_out.badUtf8Lines));
        return std::move(m_out);
    }

private:
    void line(sv raw, bool validUtf8)
    {
        // Only the first 64 bytes are looked at to classify a dropped line. A long #EXTINF opens a
        // broken entry whose address is then discarded. A long address drops the pending entry.
        // Any other long "#" line is only counted.
        if (qsizetype(raw.size()) > kMaxM3uLineBytes) {
            ++m_out.longLines;
            const sv start = trimmed(raw.substr(0, 64));
            if (startsWithNoCase(start, "#EXTINF")) {
                m_entry = Entry();
                m_entry.hasInfo = true;
                m_entry.broken = true;
            } else if (!start.empty() && start.front() != '#') {
                m_entry = Entry(); // its address: the entry goes
            }
            return;
        }
        const sv l = trimmed(raw);
        if (l.empty())
            return;
        // When the whole buffer is valid UTF-8 the per-line check is skipped. Long lines returned
        // above are never counted here.
        if (!validUtf8 && !isValidUtf8(l))
            ++m_out.badUtf8Lines;
        if (l.front() != '#') {
            address(l);
            return;
        }
        // A new #EXTINF discards the attributes of an earlier #EXTINF that got no address. It
        // keeps the #EXTGRP and header lines seen since the last address, so those may come before
        // or after it. The prefix "#EXTINF:" is 8 bytes, and readAttributes returns the name.
        if (startsWithNoCase(l, "#EXTINF:")) {
            m_out.isPlaylist = true;
            const sv group = m_entry.group; // an #EXTGRP before the #EXTINF still counts
            auto headers = std::move(m_entry.headers);
            m_entry = Entry();
            m_entry.group = group;
            m_entry.headers = std::move(headers);
            m_entry.hasInfo = true;
            m_entry.name = readAttributes(l.substr(8), [this](sv k, sv v) { m_entry.take(k, v); });
        } else if (startsWithNoCase(l, "#EXTM3U")) {
            m_out.isPlaylist = true;
            readAttributes(l.substr(7), [this](sv k, sv v) { headerAttribute(k, v); });
        } else if (startsWithNoCase(l, "#EXTGRP:")) {
            m_entry.group = trimmed(l.substr(8));
        } else if (startsWithNoCase(l, "#EXTVLCOPT:")) {
            option(trimmed(l.substr(11)), false);
        } else if (startsWithNoCase(l, "#KODIPROP:")) {
            option(trimmed(l.substr(10)), true);
        }
        // Any other "#" line is a comment.
    }

    void headerAttribute(sv key, sv value)
    {
        if (equalsNoCase(key, "url-tvg") || equalsNoCase(key, "x-tvg-url") || equalsNoCase(key, "tvg-url")) {
            for (const QString &part : text(value).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString address = resolved(part.trimmed());
                if (!address.isEmpty() && !m_out.guideUrls.contains(address))
                    m_out.guideUrls.append(address);
            }
        } else if (equalsNoCase(key, "catchup") || equalsNoCase(key, "catchup-type")) {
            m_defaultCatchUp = trimmed(value);
        } else if (equalsNoCase(key, "catchup-source")) {
            m_defaultCatchUpSource = trimmed(value);
        } else if (equalsNoCase(key, "catchup-days")) {
            m_defaultCatchUpDays = value;
        }
    }

    void option(sv o, bool kodi)
    {
        // Splits at the first '='; a line without one is ignored. A later option of the same
        // header replaces an earlier one, because QMap::insert overwrites.
        const std::size_t eq = o.find('=');
        if (eq == npos)
            return;
        const sv key = trimmed(o.substr(0, eq));
        const sv value = o.substr(eq + 1);
        if (equalsNoCase(key, "http-user-agent")) {
            if (const QString v = headerValue(text(value)); !v.isEmpty())
                m_entry.headers.insert(QStringLiteral("User-Agent"), v);
        } else if (equalsNoCase(key, "http-referrer") || equalsNoCase(key, "http-referer")) {
            if (const QString v = headerValue(text(value)); !v.isEmpty())
                m_entry.headers.insert(QStringLiteral("Referer"), v);
        } else if (kodi && (equalsNoCase(key, "inputstream.adaptive.stream_headers")
                            || equalsNoCase(key, "inputstream.adaptive.manifest_headers"))) {
            addHeaderList(value, m_entry.headers);
        }
    }

    // A relative address made absolute against the playlist's own; local
    // files as paths.
    QString resolved(const QString &address) const
    {
        const QByteArray utf8 = address.toUtf8();
        if (isAbsoluteAddress(sv(utf8.constData(), std::size_t(utf8.size()))) || !m_base.isValid())
            return address;
        const QUrl url = m_base.resolved(QUrl(address, QUrl::TolerantMode));
        return m_baseIsFile && url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    }

    void address(sv l)
    {
        // Taking the entry and resetting it keeps its directives from reaching the next address,
        // even when this one is dropped below.
        Entry entry = std::move(m_entry);
        m_entry = Entry();
        if (entry.broken)
            return;
        sv address = l;
        if (const std::size_t pipe = address.find('|'); pipe != npos && address.find('=', pipe) != npos) {
            addHeaderList(address.substr(pipe + 1), entry.headers);
            address = trimmed(address.substr(0, pipe));
        }
        const bool absolute = isAbsoluteAddress(address);
        // Without any playlist line, only addresses count (an error page's
        // lines are no channels).
        if (!m_out.isPlaylist && !(absolute && address.find("://") != npos))
            return;
        // The first address that counts marks the bytes as a playlist, so relative addresses after
        // it count too.
        m_out.isPlaylist = true;
        if (address.empty())
            return;
        QString resolvedAddress;
        if (!absolute) {
            resolvedAddress = resolved(text(address));
            if (resolvedAddress.isEmpty())
                return;
        }
        emitChannel(entry, address, resolvedAddress);
    }

    // m_groups caches by raw bytes. m_byName merges byte spellings that decode to the same name. A
    // group literally named like the ungrouped category joins it, through the recursive call with
    // an empty group.
    int categoryOf(sv group)
    {
        if (group.empty()) {
            if (m_ungrouped < 0)
                m_ungrouped = addCategory(ungroupedCategoryName());
            return m_ungrouped;
        }
        if (auto it = m_groups.find(group); it != m_groups.end())
            return it->second;
        const QString name = text(group);
        // Another spelling of the bytes that reads the same (mended UTF-8).
        int index = m_byName.value(name, -1);
        if (index < 0)
            index = name == ungroupedCategoryName() ? categoryOf({}) : addCategory(name);
        m_groups.emplace(group, index);
        return index;
    }

    int addCategory(const QString &name)
    {
        m_out.categories.append(LiveCategory{name, name});
        m_out.channels.append(LiveStreamList());
        m_byName.insert(name, int(m_out.categories.size() - 1));
        return int(m_out.categories.size() - 1);
    }

    // Returns empty options when there are no headers and no catch-up mode; a catch-up source
    // alone creates none. Only the immediately preceding value is compared, so runs of identical
    // channels share one allocation.
    SharedChannelOptions optionsOf(const Entry &e, sv catchUp, sv catchUpSource)
    {
        if (e.headers.isEmpty() && catchUp.empty())
            return {};
        ChannelOptions options;
        options.headers = e.headers;
        options.catchUpMode = text(catchUp).toLower();
        options.catchUpSource = text(catchUpSource);
        // Neighbours usually share them: one value for the run.
        if (!m_lastOptions || !(*m_lastOptions.get() == options))
            m_lastOptions = SharedChannelOptions(std::make_shared<const ChannelOptions>(std::move(options)));
        return m_lastOptions;
    }

    void emitChannel(const Entry &e, sv address, const QString &resolvedAddress)
    {
        // The identifier: the address's hash, with the repeat's number.
        const quint64 hash = addressHash(address);
        // The hash is written as 16 hex digits, most significant first (shift 60 for i = 0). The
        // third channel with the same address gets "-3". The 32-byte buffer holds 16 digits, a
        // dash, any int and the terminator.
        const int repeat = m_ids.add(hash);
        char id[32];
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 16; ++i)
            id[i] = kHex[(hash >> (60 - 4 * i)) & 0xF];
        int idLength = 16;
        if (repeat > 1)
            idLength += std::snprintf(id + idLength, sizeof id - std::size_t(idLength), "-%d", repeat);
        const sv idText(id, std::size_t(idLength));

        sv name = e.name;
        if (name.empty())
            name = e.tvgName;
        if (name.empty()) {
            // The address's last path segment, without its query.
            sv path = address.substr(0, std::min(address.find('?'), address.size()));
            while (!path.empty() && path.back() == '/')
                path.remove_suffix(1);
            const std::size_t slash = path.rfind('/');
            name = slash == npos ? path : path.substr(slash + 1);
        }
        const sv logo = e.logo;
        // Empty, absolute and data: logos are packed as they are; only relative ones are resolved.
        const bool logoAbsolute = logo.empty() || isAbsoluteAddress(logo) || logo.substr(0, 5) == "data:";
        const sv catchUp = e.hasCatchUp ? e.catchUp : m_defaultCatchUp;
        const sv catchUpSource = e.hasCatchUpSource ? e.catchUpSource : m_defaultCatchUpSource;
        const sv catchUpDays = e.hasCatchUpDays ? e.catchUpDays : m_defaultCatchUpDays;

        m_texts.reserve(qsizetype(idText.size() + name.size() + logo.size() + address.size() + e.tvgId.size()
                                  + e.tvgName.size()),
                        6);
        LiveStream s;
        s.streamId = m_texts.add(idText);
        s.name = m_texts.add(name);
        if (!logo.empty())
            s.streamIcon = logoAbsolute ? m_texts.add(logo) : resolved(text(logo));
        s.streamUrl = resolvedAddress.isEmpty() ? m_texts.add(address) : resolvedAddress;
        if (!e.tvgId.empty())
            s.epgChannelId = m_texts.add(e.tvgId);
        // Only channel numbers from 1 to INT_MAX are taken; others leave num as it is.
        if (const std::optional<qint64> number = integerOf(e.chno); number && *number > 0 && *number <= INT_MAX)
            s.num = int(*number);
        s.options = optionsOf(e, catchUp, catchUpSource);
        // The archive is set only when canCatchUp accepts the mode and source. catchup-days="400"
        // is clamped to 365, and a missing or non-positive value leaves archiveDays as it is.
        if (s.options && canCatchUp(s.options->catchUpMode, s.options->catchUpSource)) {
            s.hasArchive = true;
            if (const std::optional<qint64> days = integerOf(catchUpDays); days && *days > 0)
                s.archiveDays = int(std::min<qint64>(*days, 365));
        }

        // tvg-name is stored only where it differs from the shown name; guideKeys falls back to
        // that name.
        if (!e.tvgName.empty() && e.tvgName != name)
            m_out.tvgNames.insert(s.streamId, m_texts.add(e.tvgName));
        ++m_out.channelCount;

        // group-title wins over #EXTGRP. m_categoryOf stays parallel to m_all for finish.
        const int category = categoryOf(!e.groupTitle.empty() ? e.groupTitle : trimmed(e.group));
        s.categoryId = m_out.categories[category].categoryId;
        m_categoryOf.push_back(category);
        m_all.append(std::move(s));
    }

    Playlist m_out;
    PackedTexts m_texts;
    QUrl m_base;
    bool m_baseIsFile;
    Entry m_entry;
    sv m_defaultCatchUp, m_defaultCatchUpSource, m_defaultCatchUpDays;
    // Keys are views into the playlist bytes, valid only during readM3u.
    std::unordered_map<sv, int> m_groups;
    QHash<QString, int> m_byName;
    // -1 until the first channel without a group creates the ungrouped category.
    int m_ungrouped = -1;
    RepeatCounter m_ids;
    LiveStreamList m_all;            // every channel, in playlist order
    std::vector<int> m_categoryOf;   // the category of each
    SharedChannelOptions m_lastOptions;
};

} // namespace

QString ungroupedCategoryName() { return QStringLiteral("Sin categoría"); }

QList<GuideChannelKey> Playlist::guideKeys() const
{
    QList<GuideChannelKey> out;
    // channelCount counts every emitted channel, so the list is reserved exactly.
    out.reserve(channelCount);
    for (const LiveStreamList &list : channels) {
        for (const LiveStream &s : list)
            out.append({s.streamId, s.epgChannelId, tvgNames.value(s.streamId, s.name), s.name});
    }
    return out;
}

LiveStreamList Playlist::channelsOf(const QString &categoryId) const
{
    for (qsizetype i = 0; i < categories.size(); ++i) {
        // The search is linear, comparing each category's identifier (its name). QList::value
        // gives an empty list when no channel list stands at that index.
        if (categories[i].categoryId == categoryId)
            return channels.value(i);
    }
    return {};
}

Playlist readM3u(QByteArray bytes, const QUrl &base)
{
    // UTF-16 with its mark (what some editors save) becomes UTF-8 first.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The marked UTF-16 is decoded and re-encoded, and any mark left in the UTF-8 result is
        // removed.
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        bytes = QString(decoder.decode(bytes)).toUtf8();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
    }
    sv all(bytes.constData(), std::size_t(bytes.size()));
    if (all.substr(0, 3) == "\xEF\xBB\xBF")
        all.remove_prefix(3);
    // Lines ended by CR alone (an old Mac editor): CR ends the line too.
    if (all.find('\n') == npos && all.find('\r') != npos) {
        // Replacing may move the data, so the view is rebuilt. Its offset from the end keeps a
        // skipped mark skipped: 10 bytes with 7 in view start at byte 3.
        bytes.replace('\r', '\n');
        all = sv(bytes.constData() + (bytes.size() - qsizetype(all.size())), all.size());
    }
    // One validation of the whole buffer lets clean playlists skip the check on every line.
    const bool validUtf8 = simdjson::validate_utf8(all.data(), all.size());
    Reader reader(qsizetype(all.size()), base);
    reader.read(all, validUtf8);
    return reader.finish();
}

} // namespace orvo

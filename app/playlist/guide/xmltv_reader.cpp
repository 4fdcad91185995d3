// expat's callbacks over the guide's elements: <tv>, its <channel>s (id and
// display names) and <programme>s (channel, start, stop, the first <title>
// and <desc>). A programme of a channel nobody asked for, or outside the
// window, is skipped with the character handler off, so that most of a large
// guide costs expat's scanning and little more.
#include "playlist/guide/xmltv_reader.h"

#include "core/platform/log.h"
#include "playlist/guide/xmltv_input.h"
#include "playlist/guide/xmltv_time.h"
#include "portal/guide/guide_answer.h"

// Debian's expat is built with DTD support, whose declarations (the entity
// amplification limits among them) sit behind this macro.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvo {
namespace {

// Entity expansion: at most this many times the document's own bytes, once
// expansion passes the threshold.
constexpr float kMaxEntityAmplification = 20.0f;
// Under this many bytes of expansion, the amplification limit is not applied.
constexpr unsigned long long kEntityAmplificationThreshold = 1024 * 1024;
// A programme whose stop is missing ends when the channel's next one starts;
// until then it is taken as lasting at most this long.
constexpr qint64 kLongestOpenProgrammeMs = 24LL * 3600 * 1000;
// readXmltv and readXmltvFile hand the reader pieces of this size.
constexpr std::size_t kReadPieceBytes = 256 * 1024;

// Transparent hashing lets the maps below be searched with a string_view or a C string without
// building a std::string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// `atts` holds name and value in turn and ends with a null; the value of the first matching name
// is returned.
const char *attribute(const XML_Char **atts, const char *name)
{
    for (int i = 0; atts[i]; i += 2) {
        if (std::strcmp(atts[i], name) == 0)
            return atts[i + 1];
    }
    return nullptr;
}

// For example, "abcdefg" with a limit of 5 gives "abcde…". A high surrogate left at the cut is
// dropped so no half pair stays, and the ellipsis makes the result one past the limit.
QString cut(QString text, qsizetype maxLength)
{
    if (text.size() > maxLength) {
        text.truncate(maxLength);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        text += QChar(0x2026);
    }
    return text;
}

// windows-1252's upper half (0x80-0x9F); the rest is Latin-1.
constexpr int kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// expat asks this for encodings it does not know. Only windows-1252 (or cp1252), in any letter
// case, is mapped; any other name makes expat fail with an unknown encoding, reported as an
// Encoding error.
int XMLCALL unknownEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    const QByteArray n = QByteArray(name).toLower();
    if (n != "windows-1252" && n != "cp1252")
        return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i)
        info->map[i] = i >= 0x80 && i < 0xA0 ? kCp1252High[i - 0x80] : i;
    // No converter is needed, as no byte starts a longer sequence.
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace

// Case-folds and keeps only letters and digits, so "BBC One HD" and "bbc-one hd" both give
// "bbconehd". A name with none of them gives an empty key, which is never indexed.
QString guideNameKey(const QString &name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar c : name.toCaseFolded()) {
        if (c.isLetterOrNumber())
            key += c;
    }
    return key;
}

struct XmltvReader::Impl {
    enum class Capture { None, Title, Description, DisplayName };

    // An XMLTV channel someone asked for, and its programmes.
    struct Slot {
        // A key matched by tvg-id and one matched only by name are kept apart, because result()
        // prefers the first.
        std::vector<int> keysById, keysByName; // indexes into `keys`
        GuideListings listings;
    };

    QList<GuideChannelKey> keys;
    StringMap<std::vector<int>> byTvgId;       // exact, UTF-8
    QHash<QString, std::vector<int>> byFoldedTvgId;
    QHash<QString, std::vector<int>> byName;   // guideNameKey of name and tvg-name
    qint64 fromMs, toMs;
    XmltvLimits limits;

    XML_Parser parser = nullptr;
    GuideInput input;
    XmltvError error = XmltvError::None;
    QString message;
    bool sawRoot = false;

    // Filled when a <channel> ends or when a programme names a channel not yet seen. A -1 entry
    // stops later programmes of that channel from being matched again.
    StringMap<int> slotOf; // XMLTV channel id -> slot, or -1: nobody's
    std::vector<Slot> channelSlots;

    // Counts every open element, skipped ones too, so onEnd stays in step.
    int depth = 0;
    // Only onStart looks at it, so a skipped element's children are neither read nor checked past
    // the depth limit.
    bool skipping = false;   // inside an element of depth 2 that is not kept
    // The <channel> being read.
    bool inChannel = false;
    std::string channelId;
    std::vector<QString> displayNames;
    // The <programme> being read.
    bool inProgramme = false;
    int programmeSlot = -1;
    GuideListing programme;
    bool hasTitle = false, hasDescription = false;
    Capture capture = Capture::None;
    // Raw UTF-8 bytes of the element being captured, at most captureLimit of them.
    std::string captured;
    std::size_t captureLimit = 0;

    qsizetype programmesRead = 0, programmesKept = 0;
    // Description characters kept over the whole read, checked against kMaxXmltvDescriptionChars.
    qsizetype descriptionChars = 0;

    // Builds three indexes from request key to key position: exact tvg-id, case-folded tvg-id, and
    // the name key of name and tvg-name.
    Impl(const QList<GuideChannelKey> &channels, qint64 from, qint64 to, XmltvLimits bounds)
        : keys(channels), fromMs(from), toMs(to), limits(bounds),
          input(bounds.maxBytes, [this](const char *data, std::size_t size) { return parse(data, size, false); })
    {
        for (int i = 0; i < keys.size(); ++i) {
            const GuideChannelKey &k = keys[i];
            if (!k.tvgId.isEmpty()) {
                byTvgId[k.tvgId.toStdString()].push_back(i);
                byFoldedTvgId[k.tvgId.toCaseFolded()].push_back(i);
            }
            for (const QString &name : {k.name, k.tvgName}) {
                const QString key = guideNameKey(name);
                // When name and tvg-name give the same key, the key's index goes in once: the
                // back() check sees it was just added.
                if (!key.isEmpty() && (byName[key].empty() || byName[key].back() != i))
                    byName[key].push_back(i);
            }
        }
        // With no encoding given, expat reads the document's own declaration; unknownEncoding
        // covers windows-1252.
        parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        // No character-data handler is set here: text is read only between startCapture and
        // endCapture.
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr);
        // External entities (and the DTD's parameter entities) are never
        // loaded: no handler asks for them.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kMaxEntityAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kEntityAmplificationThreshold);
    }

    ~Impl() { XML_ParserFree(parser); }

    void stop(XmltvError why, const QString &text)
    {
        // The first reason wins; XML_StopParser makes the running XML_Parse fail, and expatFailed
        // then keeps this reason.
        if (error == XmltvError::None) {
            error = why;
            message = text;
        }
        XML_StopParser(parser, XML_FALSE);
    }

    // Also GuideInput's sink: a false here stops the input from sending more.
    bool parse(const char *data, std::size_t size, bool last)
    {
        if (error != XmltvError::None)
            return false;
        if (XML_Parse(parser, data, int(size), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK)
            return true;
        expatFailed(last);
        return false;
    }

    void expatFailed(bool last)
    {
        // An error already set means stop() ended the parse, and its reason stays.
        if (error != XmltvError::None)
            return; // stopped by us: the reason is known
        const XML_Error code = XML_GetErrorCode(parser);
        XmltvError kind = XmltvError::Malformed;
        switch (code) {
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
        case XML_ERROR_RECURSIVE_ENTITY_REF:
            kind = XmltvError::Entities;
            break;
        case XML_ERROR_UNKNOWN_ENCODING:
        case XML_ERROR_INCORRECT_ENCODING:
            kind = XmltvError::Encoding;
            break;
        // These mean the input ended inside the document. Only on the last call are they read as a
        // cut file (root seen) or as no guide; earlier they stay Malformed.
        case XML_ERROR_NO_ELEMENTS:
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            if (last)
                kind = sawRoot ? XmltvError::Truncated : XmltvError::NotXmltv;
            break;
        default:
            break;
        }
        // Whatever fails before the first element is no guide at all.
        if (!sawRoot && kind == XmltvError::Malformed)
            kind = XmltvError::NotXmltv;
        error = kind;
        // The message gives expat's line number and its own wording of the error.
        message = QStringLiteral("line %1: %2")
                      .arg(XML_GetCurrentLineNumber(parser))
                      .arg(QString::fromUtf8(XML_ErrorString(code)));
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **atts)
    {
        auto *d = static_cast<Impl *>(data);
        // Counted before the skip check, so depth inside skipped elements is limited too.
        if (++d->depth > kMaxXmltvDepth) {
            d->stop(XmltvError::TooDeep, QStringLiteral("nested deeper than %1 elements").arg(kMaxXmltvDepth));
            return;
        }
        if (d->skipping)
            return;
        // A root other than <tv> stops the read as NotXmltv.
        if (d->depth == 1) {
            if (std::strcmp(name, "tv") != 0)
                d->stop(XmltvError::NotXmltv, QStringLiteral("the document is <%1>, not <tv>").arg(QString::fromUtf8(name)));
            d->sawRoot = true;
        } else if (d->depth == 2) {
            if (std::strcmp(name, "programme") == 0)
                d->startProgramme(atts);
            else if (std::strcmp(name, "channel") == 0)
                d->startChannel(atts);
            else
                d->skipping = true;
        } else if (d->depth == 3) {
            // Only the first non-empty title and the first desc are captured. The byte limit
            // allows four UTF-8 bytes per character plus some room, and endCapture cuts to length
            // afterwards.
            if (d->inProgramme && !d->hasTitle && std::strcmp(name, "title") == 0)
                d->startCapture(Capture::Title, std::size_t(kMaxGuideTitleLength) * 4 + 16);
            else if (d->inProgramme && !d->hasDescription && std::strcmp(name, "desc") == 0)
                d->startCapture(Capture::Description, std::size_t(kMaxGuideDescriptionLength) * 4 + 16);
            else if (d->inChannel && std::strcmp(name, "display-name") == 0 && d->displayNames.size() < 16)
                d->startCapture(Capture::DisplayName, 1024);
        }
    }

    static void XMLCALL onEnd(void *data, const XML_Char *)
    {
        auto *d = static_cast<Impl *>(data);
        // A depth-3 end with nothing captured does nothing. Text of elements nested inside a
        // captured one is collected too, since the handler stays on until the depth-3 end.
        if (d->depth == 3 && d->capture != Capture::None)
            d->endCapture();
        else if (d->depth == 2) {
            if (d->inProgramme)
                d->endProgramme();
            else if (d->inChannel)
                d->endChannel();
            // Cleared at every depth-2 end, so each child of the root starts unskipped.
            d->skipping = false;
        }
        --d->depth;
    }

    static void XMLCALL onText(void *data, const XML_Char *s, int length)
    {
        auto *d = static_cast<Impl *>(data);
        // Text past the limit is dropped, never stored.
        const std::size_t room = d->captureLimit > d->captured.size() ? d->captureLimit - d->captured.size() : 0;
        d->captured.append(s, std::min(room, std::size_t(length)));
    }

    void startCapture(Capture what, std::size_t limit)
    {
        capture = what;
        captured.clear();
        captureLimit = limit;
        // The character handler runs only while something is captured, so most of the file's text
        // costs nothing past expat's scan.
        XML_SetCharacterDataHandler(parser, onText);
    }

    void endCapture()
    {
        XML_SetCharacterDataHandler(parser, nullptr);
        // Cut at a character's start: a sequence cut by the limit goes.
        std::size_t end = captured.size();
        // Only when the limit was reached: trailing continuation bytes and the lead before them
        // go, so no cut sequence reaches fromUtf8.
        if (end == captureLimit) {
            while (end > 0 && (static_cast<unsigned char>(captured[end - 1]) & 0xC0) == 0x80)
                --end;
            if (end > 0 && static_cast<unsigned char>(captured[end - 1]) >= 0xC0)
                --end;
        }
        const QString text = QString::fromUtf8(captured.data(), qsizetype(end));
        switch (capture) {
        case Capture::Title:
            // Whitespace is collapsed; a title that ends up empty leaves hasTitle false, so a
            // later <title> of the same programme is still tried.
            programme.title = cut(text.simplified(), kMaxGuideTitleLength);
            hasTitle = !programme.title.isEmpty();
            break;
        case Capture::Description:
            // Once the read-wide budget is spent, descriptions stay empty. hasDescription is set
            // either way, so no further <desc> of this programme is captured.
            if (descriptionChars < kMaxXmltvDescriptionChars) {
                programme.description = cut(text.trimmed(), kMaxGuideDescriptionLength);
                descriptionChars += programme.description.size();
            }
            hasDescription = true;
            break;
        case Capture::DisplayName:
            displayNames.push_back(text);
            break;
        case Capture::None:
            break;
        }
        capture = Capture::None;
    }

    void startChannel(const XML_Char **atts)
    {
        const char *id = attribute(atts, "id");
        // A channel id first met in a programme already has a slotOf entry, so a <channel>
        // declaring it later is skipped as well.
        if (!id || !*id || slotOf.find(std::string_view(id)) != slotOf.end()) {
            skipping = true; // no id, or declared before: nothing to learn
            return;
        }
        inChannel = true;
        channelId = id;
        displayNames.clear();
    }

    void endChannel()
    {
        inChannel = false;
        // Channels nobody asked for are stored as -1, so their programmes are turned away quickly.
        slotOf.emplace(channelId, slotFor(channelId, displayNames));
    }

    // The slot of an XMLTV channel: the keys whose tvg-id is its id, and
    // those whose name is one of its names (or its id, when no <channel>
    // declared it); -1 when there are none.
    int slotFor(const std::string &id, const std::vector<QString> &names)
    {
        Slot slot;
        // Exact tvg-id first; the case-folded index is used only when the exact one has no match.
        if (auto it = byTvgId.find(std::string_view(id)); it != byTvgId.end())
            slot.keysById = it->second;
        else if (auto folded = byFoldedTvgId.constFind(QString::fromStdString(id).toCaseFolded());
                 folded != byFoldedTvgId.constEnd())
            slot.keysById = *folded;
        for (const QString &name : names) {
            // Indexes from several names are appended as found, so a key can appear more than
            // once.
            if (auto it = byName.constFind(guideNameKey(name)); it != byName.constEnd())
                slot.keysByName.insert(slot.keysByName.end(), it->begin(), it->end());
        }
        if (slot.keysById.empty() && slot.keysByName.empty())
            return -1;
        channelSlots.push_back(std::move(slot));
        return int(channelSlots.size() - 1);
    }

    void startProgramme(const XML_Char **atts)
    {
        // Skipping is the default; only a programme that passes every check below turns it off.
        skipping = true;
        ++programmesRead;
        const char *channel = attribute(atts, "channel");
        if (!channel)
            return;
        auto it = slotOf.find(std::string_view(channel));
        if (it == slotOf.end()) {
            const std::string id(channel);
            // A channel never declared is matched by its id, used as its only name, and
            // remembered.
            it = slotOf.emplace(id, slotFor(id, {QString::fromUtf8(channel)})).first;
        }
        if (it->second < 0)
            return;
        const char *startText = attribute(atts, "start");
        const char *stopText = attribute(atts, "stop");
        const std::optional<qint64> start = startText ? xmltvTimeMs(startText) : std::nullopt;
        const std::optional<qint64> stop = stopText ? xmltvTimeMs(stopText) : std::nullopt;
        // A time that does not read skips the programme; a missing stop is
        // the next programme's start.
        if (!start || (stopText && !stop) || (stop && *stop <= *start))
            return;
        // For example, with the window starting at 10:00, an open programme starting at 08:00
        // reaches 08:00 the next day and is kept for now.
        const qint64 reach = stop ? *stop : *start + kLongestOpenProgrammeMs;
        // Programme and window overlap only when the programme starts before toMs and ends after
        // fromMs.
        if (*start >= toMs || reach <= fromMs)
            return;
        skipping = false;
        inProgramme = true;
        programmeSlot = it->second;
        programme = GuideListing();
        programme.startMs = *start;
        // Zero marks an open end, closed in result().
        programme.endMs = stop ? *stop : 0;
        hasTitle = hasDescription = false;
    }

    void endProgramme()
    {
        inProgramme = false;
        if (!hasTitle)
            return; // as the portal's guide: no title, no programme
        // Checked when one more would be kept, so exactly maxProgrammes fit before the read stops
        // as TooLarge.
        if (programmesKept >= limits.maxProgrammes) {
            stop(XmltvError::TooLarge, QStringLiteral("more than %1 programmes to keep").arg(limits.maxProgrammes));
            return;
        }
        channelSlots[std::size_t(programmeSlot)].listings.append(std::move(programme));
        ++programmesKept;
    }

    // Each slot's listings sorted, open ends closed by the next start, then
    // handed to the channels that asked: by tvg-id first, else by name.
    QHash<QString, GuideListings> result()
    {
        for (Slot &slot : channelSlots) {
            GuideListings &l = slot.listings;
            // A stable sort keeps the file's order for equal starts.
            std::stable_sort(l.begin(), l.end(), [](const GuideListing &a, const GuideListing &b) {
                return a.startMs < b.startMs;
            });
            for (qsizetype i = 0; i < l.size(); ++i) {
                if (l[i].endMs == 0) {
                    qint64 next = 0;
                    // The next strictly later start closes an open end. For example, open at 20:00
                    // with the next at 21:30: it ends at 21:30. With no later start, or one more
                    // than 24 hours away, the end stays 0.
                    for (qsizetype j = i + 1; j < l.size() && next == 0; ++j) {
                        if (l[j].startMs > l[i].startMs)
                            next = l[j].startMs;
                    }
                    l[i].endMs = next > 0 && next - l[i].startMs <= kLongestOpenProgrammeMs ? next : 0;
                }
            }
            // Listings still open, or ending by fromMs, or starting at or after toMs, are dropped.
            l.removeIf([this](const GuideListing &x) { return x.endMs == 0 || x.endMs <= fromMs || x.startMs >= toMs; });
            // Only neighbours equal under GuideListing's == are merged, which the sort above puts
            // side by side.
            l.erase(std::unique(l.begin(), l.end()), l.end());
        }
        std::vector<int> byId(std::size_t(keys.size()), -1), byNameOnly(std::size_t(keys.size()), -1);
        for (std::size_t s = 0; s < channelSlots.size(); ++s) {
            const bool has = !channelSlots[s].listings.isEmpty();
            for (int k : channelSlots[s].keysById) {
                // For each key the first slot seen wins, unless it has no listings and a later
                // slot has some.
                if (byId[std::size_t(k)] < 0 || (has && channelSlots[std::size_t(byId[std::size_t(k)])].listings.isEmpty()))
                    byId[std::size_t(k)] = int(s);
            }
            for (int k : channelSlots[s].keysByName) {
                if (byNameOnly[std::size_t(k)] < 0 || (has && channelSlots[std::size_t(byNameOnly[std::size_t(k)])].listings.isEmpty()))
                    byNameOnly[std::size_t(k)] = int(s);
            }
        }
        QHash<QString, GuideListings> out;
        for (qsizetype k = 0; k < keys.size(); ++k) {
            // A key with an id match never falls back to its name match, and a key whose chosen
            // slot is empty gets no entry.
            const int s = byId[std::size_t(k)] >= 0 ? byId[std::size_t(k)] : byNameOnly[std::size_t(k)];
            if (s >= 0 && !channelSlots[std::size_t(s)].listings.isEmpty())
                out.insert(keys[k].streamId, channelSlots[std::size_t(s)].listings);
        }
        return out;
    }
};

XmltvReader::XmltvReader(const QList<GuideChannelKey> &channels, qint64 fromMs, qint64 toMs, XmltvLimits limits)
    : d(std::make_unique<Impl>(channels, fromMs, toMs, limits))
{
}

XmltvReader::~XmltvReader() = default;

bool XmltvReader::feed(const char *data, qsizetype size)
{
    // After an XML error no more bytes go in; GuideInput's own stop is seen through its return
    // value.
    if (d->error != XmltvError::None)
        return false;
    return d->input.feed(data, std::size_t(size));
}

XmltvRead XmltvReader::finish()
{
    // The final parse runs only when GuideInput flushed without stopping; expat then checks that
    // the document ended.
    if (d->error == XmltvError::None && d->input.finish())
        d->parse("", 0, true);
    // Input errors are used only when expat reported none. A sink stop sets no input error, so its
    // XML reason stays.
    if (d->error == XmltvError::None && d->input.error() != GuideInput::Error::None) {
        d->error = d->input.error() == GuideInput::Error::TooLarge  ? XmltvError::TooLarge
                 : d->input.error() == GuideInput::Error::Truncated ? XmltvError::Truncated
                                                                     : XmltvError::Compression;
        d->message = d->input.message();
    }
    if (d->input.mendedUtf8())
        log(QStringLiteral("⚠️ Guía XMLTV: UTF-8 no válido; caracteres sustituidos"));
    XmltvRead out;
    out.error = d->error;
    out.message = d->message;
    out.programmesRead = d->programmesRead;
    out.programmesKept = d->programmesKept;
    // Listings are built even after an error, so a cut or oversized guide still gives what was
    // read.
    out.listings = d->result();
    return out;
}

XmltvRead readXmltv(QByteArrayView bytes, const QList<GuideChannelKey> &channels, qint64 fromMs, qint64 toMs,
                    XmltvLimits limits)
{
    XmltvReader reader(channels, fromMs, toMs, limits);
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(kReadPieceBytes)) {
        // The loop ends early once feed refuses more.
        if (!reader.feed(bytes.data() + at, std::min<qsizetype>(qsizetype(kReadPieceBytes), bytes.size() - at)))
            break;
    }
    return reader.finish();
}

XmltvRead readXmltvFile(const QString &path, const QList<GuideChannelKey> &channels, qint64 fromMs, qint64 toMs,
                        XmltvLimits limits)
{
    QFile file(path);
    // A file that cannot be opened gives Unreadable and no listings.
    if (!file.open(QIODevice::ReadOnly)) {
        XmltvRead failed;
        failed.error = XmltvError::Unreadable;
        failed.message = file.errorString();
        return failed;
    }
    XmltvReader reader(channels, fromMs, toMs, limits);
    std::string buffer(kReadPieceBytes, '\0');
    for (;;) {
        const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
        if (read < 0) {
            // After a read error the reader is still finished, so what was read is kept, but the
            // error becomes Unreadable.
            XmltvRead failed = reader.finish();
            failed.error = XmltvError::Unreadable;
            failed.message = file.errorString();
            return failed;
        }
        // A read of 0 bytes is the end of the file.
        if (read == 0 || !reader.feed(buffer.data(), read))
            break;
    }
    return reader.finish();
}

} // namespace orvo

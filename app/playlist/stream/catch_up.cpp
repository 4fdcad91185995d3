// Catch-up addresses of playlist channels: the placeholders of a catch-up
// source, and the address forms of each catch-up mode.
#include "playlist/stream/catch_up.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace orvo {
namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Rounds toward minus infinity, unlike plain division: -1 ms gives -1 second, -1000 ms gives -1,
// and 1500 ms gives 1.
qint64 secondsOf(qint64 ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// `format`'s letters Y m d H M S replaced by the time's parts in UTC.
QString formatted(qint64 seconds, const QString &format)
{
    // The parts are taken in UTC whatever the machine's zone; any other character is copied
    // unchanged, so "Y-m-d" at 0 gives "1970-01-01".
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const QDate date = t.date();
    const QTime time = t.time();
    QString out;
    for (const QChar c : format) {
        switch (c.unicode()) {
        case 'Y': out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')); break;
        case 'm': out += twoDigits(date.month()); break;
        case 'd': out += twoDigits(date.day()); break;
        case 'H': out += twoDigits(time.hour()); break;
        case 'M': out += twoDigits(time.minute()); break;
        case 'S': out += twoDigits(time.second()); break;
        default: out += c; break;
        }
    }
    return out;
}

struct Times {
    qint64 start, end, now; // Unix seconds
};

// The value of one placeholder, or none for one we do not know.
std::optional<QString> placeholder(const QString &name, const std::optional<QString> &arg, const Times &t)
{
    // Names are tried in three groups, in order: moments, then spans, then single letters. A name
    // in none of them leaves the placeholder as written.
    std::optional<qint64> time;
    if (name == QLatin1String("utc") || name == QLatin1String("start"))
        time = t.start;
    else if (name == QLatin1String("utcend") || name == QLatin1String("end"))
        time = t.end;
    else if (name == QLatin1String("lutc") || name == QLatin1String("now") || name == QLatin1String("timestamp"))
        time = t.now;
    if (time)
        return arg ? formatted(*time, *arg) : QString::number(*time);

    std::optional<qint64> span;
    if (name == QLatin1String("duration"))
        span = t.end - t.start;
    else if (name == QLatin1String("offset"))
        span = t.now - t.start;
    if (span) {
        if (!arg)
            return QString::number(*span);
        // {duration:60} on a 5400-second programme gives 90; a divisor that is not a positive
        // integer leaves the placeholder as written.
        bool ok = false;
        const qint64 divisor = arg->toLongLong(&ok);
        if (!ok || divisor <= 0)
            return std::nullopt;
        return QString::number(*span / divisor);
    }

    // A bare letter such as {H} always describes the start; {H:x} does not match here and stays as
    // written.
    if (!arg && name.size() == 1) {
        const QString letter = QStringLiteral("YmdHMS");
        if (letter.contains(name))
            return formatted(t.start, name);
    }
    return std::nullopt;
}

bool isAbsolute(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    // A scheme of a single character is not taken as absolute, so such a result is resolved
    // against the channel's address instead.
    return url.isValid() && !url.isRelative() && url.scheme().size() > 1;
}

// The address with `tail` after it, its query joined with "&".
QString appended(const QString &address, const QString &tail)
{
    if (tail.isEmpty())
        return address;
    // Example: "a?x=1" with "?utc=5" gives "a?x=1&utc=5"; a tail that starts with anything else is
    // added as it is.
    if (address.contains(QLatin1Char('?')) && tail.startsWith(QLatin1Char('?')))
        return address + QLatin1Char('&') + tail.mid(1);
    return address + tail;
}

QString flussonicAddress(const QString &address, const Times &t)
{
    QUrl url(address, QUrl::TolerantMode);
    // The last path segment chooses the archive form and is replaced by it, while the directories
    // before it are kept.
    QString path = url.path(QUrl::FullyEncoded);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    const QString last = path.mid(slash + 1);
    QString archive;
    if (last.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
        archive = QStringLiteral("%1-%2-%3.m3u8").arg(last.chopped(5)).arg(t.start).arg(t.end - t.start);
    else if (last == QLatin1String("mpegts") || last.endsWith(QLatin1String(".ts"), Qt::CaseInsensitive))
        archive = QStringLiteral("timeshift_abs-%1.ts").arg(t.start);
    else
        return {};
    url.setPath(path.left(slash + 1) + archive, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

// The portal's form of a channel's address: server, user, password and
// identifier, still encoded as the playlist gives them.
QString portalFormTimeshift(const QString &address, qint64 startMs, qint64 endMs, const QTimeZone &zone)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // The leading slash yields an empty first segment, which is dropped. "/live/U/P/7.ts" thus
    // gives four segments, and three once "live" is removed.
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (segments.size() == 4 && segments.first() == QLatin1String("live"))
        segments.removeFirst();
    if (segments.size() != 3 || segments[0].isEmpty() || segments[1].isEmpty() || segments[2].isEmpty())
        return {};
    QString id = segments[2];
    // The test dot > 0 keeps a name that begins with a dot whole; "7.ts" becomes "7".
    if (const qsizetype dot = id.lastIndexOf(QLatin1Char('.')); dot > 0)
        id.truncate(dot);
    // The server keeps any port but drops user information from the authority.
    const QString server = url.scheme() + QStringLiteral("://") + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo);
    return portalTimeshiftAddress(server, segments[0], segments[1], id, startMs, endMs, zone);
}

} // namespace

bool canCatchUp(const QString &mode, const QString &source)
{
    if (mode == QLatin1String("default") || mode == QLatin1String("append"))
        return !source.trimmed().isEmpty();
    return mode == QLatin1String("shift") || mode == QLatin1String("flussonic") || mode == QLatin1String("flussonic-hls")
        || mode == QLatin1String("flussonic-ts") || mode == QLatin1String("fs") || mode == QLatin1String("xc");
}

QString fillCatchUpPlaceholders(const QString &source, qint64 startMs, qint64 endMs, qint64 nowMs)
{
    // The times are rounded to seconds once, so every placeholder in one source sees the same
    // instants.
    const Times t{secondsOf(startMs), secondsOf(endMs), secondsOf(nowMs)};
    QString out;
    out.reserve(source.size() + 32);
    qsizetype i = 0;
    while (i < source.size()) {
        // Both "{name}" and "${name}" open a placeholder; a "$" not followed by "{" is copied like
        // any other character.
        const bool dollar = source[i] == QLatin1Char('$') && i + 1 < source.size() && source[i + 1] == QLatin1Char('{');
        if (source[i] != QLatin1Char('{') && !dollar) {
            out += source[i++];
            continue;
        }
        const qsizetype open = dollar ? i + 1 : i;
        const qsizetype close = source.indexOf(QLatin1Char('}'), open + 1);
        // An opening brace with no closing one ends the scan, and the rest is copied unchanged.
        if (close < 0) {
            out += source.mid(i);
            break;
        }
        const QString body = source.mid(open + 1, close - open - 1);
        const qsizetype colon = body.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? body : body.left(colon);
        const std::optional<QString> arg = colon < 0 ? std::nullopt : std::optional<QString>(body.mid(colon + 1));
        if (const std::optional<QString> value = placeholder(name, arg, t))
            out += *value;
        else
            out += source.mid(i, close - i + 1);
        // Scanning resumes after the closing brace, so a value that has been filled in is never
        // scanned again for placeholders.
        i = close + 1;
    }
    return out;
}

QString portalTimeshiftAddress(const QString &server, const QString &user, const QString &password,
                               const QString &streamId, qint64 startMs, qint64 endMs, const QTimeZone &zone)
{
    // From the start's minute to the end, rounded up: the whole programme.
    const qint64 minuteStartMs = startMs - ((startMs % 60000) + 60000) % 60000;
    // The double modulo floors the start to its minute even before the epoch. Example: start 90000
    // ms and end 210000 ms give a minute start of 60000 and (150000 + 59999) / 60000 = 3 minutes;
    // at least one minute is always asked for.
    const qint64 minutes = std::max<qint64>(1, (endMs - minuteStartMs + 59999) / 60000);
    // An invalid zone falls back to UTC here.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(minuteStartMs, zone.isValid() ? zone : QTimeZone::utc());
    QString base = server;
    // Trailing slashes are removed so the address never holds "//timeshift".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QStringLiteral("%1/timeshift/%2/%3/%4/%5/%6.ts")
        .arg(base, user, password, QString::number(minutes), start.toString(QStringLiteral("yyyy-MM-dd:HH-mm")), streamId);
}

QString catchUpAddress(const LiveStream &stream, qint64 startMs, qint64 endMs, qint64 nowMs, const QTimeZone &portalZone)
{
    if (!stream.options || stream.streamUrl.isEmpty())
        return {};
    const QString &mode = stream.options->catchUpMode;
    const QString &source = stream.options->catchUpSource;
    // A programme with no length, or one that has not yet begun, has no address.
    if (!canCatchUp(mode, source) || endMs <= startMs || startMs >= nowMs)
        return {};
    // An archiveDays of zero or less sets no limit; otherwise the start must lie within that many
    // days before now.
    if (stream.archiveDays > 0 && startMs < nowMs - qint64(stream.archiveDays) * kDayMs)
        return {};
    const Times t{secondsOf(startMs), secondsOf(endMs), secondsOf(nowMs)};
    if (mode == QLatin1String("default")) {
        const QString filled = fillCatchUpPlaceholders(source.trimmed(), startMs, endMs, nowMs);
        if (isAbsolute(filled))
            return filled;
        return QUrl(stream.streamUrl, QUrl::TolerantMode).resolved(QUrl(filled, QUrl::TolerantMode)).toString(QUrl::FullyEncoded);
    }
    if (mode == QLatin1String("append"))
        return appended(stream.streamUrl, fillCatchUpPlaceholders(source.trimmed(), startMs, endMs, nowMs));
    if (mode == QLatin1String("shift")) {
        // The parameters are joined with "&" when the address already has a query, and with "?"
        // otherwise.
        const QChar joint = stream.streamUrl.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        return stream.streamUrl + joint + QStringLiteral("utc=%1&lutc=%2").arg(t.start).arg(t.now);
    }
    if (mode == QLatin1String("xc"))
        return portalFormTimeshift(stream.streamUrl, startMs, endMs, portalZone);
    // Each mode left after canCatchUp is a flussonic one ("flussonic", "flussonic-hls",
    // "flussonic-ts", "fs"), and each takes its form from the channel's address alone.
    return flussonicAddress(stream.streamUrl, t);
}

} // namespace orvo

#include "core/platform/log.h"

#include <QMutex>
#include <QRegularExpression>
#include <cstdio>

namespace orvo {
namespace {
QMutex g_sinkMutex;
LogSink g_sink;
} // namespace

void log(const QString &line)
{
    {
        QMutexLocker lock(&g_sinkMutex);
        if (g_sink) {
            g_sink(line);
            return;
        }
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString maskSecrets(const QString &text)
{
    // /live/USER/PASS/ID  -> the third segment after "live" is the password;
    // the portal's other paths and its playlists keep it in the same place.
    static const QRegularExpression livePath(
        QStringLiteral("(/(?:live|movie|series|timeshift|playlist)/[^/\\s]*/)([^/\\s]+)(/)"));
    // The portal's short form in playlists: SERVER/USER/PASS/ID[.ext].
    static const QRegularExpression shortPath(
        QStringLiteral("(://[^/\\s]+/[^/\\s?#]+/)([^/\\s?#]+)(/\\d+(?:\\.[A-Za-z0-9]+)?)(?=$|[\\s?#\"'])"));
    // password=VALUE (and its usual short names, and tokens) in a query.
    static const QRegularExpression passwordQuery(QStringLiteral("([?&](?:password|passwd|pass|pwd|token)=)([^&#\\s]*)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // scheme://USER:PASS@host
    static const QRegularExpression userInfo(QStringLiteral("(\\b[A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]*:)([^@/\\s]+)(@)"));
    QString out = text;
    out.replace(livePath, QStringLiteral("\\1%1\\3").arg(QLatin1String(kSecretMask)));
    out.replace(shortPath, QStringLiteral("\\1%1\\3").arg(QLatin1String(kSecretMask)));
    out.replace(passwordQuery, QStringLiteral("\\1%1").arg(QLatin1String(kSecretMask)));
    out.replace(userInfo, QStringLiteral("\\1%1\\3").arg(QLatin1String(kSecretMask)));
    return out;
}

qint64 utf8Length(QStringView text)
{
    qint64 bytes = 0;
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            bytes += 4;
            ++i;
        } else
            bytes += 3; // lone surrogates become U+FFFD
    }
    return bytes;
}

QString clipForLog(QStringView text, qint64 wholeBytes, const SecretMask &mask)
{
    const auto masked = [&mask](QStringView part) { return mask ? mask(part.toString()) : part.toString(); };
    // A little slack, so that a text clipped once (with its note) passes a
    // second clip unchanged.
    constexpr qsizetype kSlack = 40;
    const bool isPrefix = wholeBytes >= 0 && (text.size() > kMaxLoggedTextLength || wholeBytes > utf8Length(text));
    if (text.size() <= kMaxLoggedTextLength + kSlack && !isPrefix)
        return masked(text);
    const qint64 total = wholeBytes >= 0 ? wholeBytes : utf8Length(text);
    QString shown = masked(text.left(kMaxLoggedTextLength + kMaskWindowMargin));
    if (shown.size() > kMaxLoggedTextLength) {
        qsizetype end = kMaxLoggedTextLength;
        if (shown.at(end - 1).isHighSurrogate())
            --end;
        shown.truncate(end);
    }
    return shown + QStringLiteral("… (%1 bytes)").arg(total);
}

void setLogSink(LogSink sink)
{
    QMutexLocker lock(&g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace orvo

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
    // /live/USER/PASS/ID  -> the third segment after "live" is the password.
    static const QRegularExpression livePath(QStringLiteral("(/live/[^/\\s]*/)([^/\\s]+)(/)"));
    // password=VALUE in a query string.
    static const QRegularExpression passwordQuery(QStringLiteral("([?&]password=)([^&#\\s]*)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(livePath, QStringLiteral("\\1%1\\3").arg(QLatin1String(kSecretMask)));
    out.replace(passwordQuery, QStringLiteral("\\1%1").arg(QLatin1String(kSecretMask)));
    return out;
}

void setLogSink(LogSink sink)
{
    QMutexLocker lock(&g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace orvo

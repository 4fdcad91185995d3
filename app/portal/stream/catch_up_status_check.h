#pragma once
// Why a catch-up address did not open. The player only learns that loading
// failed; one request to the same address, with the same headers, reads the
// portal's status (without the body) and decides what comes next: a 404 on
// the first address means the portal wants the other form, tried once; a
// 403, or a 404 or 403 on the other form, means the archive no longer holds
// the programme. Anything else is left to the usual recovery.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

namespace orvo {

class HttpClient;

class CatchUpStatusCheck
{
public:
    enum class Verdict {
        TryFallback,       // try CatchUpAddress::fallbackUrl, once
        NoLongerAvailable, // show kUnavailableText
        Other,             // another status, or no answer: recover as for any stream
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static constexpr int kTimeoutMs = 10000;
    static constexpr const char *kUnavailableText = "Este programa ya no está disponible";

    explicit CatchUpStatusCheck(HttpClient &http) : m_http(http) {}

    // `isFallback`: `url` is the second form. `headers`: those the player
    // sent (by default the stream User-Agent). `done` runs once on a later
    // turn of the event loop, unless `context` is destroyed first. Logs one
    // line with the address masked.
    void check(const QString &url, bool isFallback, QObject *context, std::function<void(Verdict)> done,
               const Headers &headers = defaultHeaders());

    static Verdict verdictFor(int status, bool isFallback);
    static Headers defaultHeaders();

private:
    HttpClient &m_http;
};

} // namespace orvo

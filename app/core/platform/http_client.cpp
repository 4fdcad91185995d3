// Placeholder until the HTTP client lands.
#include "core/platform/http_client.h"

#include <QNetworkAccessManager>

namespace orvo {
HttpClient::HttpClient(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this)) {}
HttpClient::~HttpClient() = default;
void HttpClient::get(const QUrl &, const HttpRequestOptions &, QObject *, std::function<void(HttpResult)> done)
{
    HttpResult r;
    r.error = QStringLiteral("not implemented");
    done(r);
}
} // namespace orvo

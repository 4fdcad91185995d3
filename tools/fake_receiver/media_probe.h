#pragma once
// What a receiver does first with a LOAD: fetch the address and, for an HLS
// playlist, its first media segment (through one level of master playlist).
// The answer says whether playback could start.
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>

namespace fake_receiver {

class MediaProbe : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(bool ok, const QString &detail)>;
    explicit MediaProbe(QObject *parent = nullptr);

    // Calls `done` exactly once, within about 10 s. `headers` go with every
    // request (those the sender asked for in the LOAD's customData).
    void probe(const QUrl &url, const QMap<QString, QString> &headers, Done done);

private:
    void fetch(const QUrl &url, int depth, std::shared_ptr<Done> done);
    QMap<QString, QString> m_headers;
    QNetworkAccessManager m_network;
};

} // namespace fake_receiver

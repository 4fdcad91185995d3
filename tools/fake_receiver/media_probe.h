#pragma once
// What a receiver does first with a LOAD: fetch the address and, for an HLS
// playlist, its first media segment (through one level of master playlist).
// The answer says whether playback could start.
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

    // Calls `done` exactly once, within about 10 s.
    void probe(const QUrl &url, Done done);

private:
    void fetch(const QUrl &url, int depth, std::shared_ptr<Done> done);
    QNetworkAccessManager m_network;
};

} // namespace fake_receiver

#pragma once
// What the channel carousel needs from the provider scope: the stream address
// of a channel, which identifies its entry.
#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace orvo {

class ChannelCarouselSupport : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CarouselSupport)
    QML_SINGLETON
public:
    explicit ChannelCarouselSupport(QObject *parent = nullptr) : QObject(parent) {}

    // The channel's stream address as the player would open it, with the
    // password masked (object names can reach diagnostics); empty when no
    // session is stored (or no provider scope is installed).
    Q_INVOKABLE QString maskedStreamAddress(const QString &streamId) const;
};

} // namespace orvo

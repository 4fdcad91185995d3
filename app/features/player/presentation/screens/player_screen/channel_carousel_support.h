#pragma once
// What the channel carousel needs from the provider scope of its engine: the
// stream address of a channel, which identifies its entry.
#include "core/providers/provider_scope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace orvo {

class ChannelCarouselSupport : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CarouselSupport)
    QML_SINGLETON
public:
    explicit ChannelCarouselSupport(ProviderScope *providers, QObject *parent = nullptr)
        : QObject(parent), m_providers(providers)
    {
    }
    static ChannelCarouselSupport *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The channel's stream address as the player would open it, with the
    // password masked (object names can reach diagnostics); empty when no
    // session is stored (or no provider scope is attached).
    Q_INVOKABLE QString maskedStreamAddress(const QString &streamId) const;

private:
    QPointer<ProviderScope> m_providers;
};

} // namespace orvo

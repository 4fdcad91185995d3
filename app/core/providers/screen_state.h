#pragma once
// Base of the screens' state objects, and the one way they receive their
// services: the view hands each state object the provider scope of its
// engine (`providers: App.providers`), a test hands it a scope of fakes
// (tests/support/test_scope.h). Set once, before the screen starts.
#include "core/providers/provider_scope.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace orvo {

class ScreenState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(orvo::ProviderScope *providers READ providers WRITE setProviders NOTIFY providersChanged REQUIRED)
public:
    using QObject::QObject;

    ProviderScope *providers() const { return m_providers.data(); }
    void setProviders(ProviderScope *providers)
    {
        if (m_providers == providers)
            return;
        m_providers = providers;
        emit providersChanged();
    }

signals:
    void providersChanged();

private:
    QPointer<ProviderScope> m_providers;
};

} // namespace orvo

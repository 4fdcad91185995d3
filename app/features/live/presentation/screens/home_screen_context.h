#pragma once
// What the parts of the home screen share: the services they use, read from
// the screen's provider scope on every use (the view hands the scope over
// after the screen object is made), the request to publish the view's
// properties, and the request to take the focus off every element.
//
// The facade (HomeScreenState) owns one context and hands it to each part;
// a test builds one over a TestScope and drives a part alone.
#include "core/providers/provider_scope.h"

#include <QObject>
#include <QPointer>

namespace orvo {

class AccountStore;
class AllChannelsCatalogue;
class AuthRepository;
class Favourites;
class LiveRepository;
class Navigator;
class PreferencesStore;
class RecentChannels;
class Scheduler;

class HomeScreenContext : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void setProviders(ProviderScope *providers) { m_providers = providers; }
    // The view has handed the scope over (the services can be read).
    bool hasProviders() const { return !m_providers.isNull(); }

    Scheduler &scheduler() const;
    Navigator &navigator() const;
    LiveRepository &catalogue() const;
    AuthRepository &accounts() const;
    AccountStore &accountStore() const;
    PreferencesStore &preferences() const;
    // Every channel of the portal, kept for the session, and the account's
    // own lists.
    AllChannelsCatalogue &everyChannel() const;
    Favourites &favourites() const;
    RecentChannels &recentChannels() const;
    // A TV device (the remote's layout and rules), not a window size.
    bool isTelevisionDevice() const;

    // The view's properties are published (see PropertyPublisher).
    void publish() { emit publishRequested(); }
    // Focus moves to the screen's sink: keys still reach the screen.
    void clearFocus() { emit clearFocusRequested(); }

signals:
    void publishRequested();
    void clearFocusRequested();

private:
    ProviderScope &scope() const;

    QPointer<ProviderScope> m_providers;
};

} // namespace orvo

#pragma once
// The live catalogue of the logged-in subscriber.
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <functional>
#include <memory>

namespace orvo {

class HttpClient;
class PreferencesStore;
class SecretProtection;

template <typename T>
struct LoadResult {
    T value;        // empty on failure
    QString error;  // set only for errors that reach the caller
    bool ok() const { return error.isEmpty(); }
};

class LiveRepository
{
public:
    virtual ~LiveRepository() = default;
    // `done` runs on the UI thread unless `context` is gone.
    virtual void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) = 0;
    // An empty `categoryId` asks for every channel of the portal (the
    // request carries no category).
    virtual void getLiveStreams(const QString &categoryId, QObject *context,
                                std::function<void(LoadResult<LiveStreamList>)> done) = 0;
};

std::unique_ptr<LiveRepository> makeLiveRepository(HttpClient &http, PreferencesStore &prefs,
                                                   SecretProtection &secrets);

} // namespace orvo

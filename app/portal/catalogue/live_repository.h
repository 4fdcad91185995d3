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

// Why a catalogue call failed, for the failures that reach the caller.
// Transport failures and answers of an unexpected shape are no failure: they
// give an empty list.
enum class LoadError {
    None,
    UnreadableSession, // a stored session value is of another kind
    MalformedAnswer,   // a field the list depends on has the wrong kind
};

template <typename T>
struct LoadResult {
    LoadResult() = default;
    // A list (empty after a failure that is none), or a failure and its cause.
    LoadResult(T list, LoadError kind = LoadError::None, QString cause = {})
        : value(std::move(list)), errorKind(kind), error(std::move(cause))
    {
    }

    T value; // empty on failure
    LoadError errorKind = LoadError::None;
    QString error; // the cause, when !ok(), short enough for a log line
    bool ok() const { return errorKind == LoadError::None; }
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

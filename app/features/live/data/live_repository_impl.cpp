// Placeholder until the catalogue repository lands.
#include "features/live/domain/live_repository.h"

#include <nlohmann/json.hpp>

namespace orvo {
// Ignores the JSON it is given and returns a default-constructed category; fromJson of LiveStream
// below does the same.
LiveCategory LiveCategory::fromJson(const nlohmann::json &) { return {}; }
LiveStream LiveStream::fromJson(const nlohmann::json &) { return {}; }
namespace {
class PendingLiveRepository final : public LiveRepository
{
public:
    // Each request is answered synchronously, before the call returns, with a default-constructed
    // LoadResult; the category, context and callback arguments are not otherwise used.
    void getLiveCategories(QObject *, std::function<void(LoadResult<LiveCategoryList>)> done) override { done({}); }
    void getLiveStreams(const QString &, QObject *, std::function<void(LoadResult<LiveStreamList>)> done) override { done({}); }
};
} // namespace
std::unique_ptr<LiveRepository> makeLiveRepository(HttpClient &, PreferencesStore &, SecretProtection &)
{
    return std::make_unique<PendingLiveRepository>();
}
} // namespace orvo

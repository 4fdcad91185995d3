#include "support/fake_guide.h"

namespace orvo::test {

void FakeGuideRepository::getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done)
{
    requests.append(Request{streamId, context, context != nullptr, std::move(done)});
}

QStringList FakeGuideRepository::requestedIds() const
{
    QStringList out;
    for (const Request &r : requests)
        out << r.streamId;
    return out;
}

QStringList FakeGuideRepository::openIds() const
{
    QStringList out;
    for (const Request &r : requests) {
        if (r.open())
            out << r.streamId;
    }
    return out;
}

bool FakeGuideRepository::answer(const QString &streamId, const GuideFetch &fetch)
{
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].streamId != streamId || !requests[i].open())
            continue;
        requests[i].answered = true;
        auto done = requests[i].done;
        done(fetch);
        return true;
    }
    return false;
}

bool FakeGuideRepository::answer(const QString &streamId, const GuideListings &listings)
{
    GuideFetch fetch;
    fetch.outcome = GuideFetch::Outcome::Listings;
    fetch.status = 200;
    fetch.listings = listings;
    return answer(streamId, fetch);
}

bool FakeGuideRepository::refuse(const QString &streamId, int status)
{
    GuideFetch fetch;
    fetch.outcome = GuideFetch::Outcome::Refused;
    fetch.status = status;
    return answer(streamId, fetch);
}

void FakeFullGuideRepository::getListings(const QString &streamId, Action action, QObject *context,
                                          std::function<void(GuideFetch)> done)
{
    requests.append(Request{streamId, action, context, std::move(done)});
}

QStringList FakeFullGuideRepository::requestedIds() const
{
    QStringList out;
    for (const Request &r : requests)
        out << r.streamId;
    return out;
}

QStringList FakeFullGuideRepository::openIds() const
{
    QStringList out;
    for (const Request &r : requests) {
        if (r.open())
            out << r.streamId;
    }
    return out;
}

bool FakeFullGuideRepository::answer(const QString &streamId, const GuideFetch &fetch)
{
    for (Request &r : requests) {
        if (r.streamId != streamId || !r.open())
            continue;
        r.answered = true;
        auto done = r.done;
        done(fetch);
        return true;
    }
    return false;
}

bool FakeFullGuideRepository::answer(const QString &streamId, const GuideListings &listings)
{
    GuideFetch fetch;
    fetch.outcome = GuideFetch::Outcome::Listings;
    fetch.status = 200;
    fetch.listings = listings;
    return answer(streamId, fetch);
}

GuideListing programme(const QString &title, qint64 startMs, qint64 endMs)
{
    return GuideListing{title, {}, startMs, endMs, false};
}

} // namespace orvo::test

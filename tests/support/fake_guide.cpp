/*
 * Keeps each guide request a fake repository receives and lets a test answer them one at a time. A
 * request stays open until it is answered or until the context it was given is destroyed; the
 * answer and refuse helpers build a GuideFetch and hand it to the first open request for that id.
 */
#include "support/fake_guide.h"

namespace orvo::test {

void FakeGuideRequests::add(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done,
                            FullGuideRepository::Action action)
{
    // hasContext records whether a context was given, so a request made with a null context never
    // counts as abandoned, while one whose context is later destroyed does.
    requests.append(FakeGuideRequest{streamId, context, context != nullptr, std::move(done), false, action});
}

QStringList FakeGuideRequests::requestedIds() const
{
    QStringList out;
    for (const FakeGuideRequest &r : requests)
        out << r.streamId;
    return out;
}

QStringList FakeGuideRequests::openIds() const
{
    QStringList out;
    for (const FakeGuideRequest &r : requests) {
        if (r.open())
            out << r.streamId;
    }
    return out;
}

bool FakeGuideRequests::answer(const QString &streamId, const GuideFetch &fetch)
{
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].streamId != streamId || !requests[i].open())
            continue;
        // Marked before the callback runs, so a nested answer for the same id from inside the
        // callback does not find this request open again.
        requests[i].answered = true;
        // Copied: the answer may add requests to the list.
        auto done = requests[i].done;
        done(fetch);
        return true;
    }
    return false;
}

bool FakeGuideRequests::answer(const QString &streamId, const GuideListings &listings)
{
    GuideFetch fetch;
    fetch.outcome = GuideFetch::Outcome::Listings;
    // A listing answer carries status 200; a refusal carries the status it is given.
    fetch.status = 200;
    fetch.listings = listings;
    return answer(streamId, fetch);
}

bool FakeGuideRequests::refuse(const QString &streamId, int status)
{
    GuideFetch fetch;
    fetch.outcome = GuideFetch::Outcome::Refused;
    fetch.status = status;
    return answer(streamId, fetch);
}

GuideListing programme(const QString &title, qint64 startMs, qint64 endMs)
{
    // The second field is left empty and the flag false.
    return GuideListing{title, {}, startMs, endMs, false};
}

QStringList numberedIds(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace orvo::test

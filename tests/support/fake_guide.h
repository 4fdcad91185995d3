#pragma once
// Guide repositories whose answers the test gives, one request at a time, so
// that the guides' discipline can be watched exactly: what was asked for, in
// which order, how many requests are open, which were abandoned.
#include "portal/guide/full_guide_repository.h"
#include "portal/guide/guide_repository.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace orvo::test {

// One request to a fake repository.
struct FakeGuideRequest {
    QString streamId;
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void(GuideFetch)> done;
    bool answered = false;
    FullGuideRepository::Action action = FullGuideRepository::Action::FullListing; // full listings only
    // Still waiting for its answer: neither answered nor abandoned.
    bool open() const { return !answered && (!hasContext || context); }
};

// What both fakes keep and how a test answers them.
class FakeGuideRequests
{
public:
    QList<FakeGuideRequest> requests;
    QStringList requestedIds() const;
    QStringList openIds() const;
    int openCount() const { return int(openIds().size()); }
    // Answers the first open request for `streamId`; false when none.
    bool answer(const QString &streamId, const GuideFetch &fetch);
    bool answer(const QString &streamId, const GuideListings &listings);
    bool refuse(const QString &streamId, int status = 429);

protected:
    void add(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done,
             FullGuideRepository::Action action = FullGuideRepository::Action::FullListing);
};

class FakeGuideRepository final : public GuideRepository, public FakeGuideRequests
{
public:
    void getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done) override
    {
        add(streamId, context, std::move(done));
    }
};

// Full listings: each request also says which action it used.
class FakeFullGuideRepository final : public FullGuideRepository, public FakeGuideRequests
{
public:
    void getListings(const QString &streamId, Action action, QObject *context,
                     std::function<void(GuideFetch)> done) override
    {
        add(streamId, context, std::move(done), action);
    }
};

// A listing of `title` from `startMs` to `endMs`.
GuideListing programme(const QString &title, qint64 startMs, qint64 endMs);

// "from", ..., "to": channel identifiers in a row.
QStringList numberedIds(int from, int to);

} // namespace orvo::test

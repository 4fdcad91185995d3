#pragma once
// A guide repository whose answers the test gives, one request at a time, so
// that the programme guide's discipline can be watched exactly: what was
// asked for, in which order, how many requests are open, which were
// abandoned.
#include "portal/guide/full_guide_repository.h"
#include "portal/guide/guide_repository.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace orvo::test {

class FakeGuideRepository final : public GuideRepository
{
public:
    struct Request {
        QString streamId;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(GuideFetch)> done;
        bool answered = false;
        // Still waiting for its answer: neither answered nor abandoned.
        bool open() const { return !answered && (!hasContext || context); }
    };

    void getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done) override;

    QList<Request> requests;
    QStringList requestedIds() const;
    QStringList openIds() const;
    int openCount() const { return int(openIds().size()); }
    // Answers the first open request for `streamId`; false when none.
    bool answer(const QString &streamId, const GuideFetch &fetch);
    bool answer(const QString &streamId, const GuideListings &listings);
    bool refuse(const QString &streamId, int status = 429);
};

// The same for full listings: each request also says which action it used.
class FakeFullGuideRepository final : public FullGuideRepository
{
public:
    struct Request {
        QString streamId;
        Action action;
        QPointer<QObject> context;
        std::function<void(GuideFetch)> done;
        bool answered = false;
        bool open() const { return !answered && context; }
    };

    void getListings(const QString &streamId, Action action, QObject *context,
                     std::function<void(GuideFetch)> done) override;

    QList<Request> requests;
    QStringList requestedIds() const;
    QStringList openIds() const;
    int openCount() const { return int(openIds().size()); }
    bool answer(const QString &streamId, const GuideFetch &fetch);
    bool answer(const QString &streamId, const GuideListings &listings);
};

// A listing of `title` from `startMs` to `endMs`.
GuideListing programme(const QString &title, qint64 startMs, qint64 endMs);

} // namespace orvo::test

/*
 * Builds the home screen's state over fake live and account repositories inside a fresh test
 * scope, with a temporary home and preferences store. The fake repositories only record calls; a
 * test releases each answer by index, and answers whose context is gone are dropped. makeScope
 * tears down the state and scope before building them again, and can reopen the same preferences
 * folder to stand for a restart. tearDown releases everything in the reverse order of building:
 * state, scope, preferences, home. showLoaded starts the screen and answers the first category and
 * channel requests.
 */
#pragma once
// The home screen over fakes: a live repository and an account repository
// whose answers a test releases one by one, a fresh preferences store (or
// the same one again, as a restart of the application finds it), the manual
// clock, and the screen's state with its services. Test classes of the home
// screen derive from HomeFixture beside QObject.
#include "core/platform/navigator.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/providers/platform_providers.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "portal/catalogue/live_repository.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "support/test_scope.h"

#include <QPointer>
#include <QStringList>
#include <QtTest>
#include <functional>
#include <memory>

namespace orvo::test {

class FakeLiveRepository final : public LiveRepository
{
public:
    // A pending categories request: its context, and the callback the test may call.
    struct CategoryCall {
        QPointer<QObject> context;
        std::function<void(LoadResult<LiveCategoryList>)> done;
    };
    struct StreamCall {
        QString categoryId;
        QPointer<QObject> context;
        std::function<void(LoadResult<LiveStreamList>)> done;
    };
    // Calls are appended in the order made; answerCategories and answerStreams take an index into
    // these lists.
    QList<CategoryCall> categoryCalls;
    QList<StreamCall> streamCalls;

    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        categoryCalls.append({context, std::move(done)});
    }
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        streamCalls.append({categoryId, context, std::move(done)});
    }

    // Releases an answer; dropped like a real one when its screen is gone.
    void answerCategories(int call, LoadResult<LiveCategoryList> result)
    {
        // An index past the end of the list is not checked here.
        CategoryCall &c = categoryCalls[call];
        // The context QPointer reads null once the requester is destroyed, and then the answer is
        // dropped.
        if (c.context)
            c.done(std::move(result));
    }
    void answerStreams(int call, LoadResult<LiveStreamList> result)
    {
        StreamCall &c = streamCalls[call];
        if (c.context)
            c.done(std::move(result));
    }
};

class FakeAuthRepository final : public AuthRepository
{
public:
    int logouts = 0;
    QPointer<QObject> logoutContext;
    std::function<void()> logoutDone;
    void login(const QString &, const QString &, const QString &, const QString &, QObject *,
               std::function<void(const LoginResult &)> done) override
    {
        // Every login is refused at once, with no waiting.
        done(LoginResult{LoginResult::Kind::Refused, {}});
    }
    void logout(QObject *context, std::function<void()> done) override
    {
        // The logout's callback is kept but not called; a test calls logoutDone itself when it
        // wants the logout to finish.
        ++logouts;
        logoutContext = context;
        logoutDone = std::move(done);
    }
    bool hasStoredCredentials() const override { return false; }
};

inline LiveCategoryList categories(int n)
{
    LiveCategoryList out;
    for (int i = 1; i <= n; ++i)
        out.append({QString::number(i), QStringLiteral("Categoría %1").arg(i)});
    return out;
}

inline LiveStreamList streams(const QStringList &names, const QString &prefix = "s")
{
    LiveStreamList out;
    // Ids are the prefix plus the position, so streams({"A", "B"}) gives "s0" and "s1".
    for (int i = 0; i < names.size(); ++i)
        out.append({prefix + QString::number(i), names[i], std::nullopt});
    return out;
}

inline LiveStreamList numbered(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("Canal %1").arg(i);
    // Names run from "Canal 0" to "Canal n-1", with ids "s0" onwards.
    return streams(names);
}

inline QStringList namesOf(const LiveStreamList &list)
{
    QStringList out;
    for (const LiveStream &s : list)
        out << s.name;
    return out;
}


struct HomeFixture {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<TestScope> scope;
    ManualScheduler *clock = nullptr;
    std::unique_ptr<FakeLiveRepository> live;
    std::unique_ptr<FakeAuthRepository> auth;
    std::unique_ptr<HomeScreenState> state;

    // A fresh store unless `keepPreferences` (a restart of the application).
    void makeScope(bool tv = false, bool keepPreferences = false)
    {
        // The state goes before the scope it was installed into, and both before the preferences
        // the scope was given.
        state.reset();
        scope.reset();
        // Reopening the same folder gives the new scope what the old store saved, as an
        // application restart would find it.
        if (keepPreferences && prefs) {
            const QString folder = prefs->folder();
            prefs.reset();
            prefs = PreferencesStore::open(folder);
        } else {
            // The store is closed before its temporary home is removed.
            prefs.reset();
            home.reset();
            home = std::make_unique<TempHome>();
            prefs = PreferencesStore::open(home->path() + QStringLiteral("/prefs"));
        }
        scope = std::make_unique<TestScope>();
        scope->use(sharedPreferencesProvider, *prefs);
        // clock points into the scope, so it is only valid until the scope is reset again.
        clock = &scope->scheduler;
        live = std::make_unique<FakeLiveRepository>();
        auth = std::make_unique<FakeAuthRepository>();
        // The fakes replace the real repositories in this scope, so the state's requests land in
        // their call lists.
        scope->use<LiveRepository>(liveRepositoryProvider, *live);
        scope->use<AuthRepository>(authRepositoryProvider, *auth);
        scope->setTelevisionDevice(tv);
        state = std::make_unique<HomeScreenState>();
        // The state is created last, after every provider it may read is in place.
        scope->install(*state);
    }

    void tearDown()
    {
        state.reset();
        scope.reset();
        prefs.reset();
        home.reset();
    }

    Navigator &nav() { return scope->navigator(); }

    // Categories 1..n shown, the first selected and its channels loaded.
    void showLoaded(int categoryCount, const LiveStreamList &firstChannels)
    {
        state->start();
        // The first categories call gets n categories and no error.
        live->answerCategories(0, {categories(categoryCount), {}});
        // Answering the categories makes exactly one channel request, for the first category.
        QCOMPARE(live->streamCalls.size(), 1);
        live->answerStreams(0, {firstChannels, {}});
    }
};

} // namespace orvo::test

#pragma once
// What a repository test stands on: a fresh temporary HOME with a
// preferences store and its key, an HTTP client and a local portal. A test
// class derives from it, builds its repository on top after setUp, and lets
// go of that repository before tearDown.
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "support/test_support.h"

#include <QStringList>
#include <memory>

namespace orvo::test {

struct RepositoryFixture {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<SecretProtection> secrets;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<FakePortal> portal;

    // Check portal->isRunning() afterwards.
    void setUp(const QStringList &portalArguments = {})
    {
        home = std::make_unique<TempHome>();
        prefs = PreferencesStore::open(home->path() + "/prefs");
        secrets = std::make_unique<SecretProtection>(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        http = std::make_unique<HttpClient>();
        portal = std::make_unique<FakePortal>(portalArguments);
    }

    void tearDown()
    {
        portal.reset();
        http.reset();
        secrets.reset();
        prefs.reset();
        home.reset();
    }
};

} // namespace orvo::test

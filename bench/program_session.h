#pragma once
// A logged-in session stored where the program orvo_player looks for it (as
// it works the folder out) under the current HOME, for benchmarks that start
// the program at its home screen.
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "support/test_support.h"

inline void storeSessionForTheProgram(const QString &portal)
{
    const QString folder = orvo::PreferencesStore::defaultFolder(
        QStringLiteral(ORVO_COMPANY_NAME), QStringLiteral(ORVO_PRODUCT_NAME), QStringLiteral("orvo_player"));
    auto prefs = orvo::PreferencesStore::open(folder);
    orvo::SecretProtection secrets(prefs->folder(), orvo::SecretProtection::KeyStore::FileOnly);
    orvo::test::storeSession(*prefs, secrets, portal, QStringLiteral("demo"), QStringLiteral("demo"));
    prefs->flush();
}

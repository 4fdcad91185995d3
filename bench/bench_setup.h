#pragma once
// What the screen benchmarks stand on: Qt set up as the application sets it
// up, and a local portal of generated channels with a session for it stored
// in a temporary HOME.
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "support/test_support.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

extern void qml_register_types_Orvo();

namespace orvo::bench {

// Before the QGuiApplication is made: output a line at a time, and the
// OpenGL scene graph the application forces.
inline void beforeGuiApplication()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

// Once it is made: memory, style and QML types as the application's start-up
// has them.
inline void afterGuiApplication()
{
    returnLargeBlocksToTheSystem();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_Orvo();
}

// `channels` generated channels over `categories` categories, user "demo".
struct PortalWithSession {
    test::TempHome home;
    test::FakePortal portal;
    std::unique_ptr<PreferencesStore> prefs;

    PortalWithSession(int channels, int categories)
        : portal({QStringLiteral("--generate"), QString::number(channels), QStringLiteral("--categories"),
                  QString::number(categories)})
    {
        if (!portal.isRunning())
            return;
        prefs = PreferencesStore::open(home.path() + QStringLiteral("/prefs"));
        SecretProtection secrets(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        test::storeSession(*prefs, secrets, portal.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"));
    }

    // False (and a line on standard error) when the portal did not start.
    bool ok() const
    {
        if (!prefs)
            std::fprintf(stderr, "the portal did not start\n");
        return prefs != nullptr;
    }
};

} // namespace orvo::bench

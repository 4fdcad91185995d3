/*
 * Reads each service from the provider scope on demand. While the scope is missing or destroyed
 * (it is held by a QPointer), every accessor gives null or false. Keyboard-mode changes of the
 * input-mode service are forwarded as focusVisibleChanged, so QML re-reads focusVisible.
 */
#include "core/providers/app_bridge.h"

#include "core/platform/input_mode.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/platform/startup_trace.h"
#include "core/providers/platform_providers.h"

namespace orvo {

AppBridge::AppBridge(ProviderScope *providers, QObject *parent) : QObject(parent), m_providers(providers)
{
    // Without a scope at construction no connection is made, so focusVisibleChanged is never
    // emitted.
    if (m_providers)
        connect(&m_providers->read(inputModeProvider), &InputMode::keyboardModeChanged, this,
                &AppBridge::focusVisibleChanged);
}

AppBridge *AppBridge::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new AppBridge(ProviderScope::of(qmlEngine));
}

Navigator *AppBridge::navigator() const { return m_providers ? &m_providers->read(navigatorProvider) : nullptr; }

Sounds *AppBridge::sounds() const { return m_providers ? &m_providers->read(soundsProvider) : nullptr; }

bool AppBridge::isTelevisionDevice() const { return m_providers && m_providers->read(isTelevisionDeviceProvider); }

bool AppBridge::focusVisible() const
{
    // On a television device the input mode is not consulted.
    return m_providers && (m_providers->read(isTelevisionDeviceProvider) || m_providers->read(inputModeProvider).keyboardMode());
}

QString AppBridge::version() const { return QStringLiteral(ORVO_VERSION); }

void AppBridge::reportFirstUsableScreen(const QString &screen) const
{
    // Where the system cannot say, msSinceProcessStart gives -1, and the line prints that -1 as it
    // stands.
    traceStartup(QStringLiteral("first usable screen: %1 %2 ms after process start").arg(screen).arg(msSinceProcessStart()));
}

bool AppBridge::isBackRequest(int key, bool textFieldFocused) const
{
    if (key == Qt::Key_Back)
        return true;
    // Backspace while a text field has the focus edits the text and is not a back request. No
    // other key counts.
    return key == Qt::Key_Backspace && !textFieldFocused;
}

} // namespace orvo

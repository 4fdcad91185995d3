#include "core/providers/app_bridge.h"

#include "core/platform/input_mode.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/providers/app_providers.h"

namespace orvo {

AppBridge::AppBridge(QObject *parent) : QObject(parent)
{
    if (AppProviders *scope = AppProviders::current())
        connect(&scope->inputMode(), &InputMode::keyboardModeChanged, this, &AppBridge::focusVisibleChanged);
}

QObject *AppBridge::navigator() const
{
    AppProviders *scope = AppProviders::current();
    return scope ? &scope->navigator() : nullptr;
}

QObject *AppBridge::sounds() const
{
    AppProviders *scope = AppProviders::current();
    return scope ? &scope->sounds() : nullptr;
}

bool AppBridge::isAndroidTV() const
{
    AppProviders *scope = AppProviders::current();
    return scope && scope->isAndroidTV();
}

bool AppBridge::focusVisible() const
{
    AppProviders *scope = AppProviders::current();
    return scope && (scope->isAndroidTV() || scope->inputMode().keyboardMode());
}

QString AppBridge::version() const { return QStringLiteral(ORVO_VERSION); }

bool AppBridge::isBackRequest(int key, bool textFieldFocused) const
{
    if (key == Qt::Key_Back)
        return true;
    return key == Qt::Key_Backspace && !textFieldFocused;
}

} // namespace orvo

#pragma once
// QML face of the provider scope for the root view and the screen views: the
// scope itself (each screen's state object is handed it, `providers:
// App.providers`), the navigator, the click sound, the television-device
// flag, and the one shared definition of a back request on this desktop
// build.
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/providers/provider_scope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace orvo {

class AppBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(orvo::ProviderScope *providers READ providers CONSTANT)
    Q_PROPERTY(orvo::Navigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(orvo::Sounds *sounds READ sounds CONSTANT)
    Q_PROPERTY(bool isTelevisionDevice READ isTelevisionDevice CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Focus highlights that the desktop look leaves out (the grid cursor,
    // the focus rings of icon buttons) are drawn: always on a TV device,
    // on the desktop after a key press until the pointer is used again.
    Q_PROPERTY(bool focusVisible READ focusVisible NOTIFY focusVisibleChanged)
public:
    explicit AppBridge(ProviderScope *providers, QObject *parent = nullptr);
    // QML makes one per engine, over the scope attached to that engine (the
    // class has no default constructor, so QML takes this factory).
    static AppBridge *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    ProviderScope *providers() const { return m_providers; }
    Navigator *navigator() const;
    Sounds *sounds() const;
    bool isTelevisionDevice() const;
    QString version() const;
    bool focusVisible() const;

    // Start-up trace (ORVO_TRACE_STARTUP): the first screen after the splash
    // has finished coming in and can be used.
    Q_INVOKABLE void reportFirstUsableScreen(const QString &screen) const;

    // A back request: the remote's Back key, or Backspace while no text
    // field has the focus. (The mouse's back button is caught by the root.)
    Q_INVOKABLE bool isBackRequest(int key, bool textFieldFocused) const;

signals:
    void focusVisibleChanged();

private:
    QPointer<ProviderScope> m_providers;
};

} // namespace orvo

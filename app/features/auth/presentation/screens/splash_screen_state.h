#pragma once
#include "core/providers/screen_state.h"

#include <QObject>
#include <QQmlEngine>

#include <QQuickItem>

namespace orvo {

// Asks whether a session is stored and replaces the splash screen by the
// home screen or the login screen.
// The base is named with its namespace so that the QML type description
// (qmltyperegistrar) finds it.
class SplashScreenState : public orvo::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    // False once the view has left the navigation stack.
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
public:
    using ScreenState::ScreenState;

    bool mounted() const { return m_mounted; }
    void setMounted(bool mounted);

    // Called by the view when it is first shown: the screen it goes to is
    // built ahead at once (the check is immediate), and the check that
    // navigates runs after the view's first frame has been drawn.
    Q_INVOKABLE void start(QQuickItem *view);
    // The check itself: the stored session decides the next screen.
    void checkSession();

signals:
    void mountedChanged();

private:
    // The home screen with a stored session, the login screen without.
    QString nextScreen(ProviderScope &scope) const;

    bool m_mounted = true;
    bool m_started = false;
};

} // namespace orvo

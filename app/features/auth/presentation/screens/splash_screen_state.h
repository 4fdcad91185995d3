#pragma once
#include "core/providers/screen_state.h"

#include <QObject>
#include <QQmlEngine>

#include <QQuickItem>

namespace orvo {

// Asks whether an account is in use (the last one used) and replaces the
// splash screen by the home screen, or by the login screen ("Añadir
// cuenta") when there is none. A playlist the program was started with
// comes into use first (its account added when there is none).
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
    bool m_launchHandled = false;
};

} // namespace orvo

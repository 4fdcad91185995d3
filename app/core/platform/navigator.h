#pragma once
// The navigation stack as the screens' state objects see it. The root view
// (OrvoApp.qml) carries the requests out on its StackView and reports pops,
// so state logic can be tested without a window.
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <map>

namespace orvo {

class Navigator : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Replace the top screen by `screen` (a QML component name such as
    // "HomeScreen"), push one on top, or replace the whole stack.
    void replace(const QString &screen, const QVariantMap &args = {});
    // Push and call `onClosed` (bound to `context`) when that screen is
    // popped, with the result it was popped with (invalid when none).
    void push(const QString &screen, const QVariantMap &args, QObject *context,
              std::function<void(const QVariant &result)> onClosed, const QString &routeName = {});
    void replaceAll(const QString &screen, const QVariantMap &args = {});
    // Builds `screen` ahead, out of sight, so that a replace by it (without
    // arguments) that follows shows it at once. The splash screen asks for
    // the screen it is going to.
    void prepare(const QString &screen);
    // Pops the top screen; `result` goes to whoever pushed it.
    void pop(const QVariant &result = {});

    // Transient message bar at the bottom of the window.
    void showMessage(const QString &text, int durationMs, bool centered = false);
    // A message bar with one action button. A persistent bar stays until the
    // user presses the action or dismisses it; `onAction` (bound to
    // `context`) runs when the action is pressed.
    void showActionMessage(const QString &text, int durationMs, bool persistent, const QString &actionLabel,
                           QObject *context, std::function<void()> onAction);
    // Called by the root view when the action of bar `token` was pressed.
    Q_INVOKABLE void triggerMessageAction(int token);
    // Close the application (second back request on the home screen).
    void requestQuit();

    QString lastRoute() const { return m_lastRoute; }

    // Called by the root view when a pushed screen has been popped.
    Q_INVOKABLE void notifyPopped(int token);

signals:
    void prepareRequested(const QString &screen);
    void replaceRequested(const QString &screen, const QVariantMap &args);
    void pushRequested(const QString &screen, const QVariantMap &args, int token, const QString &routeName);
    void replaceAllRequested(const QString &screen, const QVariantMap &args);
    void popRequested();
    void messageRequested(const QString &text, int durationMs, bool centered);
    void actionMessageRequested(const QString &text, int durationMs, bool persistent, const QString &actionLabel,
                                int token);
    void quitRequested();

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QVariant &)> fn;
        QVariant result;
    };
    int m_nextToken = 1;
    std::map<int, Waiter> m_waiters;
    // The shown action bar's action (one bar at a time).
    int m_actionToken = 0;
    QPointer<QObject> m_actionContext;
    std::function<void()> m_action;
    QString m_lastRoute;
};

} // namespace orvo

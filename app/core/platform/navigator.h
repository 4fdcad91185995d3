#pragma once
// The navigation stack as the screens' state objects see it. The root view
// (OrvoApp.qml) carries the requests out on its StackView and reports pops,
// so state logic can be tested without a window.
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>

namespace orvo {

class Navigator : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    // Replace the top screen by `screen` (a QML component name such as
    // "HomeScreen"), push one on top, or replace the whole stack.
    void replace(const QString &screen, const QVariantMap &args = {});
    // Push and call `onClosed` (bound to `context`) when that screen is
    // popped, with the result it was popped with (invalid when none). The
    // request names the route `routeName` (the screen's name when empty).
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
    // Close the application (second back request on the home screen).
    void requestQuit();

    // Called by the root view when a pushed screen has been popped.
    Q_INVOKABLE void notifyPopped(int token);

signals:
    void prepareRequested(const QString &screen);
    void replaceRequested(const QString &screen, const QVariantMap &args);
    void pushRequested(const QString &screen, const QVariantMap &args, int token, const QString &routeName);
    void replaceAllRequested(const QString &screen, const QVariantMap &args);
    void popRequested();
    void messageRequested(const QString &text, int durationMs, bool centered);
    void quitRequested();

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QVariant &)> fn;
        QVariant result;
    };
    int m_nextToken = 1;
    std::map<int, Waiter> m_waiters;
};

} // namespace orvo

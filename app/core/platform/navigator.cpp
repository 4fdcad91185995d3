#include "core/platform/navigator.h"

#include <utility>

namespace orvo {

void Navigator::replace(const QString &screen, const QVariantMap &args)
{
    m_lastRoute = screen;
    emit replaceRequested(screen, args);
}

void Navigator::prepare(const QString &screen) { emit prepareRequested(screen); }

void Navigator::push(const QString &screen, const QVariantMap &args, QObject *context,
                     std::function<void(const QVariant &)> onClosed, const QString &routeName)
{
    const int token = m_nextToken++;
    m_waiters[token] = Waiter{QPointer<QObject>(context), std::move(onClosed), {}};
    m_lastRoute = routeName.isEmpty() ? screen : routeName;
    emit pushRequested(screen, args, token, m_lastRoute);
}

void Navigator::replaceAll(const QString &screen, const QVariantMap &args)
{
    m_lastRoute = screen;
    // Screens below are gone: nobody waits for them any more.
    m_waiters.clear();
    emit replaceAllRequested(screen, args);
}

void Navigator::pop(const QVariant &result)
{
    // Screens pushed with a waiter form a stack: the top one is the latest.
    if (result.isValid() && !m_waiters.empty())
        m_waiters.rbegin()->second.result = result;
    emit popRequested();
}

void Navigator::showMessage(const QString &text, int durationMs, bool centered)
{
    emit messageRequested(text, durationMs, centered);
}

void Navigator::showActionMessage(const QString &text, int durationMs, bool persistent, const QString &actionLabel,
                                  QObject *context, std::function<void()> onAction)
{
    // A new bar replaces the shown one, and with it its action.
    m_actionToken = m_nextToken++;
    m_actionContext = context;
    m_action = std::move(onAction);
    emit actionMessageRequested(text, durationMs, persistent, actionLabel, m_actionToken);
}

void Navigator::triggerMessageAction(int token)
{
    if (token != m_actionToken || !m_action || !m_actionContext)
        return;
    const std::function<void()> action = std::exchange(m_action, {});
    m_actionToken = 0;
    action();
}

void Navigator::requestQuit() { emit quitRequested(); }

void Navigator::notifyPopped(int token)
{
    auto it = m_waiters.find(token);
    if (it == m_waiters.end())
        return;
    Waiter w = std::move(it->second);
    m_waiters.erase(it);
    if (w.context && w.fn)
        w.fn(w.result);
}

} // namespace orvo

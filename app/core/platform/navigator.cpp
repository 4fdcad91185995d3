/*
 * Turns the state objects' navigation calls into signals that the root view carries out, and keeps
 * a callback for each pushed screen until the view reports that screen popped. Each push takes a
 * fresh token from a counter starting at 1. The token travels in pushRequested and comes back
 * through notifyPopped, which takes the waiter out and runs it.
 */
#include "core/platform/navigator.h"

#include <utility>

namespace orvo {

void Navigator::replace(const QString &screen, const QVariantMap &args)
{
    emit replaceRequested(screen, args);
}

void Navigator::prepare(const QString &screen) { emit prepareRequested(screen); }

void Navigator::push(const QString &screen, const QVariantMap &args, QObject *context,
                     std::function<void(const QVariant &)> onClosed, const QString &routeName)
{
    // Tokens only grow, so the map's last entry is the most recent push still awaited, which pop
    // relies on.
    const int token = m_nextToken++;
    m_waiters[token] = Waiter{QPointer<QObject>(context), std::move(onClosed), {}};
    emit pushRequested(screen, args, token, routeName.isEmpty() ? screen : routeName);
}

void Navigator::replaceAll(const QString &screen, const QVariantMap &args)
{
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

void Navigator::requestQuit() { emit quitRequested(); }

void Navigator::notifyPopped(int token)
{
    auto it = m_waiters.find(token);
    if (it == m_waiters.end())
        return;
    Waiter w = std::move(it->second);
    m_waiters.erase(it);
    // A destroyed context reads null through QPointer, so the callback is skipped, but the waiter
    // is erased either way.
    if (w.context && w.fn)
        w.fn(w.result);
}

} // namespace orvo

#pragma once
// A continuation bound to a context object: it runs only while that object
// lives, so a screen that is gone hears nothing more. Without a context
// (null) it is bound to nothing and always runs.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

namespace orvo {

template <typename... Args>
class Guarded
{
public:
    Guarded() = default;
    Guarded(QObject *context, std::function<void(Args...)> fn)
        : m_context(context), m_hasContext(context != nullptr), m_fn(std::move(fn))
    {
    }

    // False once the context is gone (or when there is nothing to run).
    bool isLive() const { return m_fn && (!m_hasContext || m_context); }
    QObject *context() const { return m_context.data(); }

    void operator()(Args... args) const
    {
        if (isLive())
            m_fn(std::forward<Args>(args)...);
    }

    // The same on a later turn of the event loop (a completion that callers
    // must always see arrive asynchronously); the values are copied.
    template <typename... Values>
    void later(Values... values) const
    {
        if (isLive())
            QTimer::singleShot(0, [self = *this, values...] { self(values...); });
    }

private:
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    std::function<void(Args...)> m_fn;
};

// Runs `fn` on a later turn of the event loop, unless `context` is gone by
// then (a completion that callers must always see arrive asynchronously).
inline void runLater(QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(0, [guarded = Guarded<>(context, std::move(fn))] { guarded(); });
}

} // namespace orvo

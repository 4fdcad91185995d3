#pragma once
// Cast commands complete on a later turn of the event loop, never inside the
// call that started them, and their completions are dropped with their
// context object (the screen that asked).
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace orvo {

template <typename Fn>
void deliverCastCompletion(QObject *context, Fn fn)
{
    QPointer<QObject> ctx(context);
    const bool hasContext = context != nullptr;
    QTimer::singleShot(0, [ctx, hasContext, fn = std::move(fn)]() mutable {
        if (hasContext && !ctx)
            return;
        fn();
    });
}

} // namespace orvo

/*
 * Schedules a callback to run after the next frame presented by the window that shows an item. If
 * the item already has a window, a single-shot queued connection to frameSwapped is made and an
 * update is requested. Otherwise it waits for windowChanged to bring a non-null window and then
 * does the same.
 */
#include "features/auth/presentation/screens/first_frame.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace orvo {

namespace {

void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> fn)
{
    // frameSwapped comes from the render thread with a threaded render loop:
    // queue the call back to the context's (UI) thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, std::move(fn),
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace

void runAfterFirstFrame(QQuickItem *item, QObject *context, std::function<void()> fn)
{
    if (!item)
        return;
    if (QQuickWindow *window = item->window()) {
        afterNextFrame(window, context, std::move(fn));
        // Requests a frame so that frameSwapped fires even when nothing on screen has changed.
        window->update();
        return;
    }
    // The connection handle is shared with its own lambda, so the lambda can disconnect itself
    // once a real window arrives.
    auto pending = std::make_shared<QMetaObject::Connection>();
    *pending = QObject::connect(item, &QQuickItem::windowChanged, context,
                                [pending, context, fn = std::move(fn)](QQuickWindow *window) {
                                    // A null window, such as when the item is removed from a
                                    // scene, keeps the wait going.
                                    if (!window)
                                        return;
                                    QObject::disconnect(*pending);
                                    afterNextFrame(window, context, fn);
                                    window->update();
                                });
}

} // namespace orvo

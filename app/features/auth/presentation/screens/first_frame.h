#pragma once
#include <QObject>
#include <functional>

class QQuickItem;

namespace orvo {

// Runs `fn` once, on the UI thread, after the window that shows `item` has
// presented its next frame (waiting for the item to get a window if needed).
// Dropped when `context` is destroyed first.
void runAfterFirstFrame(QQuickItem *item, QObject *context, std::function<void()> fn);

} // namespace orvo

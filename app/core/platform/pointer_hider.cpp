/*
 * Hides the pointer after a 3 s idle timer and restores it when the input mode reports pointer
 * use. Each use restarts the single-shot timer through the scheduler. The hidden flag keeps the
 * blank override cursor pushed at most once, so each restore matches exactly one set.
 */
#include "core/platform/pointer_hider.h"

#include "core/platform/input_mode.h"

#include <QCursor>
#include <QGuiApplication>

namespace orvo {

PointerHider::PointerHider(InputMode &input, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler)
{
    connect(&input, &InputMode::pointerUsed, this, &PointerHider::pointerUsed);
    m_timer = m_scheduler.singleShot(kIdleMs, this, [this] { hide(); });
}

PointerHider::~PointerHider()
{
    m_scheduler.cancel(m_timer);
    // Pops the blank cursor so that it does not outlive the hider.
    if (m_hidden)
        QGuiApplication::restoreOverrideCursor();
}

void PointerHider::pointerUsed()
{
    if (m_hidden) {
        m_hidden = false;
        QGuiApplication::restoreOverrideCursor();
    }
    m_scheduler.cancel(m_timer);
    m_timer = m_scheduler.singleShot(kIdleMs, this, [this] { hide(); });
}

void PointerHider::hide()
{
    if (m_hidden)
        return;
    m_hidden = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

} // namespace orvo

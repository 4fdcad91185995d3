#include "core/platform/pointer_hider.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>

namespace orvo {

PointerHider::PointerHider(Scheduler &scheduler, QObject *parent) : QObject(parent), m_scheduler(scheduler)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    m_timer = m_scheduler.singleShot(kIdleMs, this, [this] { hide(); });
}

PointerHider::~PointerHider()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_scheduler.cancel(m_timer);
    if (m_hidden)
        QGuiApplication::restoreOverrideCursor();
}

bool PointerHider::eventFilter(QObject *watched, QEvent *event)
{
    // Input reaches the window first and is then handed to its items: looking
    // at the window alone sees each event once.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
        const bool moved = !m_positionSeen || at != m_lastPosition;
        m_lastPosition = at;
        m_positionSeen = true;
        if (moved)
            pointerUsed();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        pointerUsed();
        break;
    default:
        break;
    }
    return false;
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

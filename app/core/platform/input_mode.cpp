#include "core/platform/input_mode.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>

namespace orvo {

InputMode::InputMode(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

InputMode::~InputMode()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void InputMode::setKeyboardMode(bool on)
{
    if (m_keyboard == on)
        return;
    m_keyboard = on;
    emit keyboardModeChanged();
}

bool InputMode::eventFilter(QObject *watched, QEvent *event)
{
    // Input reaches the window first and is then handed to its items: looking
    // at the window alone sees each event once.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        setKeyboardMode(true);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_lastPointer = static_cast<QMouseEvent *>(event)->globalPosition();
        m_pointerSeen = true;
        setKeyboardMode(false);
        emit pointerUsed();
        break;
    case QEvent::TouchBegin:
        setKeyboardMode(false);
        emit pointerUsed();
        break;
    case QEvent::Wheel:
        emit pointerUsed();
        break;
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
        // Qt itself drops reports that do not change the position; this
        // also ignores one repeated by a window appearing under the pointer.
        const bool moved = !m_pointerSeen || at != m_lastPointer;
        m_lastPointer = at;
        m_pointerSeen = true;
        if (moved) {
            setKeyboardMode(false);
            emit pointerUsed();
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace orvo

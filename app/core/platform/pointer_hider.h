#pragma once
// TV mode: the pointer hides after 3 s without movement, as a media program
// on a television does, and comes back at the next movement or press. Keys
// do not bring it back: a remote never shows a pointer. The pointer is hidden
// by a blank override cursor over every window of the application.
#include <QObject>

#include "core/platform/scheduler.h"

namespace orvo {

class InputMode;

class PointerHider : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIdleMs = 3000;

    // Follows the pointer's use as `input` reports it; the first 3 s count
    // from here.
    PointerHider(InputMode &input, Scheduler &scheduler, QObject *parent = nullptr);
    ~PointerHider() override;

    bool isHidden() const { return m_hidden; }

private:
    void pointerUsed();
    void hide();

    Scheduler &m_scheduler;
    Scheduler::TimerId m_timer = 0;
    bool m_hidden = false;
};

} // namespace orvo

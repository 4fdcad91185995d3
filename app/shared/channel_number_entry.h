#pragma once
// A channel number typed with digits, as the home screen and the player take
// it: each digit shows in the entry box ("1 2 _"); two seconds after the last
// one, or on Enter, the number is entered. Backspace takes the last digit
// back (the last one gone cancels), Escape or Back cancels. Keys other than
// these are left to the screen, and only digits start an entry.
#include "core/platform/scheduler.h"

#include <QObject>
#include <QString>
#include <functional>

namespace orvo {

class ChannelNumberEntry : public QObject
{
    Q_OBJECT
public:
    static constexpr int kEnterAfterMs = 2000;
    // More digits than any portal's numbers have are ignored.
    static constexpr int kMaxDigits = 6;

    // `clock`: the screen's scheduler, read on each use.
    explicit ChannelNumberEntry(std::function<Scheduler &()> clock, QObject *parent = nullptr);
    ~ChannelNumberEntry() override;

    // A key press (not a repeat); true when the entry took it.
    bool handleKey(int key);
    bool isActive() const { return !m_digits.isEmpty(); }
    // The box's text: the digits spaced, then "_"; empty when inactive.
    QString display() const;
    void cancel();

signals:
    // The box appeared, changed or went.
    void changed();
    void numberEntered(int number);

private:
    void restartTimer();
    void stopTimer();
    void enter();

    std::function<Scheduler &()> m_clock;
    QString m_digits;
    Scheduler::TimerId m_timer = 0;
};

} // namespace orvo

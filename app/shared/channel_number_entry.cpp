/*
 * Gathers typed digits into m_digits, one per digit key. Each change restarts a one-shot timer on
 * the screen's scheduler, and changed() is sent so the box is redrawn. When the timer fires or
 * Enter is pressed, enter() clears the box and sends numberEntered(), but only for a number above
 * 0.
 */
#include "shared/channel_number_entry.h"

namespace orvo {

ChannelNumberEntry::ChannelNumberEntry(std::function<Scheduler &()> clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

// Any pending timer is cancelled with the scheduler.
ChannelNumberEntry::~ChannelNumberEntry() { stopTimer(); }

bool ChannelNumberEntry::handleKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Leading zeros number nothing: "0" alone starts no entry.
        if (m_digits.isEmpty() && key == Qt::Key_0)
            return false;
        // A seventh digit is dropped, but the key is still taken and the timer still restarted.
        if (m_digits.size() < kMaxDigits)
            m_digits.append(QChar(u'0' + (key - Qt::Key_0)));
        restartTimer();
        emit changed();
        return true;
    }
    // Keys other than digits matter only while an entry is open.
    if (!isActive())
        return false;
    switch (key) {
    case Qt::Key_Backspace:
        m_digits.chop(1);
        // Removing the last digit cancels the entry, so the timer must not enter a number
        // afterwards.
        if (m_digits.isEmpty())
            stopTimer();
        else
            restartTimer();
        emit changed();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        enter();
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Back:
        cancel();
        return true;
    default:
        return false;
    }
}

QString ChannelNumberEntry::display() const
{
    if (m_digits.isEmpty())
        return {};
    QString out;
    for (QChar digit : m_digits) {
        out.append(digit);
        out.append(u' ');
    }
    // Digits "12" display as "1 2 _".
    out.append(u'_');
    return out;
}

void ChannelNumberEntry::cancel()
{
    if (!isActive())
        return;
    stopTimer();
    m_digits.clear();
    emit changed();
}

void ChannelNumberEntry::restartTimer()
{
    stopTimer();
    m_timer = m_clock().singleShot(kEnterAfterMs, this, [this] {
        // Cleared first: the timer has already fired, so stopTimer() in enter() must not cancel it
        // again.
        m_timer = 0;
        enter();
    });
}

void ChannelNumberEntry::stopTimer()
{
    if (m_timer != 0)
        m_clock().cancel(m_timer);
    m_timer = 0;
}

void ChannelNumberEntry::enter()
{
    stopTimer();
    // At most six digits, so the number always fits an int.
    const int number = m_digits.toInt();
    m_digits.clear();
    emit changed();
    if (number > 0)
        emit numberEntered(number);
}

} // namespace orvo

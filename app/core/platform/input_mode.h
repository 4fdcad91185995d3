#pragma once
// Whether the user is driving the application with keys or with a pointer.
// Focus highlights that the desktop look leaves out are drawn only in
// keyboard mode: a key press turns it on, a pointer that moves, presses or
// touches turns it off.
#include <QObject>
#include <QPointF>

namespace orvo {

class InputMode : public QObject
{
    Q_OBJECT
public:
    // Watches every window of the application from now on.
    explicit InputMode(QObject *parent = nullptr);
    ~InputMode() override;

    bool keyboardMode() const { return m_keyboard; }
    void setKeyboardMode(bool on);

signals:
    void keyboardModeChanged();
    // The pointer moved (to another place), pressed, touched or scrolled.
    void pointerUsed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_keyboard = false;
    // Where the pointer was last seen: a report for the same place is no
    // movement.
    QPointF m_lastPointer;
    bool m_pointerSeen = false;
};

} // namespace orvo

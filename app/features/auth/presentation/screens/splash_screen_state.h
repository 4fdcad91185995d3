#pragma once
#include <QObject>
#include <QQmlEngine>

namespace orvo {

// Asks whether a session is stored and replaces the splash screen by the
// home screen or the login screen.
class SplashScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    // Run once, right after the splash screen's first frame.
    Q_INVOKABLE void checkSession();
};

} // namespace orvo

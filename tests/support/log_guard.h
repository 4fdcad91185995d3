#pragma once
// The log of one test case, and the check that closes every case of the
// player, casting and portal tests: no line shows the subscriber's password.
// start() in init(), finish() in cleanup(); in between, `->` reaches the
// captured lines.
#include "support/test_support.h"

#include <QString>
#include <QTest>
#include <memory>

namespace orvo::test {

class PasswordFreeLog
{
public:
    explicit PasswordFreeLog(const char *password) : m_password(QString::fromUtf8(password)) {}

    void start() { m_capture = std::make_unique<LogCapture>(); }
    // Stops capturing, and fails the case at the first line that shows the
    // password.
    void finish()
    {
        if (!m_capture)
            return;
        const QStringList lines = m_capture->lines();
        m_capture.reset();
        for (const QString &line : lines)
            QVERIFY2(!line.contains(m_password), qPrintable(line));
    }

    LogCapture *operator->() const { return m_capture.get(); }
    LogCapture &operator*() const { return *m_capture; }

private:
    QString m_password;
    std::unique_ptr<LogCapture> m_capture;
};

} // namespace orvo::test

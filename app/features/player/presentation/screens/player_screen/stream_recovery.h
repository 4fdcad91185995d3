#pragma once
// Why the current stream failed and what brings it back, beside the stream
// supervisor: the one status check after a failed open and the decision it
// leads to (the failure rules), the error view's texts (with the account's
// connections when a connection limit is the cause), the wait for the
// network while the error view shows a network failure, and the wake from
// a suspend. The supervisor keeps the retries themselves.
#include "features/player/domain/stream_failure_rules.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvo {

class PlayerScreenContext;
class ReachabilityWatcher;
class WakeDetector;

class StreamRecovery : public QObject
{
    Q_OBJECT
public:
    explicit StreamRecovery(PlayerScreenContext &context, QObject *parent = nullptr);
    ~StreamRecovery() override;

    // --- A failed open ------------------------------------------------------
    // Asks the provider once about `address` (sent with `headers`) and hands
    // the decision to `decided`; it logs the status it learnt. Without a way
    // to ask, it decides at once on what was tried. A diagnosis under way is
    // dropped by the next one and by stop().
    void diagnose(const QString &address, const QMap<QString, QString> &headers, const StreamFailureHistory &history,
                  std::function<void(const StreamFailureDecision &)> decided);

    // --- The error view -----------------------------------------------------
    // Shows the failure for `address`: "Error de conexión" with the
    // decision's reason under it; waits for the network when that was the
    // cause, asks for the account's connections when the limit was.
    void showError(const StreamFailureDecision &decision, const QString &address);
    void clearError();
    bool hasError() const { return m_hasError; }
    QString errorMessage() const { return m_errorMessage; }
    QString errorDetail() const { return m_errorDetail; }
    QString errorConnections() const { return m_errorConnections; }
    bool waitingForNetwork() const;

    // --- Screen life --------------------------------------------------------
    // Watches for a wake from suspend while the screen is shown.
    void start();
    // Nothing of it runs any more.
    void stop();
    // The one line a wake-up gets before the channel opens again.
    static void logWake(qint64 sleptMs);

signals:
    // A text of the error view changed after it was shown (the connections).
    void errorChanged();
    // The portal answers again while the error view showed a network failure
    // (logged here, once); the channel should open again.
    void networkBack();
    // The machine woke from a suspend.
    void wokeUp(qint64 sleptMs);

private:
    void answerConnections();
    void stopWatchingNetwork();

    PlayerScreenContext &m_context;
    std::unique_ptr<ReachabilityWatcher> m_network;
    std::unique_ptr<WakeDetector> m_wake;
    // Answers of the diagnosis under way and of the connections come on it;
    // replaced to drop them.
    std::unique_ptr<QObject> m_diagnosis;
    std::unique_ptr<QObject> m_connectionsQuery;

    bool m_hasError = false;
    QString m_errorMessage;
    QString m_errorDetail;
    QString m_errorConnections;
};

} // namespace orvo

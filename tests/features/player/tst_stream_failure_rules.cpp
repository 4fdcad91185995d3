// The rules that turn a failed stream's status into what the player does:
// status × what was tried already → the action, its delay and the text the
// error view shows under "Error de conexión".
#include "features/player/domain/stream_failure_rules.h"

#include <QtTest>

using namespace orvo;
using Action = StreamFailureDecision::Action;

namespace {

const QString kLimit = QStringLiteral(
    "Límite de conexiones de tu cuenta alcanzado: cierra el canal en otro dispositivo o espera unos segundos");
const QString kNetwork = QStringLiteral("Sin conexión. Reintentaremos al volver la red.");

StreamStatus statusNamed(const QString &name)
{
    if (name == QLatin1String("unknown"))
        return {};
    if (name == QLatin1String("unreachable"))
        return StreamStatus::unreachable(QStringLiteral("Connection refused"));
    if (name == QLatin1String("403 naming the limit"))
        return statusOfAnswer(403, u"Max connections reached");
    return statusOfAnswer(name.toInt(), {});
}

} // namespace

class TestStreamFailureRules : public QObject
{
    Q_OBJECT
private slots:
    void decisions_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("retriesMade");
        QTest::addColumn<bool>("limitRetryMade");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("allowed"); // retries at the usual pace, for the log's count

        const int retry = int(Action::Retry), limitRetry = int(Action::LimitRetry), error = int(Action::ShowError);
        // A connection limit: one retry after 10 s, whatever else was tried,
        // then the error view; never the 2 s pace.
        for (const char *s : {"458", "429", "403 naming the limit"}) {
            QTest::addRow("%s, first", s) << s << 0 << false << limitRetry << 10000 << QString() << 0;
            QTest::addRow("%s, after two network retries", s) << s << 2 << false << limitRetry << 10000 << QString() << 0;
            QTest::addRow("%s, after its retry", s) << s << 0 << true << error << 0 << kLimit << 0;
        }
        // Refusals: one retry at the usual pace, then their reason.
        QTest::newRow("403, first") << "403" << 0 << false << retry << 2000 << QString() << 1;
        QTest::newRow("403, after one") << "403" << 1 << false << error << 0
                                        << QStringLiteral("El proveedor rechazó el canal (HTTP 403)") << 1;
        QTest::newRow("401, after one") << "401" << 1 << false << error << 0
                                        << QStringLiteral("El proveedor rechazó el canal (HTTP 401)") << 1;
        QTest::newRow("404, first") << "404" << 0 << false << retry << 2000 << QString() << 1;
        QTest::newRow("404, after one") << "404" << 1 << false << error << 0
                                        << QStringLiteral("El canal no está disponible en el proveedor") << 1;
        // No answer: the network; three retries, then an error view that
        // waits for it.
        QTest::newRow("unreachable, first") << "unreachable" << 0 << false << retry << 2000 << QString() << 3;
        QTest::newRow("unreachable, third") << "unreachable" << 2 << false << retry << 2000 << QString() << 3;
        QTest::newRow("unreachable, after three") << "unreachable" << 3 << false << error << 0 << kNetwork << 3;
        // Anything else: the three retries, then the plain error view.
        for (const char *s : {"500", "200", "unknown"}) {
            QTest::addRow("%s, third", s) << s << 2 << false << retry << 2000 << QString() << 3;
            QTest::addRow("%s, after three", s) << s << 3 << false << error << 0 << QString() << 3;
        }
    }
    void decisions()
    {
        QFETCH(QString, status);
        QFETCH(int, retriesMade);
        QFETCH(bool, limitRetryMade);
        QFETCH(int, action);
        QFETCH(int, delayMs);
        QFETCH(QString, detail);
        QFETCH(int, allowed);
        const StreamFailureDecision d = decideAfterFailure(statusNamed(status), {retriesMade, limitRetryMade});
        QCOMPARE(int(d.action), action);
        QCOMPARE(d.delayMs, delayMs);
        QCOMPARE(d.detail, detail);
        QCOMPARE(d.retriesAllowed, allowed);
        QCOMPARE(d.watchNetwork(), action == int(Action::ShowError) && detail == kNetwork);
    }

    void titleOfTheErrorView() { QCOMPARE(connectionErrorTitle(), QStringLiteral("Error de conexión")); }
};

QTEST_MAIN(TestStreamFailureRules)
#include "tst_stream_failure_rules.moc"

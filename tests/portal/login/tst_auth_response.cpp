// The login answer alone: the fields of the account it describes, read as
// leniently as portals write them.
#include "portal/login/auth_response.h"

#include <QTest>
#include <nlohmann/json.hpp>

using namespace orvo;
using nlohmann::json;

// Checks how the login answer is read: the user_info fields through AuthResponse::fromJson, and
// single JSON values through UserInfo::integerFrom.
class TestAuthResponse : public QObject
{
    Q_OBJECT

private slots:
    void userInfoFields()
    {
        // The fields come in forms a portal may send: the password as a number, exp_date as null,
        // and each connection count under both snake and camel case spellings with different
        // values, so the test shows which spelling is read.
        const json info = json::parse("{\"auth\":1,\"username\":\"demo\",\"password\":7,\"status\":\"Active\","
                                      "\"exp_date\":null,\"active_cons\":null,\"activeCons\":\"2\",\"max_connections\":\"3\",\"maxConnections\":9}");
        // The answer holds only user_info, so the auth of 1 checked below must be read from inside
        // it.
        const AuthResponse r = AuthResponse::fromJson(json{{"user_info", info}});
        QCOMPARE(r.auth, 1);
        QVERIFY(r.userInfo.has_value());
        QCOMPARE(r.userInfo->username.value_or(""), QStringLiteral("demo"));
        // A numeric password comes back as its decimal text.
        QCOMPARE(r.userInfo->password.value_or(""), QStringLiteral("7"));
        QCOMPARE(r.userInfo->status.value_or(""), QStringLiteral("Active"));
        QVERIFY(!r.userInfo->expDate.has_value());
        QCOMPARE(r.userInfo->activeCons, std::optional<qint64>(2)); // snake case null: camel case used
        QCOMPARE(r.userInfo->maxConnections, std::optional<qint64>(3)); // snake case first
        // raw is the whole user_info object as given, including the fields already read into
        // members.
        QVERIFY(r.userInfo->raw && *r.userInfo->raw == info);
    }

    void integerFrom_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected"); // -999: none
        QTest::newRow("integer") << QByteArray("5") << qint64(5);
        QTest::newRow("negative integer") << QByteArray("-3") << qint64(-3);
        QTest::newRow("decimal text") << QByteArray("\"12\"") << qint64(12);
        QTest::newRow("text that is not a number") << QByteArray("\"doce\"") << qint64(-999);
        QTest::newRow("text with a fraction") << QByteArray("\"1.5\"") << qint64(-999);
        // A JSON real is refused even when its value is whole.
        QTest::newRow("real number") << QByteArray("2.0") << qint64(-999);
        QTest::newRow("boolean") << QByteArray("true") << qint64(-999);
        QTest::newRow("null") << QByteArray("null") << qint64(-999);
    }
    void integerFrom()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        const json v = json::parse(value.toStdString());
        const std::optional<qint64> got = UserInfo::integerFrom(&v);
        QCOMPARE(got.value_or(-999), expected);
    }
};

QTEST_GUILESS_MAIN(TestAuthResponse)
#include "tst_auth_response.moc"

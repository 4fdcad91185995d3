// The portal's zone: what login keeps of the answer's server_info (a named
// zone its clock agrees with, else the clock's offset), read back leniently
// from the preferences file, and the fall-backs for sessions without it: the
// offset the guide learns for this account, then local time.
#include "core/platform/preferences_store.h"
#include "portal/session/portal_time_zone.h"
#include "support/test_support.h"

#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo;
using json = nlohmann::json;

// Lets nlohmann::json serve as a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(json)

namespace {
// 2026-12-16 20:00:00 UTC: 21:00 in Madrid (winter).
constexpr qint64 kNowSecs = 1797451200LL;
} // namespace

// Checks storedFormOf on server_info objects, zoneOfStored on stored values, and how zone() falls
// back for a session without a stored zone.
class PortalTimeZoneTest : public QObject
{
    Q_OBJECT

private slots:
    void whatLoginStores_data()
    {
        QTest::addColumn<json>("serverInfo");
        QTest::addColumn<json>("stored"); // null: nothing
        // Builds a server_info object and leaves out each argument given as null, so rows can drop
        // timezone, time_now or timestamp_now.
        const auto info = [](json zone, json timeNow, json timestamp) {
            json i = json::object();
            if (!zone.is_null())
                i["timezone"] = zone;
            if (!timeNow.is_null())
                i["time_now"] = timeNow;
            if (!timestamp.is_null())
                i["timestamp_now"] = timestamp;
            return i;
        };
        // At kNowSecs Madrid is one hour ahead of UTC, and a clock of 21:00:07 still agrees with
        // that seven seconds later, so the name is kept.
        QTest::newRow("a named zone its clock agrees with")
            << info("Europe/Madrid", "2026-12-16 21:00:07", kNowSecs) << json{{"timezone", "Europe/Madrid"}};
        QTest::newRow("the timestamp as text")
            << info("Europe/Madrid", "2026-12-16 21:00:00", std::to_string(kNowSecs)) << json{{"timezone", "Europe/Madrid"}};
        QTest::newRow("a named zone alone") << info("America/New_York", nullptr, nullptr)
                                            << json{{"timezone", "America/New_York"}};
        // A time_now of 20:00:00 against 20:00 UTC gives an offset of 0, not Madrid's 3600, so the
        // clock's offset is stored in place of the name.
        QTest::newRow("a clock that contradicts the name: the clock")
            << info("Europe/Madrid", "2026-12-16 20:00:00", kNowSecs) << json{{"utc_offset_seconds", 0}};
        // 01:30 on the next day against 20:00 UTC is 5 h 30 min ahead, which is 19800 seconds.
        QTest::newRow("half-hour zones") << info(nullptr, "2026-12-17 01:30:00", kNowSecs)
                                         << json{{"utc_offset_seconds", 19800}};
        QTest::newRow("an unknown name and no clock") << info("Mars/Olympus", nullptr, nullptr) << json();
        QTest::newRow("a name that is a path") << info("../../etc/passwd", nullptr, nullptr) << json();
        // A timezone that is not text is ignored, and the clock alone gives 21:00 - 20:00 = 3600.
        QTest::newRow("a name of another kind") << info(5, "2026-12-16 21:00:00", kNowSecs)
                                                << json{{"utc_offset_seconds", 3600}};
        // This clock is 49 hours ahead of the timestamp, more than any zone, so nothing is stored.
        QTest::newRow("a clock off by a day") << info(nullptr, "2026-12-18 21:00:00", kNowSecs) << json();
        QTest::newRow("an unreadable clock") << info(nullptr, "ayer", kNowSecs) << json();
        QTest::newRow("not an object") << json("Europe/Madrid") << json();
    }
    void whatLoginStores()
    {
        QFETCH(json, serverInfo);
        QFETCH(json, stored);
        const std::optional<json> got = PortalTimeZone::storedFormOf(&serverInfo);
        // Compares dumped JSON text, where an empty result and a null expectation both become a
        // null QString.
        QCOMPARE(got ? QString::fromStdString(got->dump()) : QString(), stored.is_null() ? QString() : QString::fromStdString(stored.dump()));
    }

    void readLeniently_data()
    {
        QTest::addColumn<json>("stored");
        QTest::addColumn<QTimeZone>("zone"); // invalid: none
        QTest::newRow("a name") << json{{"timezone", "Europe/Madrid"}} << QTimeZone("Europe/Madrid");
        QTest::newRow("an offset") << json{{"utc_offset_seconds", 3600}} << QTimeZone(3600);
        QTest::newRow("an offset as text") << json{{"utc_offset_seconds", "-18000"}} << QTimeZone(-18000);
        // 90000 seconds is 25 hours, beyond any real offset.
        QTest::newRow("an offset beyond any zone") << json{{"utc_offset_seconds", 90000}} << QTimeZone();
        // 1000 seconds is not a multiple of 900, a quarter hour.
        QTest::newRow("an offset off the quarter hours") << json{{"utc_offset_seconds", 1000}} << QTimeZone();
        QTest::newRow("an unknown name") << json{{"timezone", "Nowhere/Land"}} << QTimeZone();
        QTest::newRow("a list") << json::array({1}) << QTimeZone();
        QTest::newRow("null") << json() << QTimeZone();
    }
    void readLeniently()
    {
        QFETCH(json, stored);
        QFETCH(QTimeZone, zone);
        const std::optional<QTimeZone> got = PortalTimeZone::zoneOfStored(&stored);
        // A result must exist exactly when the expected zone is valid, and it must then carry that
        // zone's id.
        QCOMPARE(got.has_value(), zone.isValid());
        if (got)
            QCOMPARE(got->id(), zone.id());
    }

    // Sessions of earlier versions have no stored zone: the offset a guide
    // answer showed, for this account only, else local time.
    void fallBacks()
    {
        test::TempHome home;
        auto prefs = PreferencesStore::open(home.path() + "/prefs");
        PortalTimeZone zone(*prefs);
        // These two keys name the account that a learned offset belongs to.
        prefs->setString("orvo_auth_dns", "http://a");
        prefs->setString("orvo_auth_username", "u");
        // With no stored zone and nothing learned, local time is used.
        QCOMPARE(zone.zone(), QTimeZone::systemTimeZone());
        // learnOffset takes milliseconds: 7,200,000 ms is 7200 s, two hours ahead of UTC.
        zone.learnOffset(2 * 3600 * 1000);
        QCOMPARE(zone.zone(), QTimeZone(7200));
        zone.learnOffset(1234); // not a zone's offset
        QCOMPARE(zone.zone(), QTimeZone(7200));
        // A stored zone wins over the learned offset, and zone() picks up preferences written
        // after the object was built.
        prefs->setRaw("orvo_auth_time_zone", json{{"timezone", "Asia/Tokyo"}});
        QCOMPARE(zone.zone(), QTimeZone("Asia/Tokyo"));
        prefs->remove("orvo_auth_time_zone");
        // The learned offset belongs to user u only, so another username falls back to local time.
        prefs->setString("orvo_auth_username", "otro");
        QCOMPARE(zone.zone(), QTimeZone::systemTimeZone());
        // A hand-edited value of another kind is no zone.
        prefs->setString("orvo_auth_time_zone", "Europe/Madrid");
        QCOMPARE(zone.zone(), QTimeZone::systemTimeZone());
    }
};

QTEST_GUILESS_MAIN(PortalTimeZoneTest)
#include "tst_portal_time_zone.moc"

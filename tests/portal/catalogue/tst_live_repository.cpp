// The catalogue calls over real HTTP against the local portal: the request
// (address, parameter order and encoding, headers), the answer shapes, the
// entity keys and text forms, the filters and the failure table.
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_repository.h"
#include "portal/catalogue/live_repository_impl.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo;

// Registers std::optional<QString> as a metatype so that streamKeys_data can use it as the type of
// a data column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Icon = std::optional<QString>;

// Holds the outcome of one call. The callback sets finished, which the wait polls. Only categories
// or streams gets filled, according to which call was made.
struct Call {
    bool finished = false;
    QString error;
    LoadError errorKind = LoadError::None;
    LiveCategoryList categories;
    LiveStreamList streams;
};

} // namespace

// init and cleanup run around every test function and every data row. Each row therefore gets a
// fresh portal, preferences and repository, and no portal fault or stored answer carries over.
class TestLiveRepository : public QObject, test::RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<LiveRepositoryImpl> repo;

    // The credentials contain a space, &, =, #, +, % and a non-ASCII letter, which covers the
    // characters a query string must percent-encode. The portal is started with them in init and
    // answers a catalogue only to these values.
    const QString user = QString::fromUtf8("us er&=#+ñ");
    const QString password = QString::fromUtf8("p+w&d=#1 %ñ");

    void storeSession(const QString &dns)
    {
        test::storeSession(*prefs, *secrets, dns, user, password);
    }

    // The lambda captures c by reference. The context is a local, so it is destroyed on return,
    // and a late answer after a timeout is then dropped rather than written into a dead Call.
    // answerIsDroppedWithItsContext checks that behaviour.
    Call categories()
    {
        Call c;
        QObject context;
        repo->getLiveCategories(&context, [&](LoadResult<LiveCategoryList> r) {
            c.finished = true;
            c.error = r.error;
            c.errorKind = r.errorKind;
            c.categories = r.value;
        });
        // Never synchronous: the caller sees the answer on a later turn.
        if (c.finished)
            qWarning("answer delivered synchronously");
        // Wrapped in a void lambda for the same reason as in streams(): on failure the QTRY macro
        // returns from its enclosing function, and this one returns a Call.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c.finished, 20000); }();
        return c;
    }

    Call streams(const QString &categoryId)
    {
        Call c;
        QObject context;
        repo->getLiveStreams(categoryId, &context, [&](LoadResult<LiveStreamList> r) {
            c.finished = true;
            c.error = r.error;
            c.errorKind = r.errorKind;
            c.streams = r.value;
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c.finished, 20000); }();
        return c;
    }

    // A Call holds either categories or streams, never both. This gives the identifiers of
    // whichever it holds, in the order of the answer.
    static QStringList ids(const Call &c)
    {
        QStringList out;
        for (const LiveCategory &x : c.categories)
            out << x.categoryId;
        for (const LiveStream &x : c.streams)
            out << x.streamId;
        return out;
    }

private slots:
    void init()
    {
        // The portal is started with the same credentials the session stores. A mismatch would
        // make it refuse every catalogue call.
        setUp({"--user", user, "--password", password});
        repo = std::make_unique<LiveRepositoryImpl>(*http, *prefs, *secrets);
        QVERIFY(portal->isRunning());
        storeSession(portal->baseUrl());
    }

    void cleanup()
    {
        repo.reset();
        tearDown();
    }

    // Every character of the credentials reaches the portal as typed: the
    // portal only answers a catalogue to the right user and password.
    void requestCarriesTheSessionEncoded()
    {
        const Call cats = categories();
        QVERIFY(cats.error.isEmpty());
        QCOMPARE(cats.categories.size(), 3);
        QJsonObject req = portal->lastRequest();
        QCOMPARE(req["path"].toString(), QString("/player_api.php"));
        // A space becomes %20, never +. & becomes %26, = becomes %3D, # becomes %23, + becomes
        // %2B, % becomes %25, and ñ becomes its two UTF-8 bytes %C3%B1. The parameters always come
        // in the order username, password, action.
        const QString encUser = "us%20er%26%3D%23%2B%C3%B1";
        const QString encPass = "p%2Bw%26d%3D%231%20%25%C3%B1";
        QCOMPARE(req["query"].toString(),
                 "username=" + encUser + "&password=" + encPass + "&action=get_live_categories");
        // No User-Agent of its own, unlike the login.
        QVERIFY(req["user_agent"].toString() != "IPTVSmartersPro");

        const QString categoryId = cats.categories[0].categoryId;
        const Call chans = streams(categoryId);
        QVERIFY(chans.error.isEmpty());
        QVERIFY(!chans.streams.isEmpty());
        req = portal->lastRequest();
        // The category follows the action as the last parameter.
        QCOMPARE(req["query"].toString(), "username=" + encUser + "&password=" + encPass
                                              + "&action=get_live_streams&category_id=" + categoryId);
        // The identifier is encoded as well.
        streams("a b&c");
        // Only the request matters here, so the result of streams("a b&c") is discarded.
        QVERIFY(portal->lastRequest()["query"].toString().endsWith("&category_id=a%20b%26c"));
    }

    void baseAddressSlashes_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("path");
        // Exactly one trailing slash of the stored address is removed. With "//" the second one
        // stays and the path becomes "//player_api.php".
        QTest::newRow("none") << "" << "/player_api.php";
        QTest::newRow("one goes") << "/" << "/player_api.php";
        QTest::newRow("second stays") << "//" << "//player_api.php";
    }

    void baseAddressSlashes()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, path);
        prefs->setString(keys::kAuthDns, portal->baseUrl() + suffix);
        // requestUrl builds the address without sending anything, so the path can be checked
        // exactly as the repository forms it.
        QCOMPARE(repo->requestUrl("get_live_categories").path(), path);
        // Qt's HTTP stack sends the path with redundant separators removed,
        // so the portal answers in every case.
        const Call c = categories();
        QVERIFY(c.error.isEmpty());
        QCOMPARE(c.categories.size(), 3);
    }

    // With no stored address, both calls still call back, each with an empty list and no error,
    // and the portal's request log shows that none reached it.
    void noAddressMeansNoRequest()
    {
        prefs->remove(keys::kAuthDns);
        const Call a = categories();
        const Call b = streams("1");
        QVERIFY(a.categories.isEmpty() && a.error.isEmpty());
        QVERIFY(b.streams.isEmpty() && b.error.isEmpty());
        QCOMPARE(portal->requestLog().size(), 0);
    }

    // A session value that is not text fails the call before any request.
    void sessionValueOfTheWrongTypeIsAnError()
    {
        // The user name is stored as the integer 42. The call ends with UnreadableSession and
        // sends no request.
        prefs->setRaw(keys::kAuthUsername, 42);
        const Call c = categories();
        QVERIFY(!c.error.isEmpty());
        QCOMPARE(c.errorKind, LoadError::UnreadableSession);
        QVERIFY(c.categories.isEmpty());
        QCOMPARE(portal->requestLog().size(), 0);
    }

    void answerShapes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");

        const QString cats = "get_live_categories";
        const QString chans = "get_live_streams";
        // Entries of a top-level list are kept in order. Numbers, texts, null, booleans and nested
        // lists are dropped, so [{"category_id":"9"}] never counts.
        QTest::newRow("list in order, junk dropped")
            << cats << QByteArray(R"([{"category_id":"2"},5,"x",null,[{"category_id":"9"}],true,{"category_id":"1"}])")
            << QStringList{"2", "1"};
        QTest::newRow("under categories") << cats << QByteArray(R"({"categories":[{"category_id":"3"}]})")
                                          << QStringList{"3"};
        // In an object, the lists under "categories", "streams" and "data" are tried in that
        // order. A null value moves on to the next key, so the answer gives "4" and never reaches
        // "5".
        QTest::newRow("null categories, then streams")
            << cats << QByteArray(R"({"categories":null,"streams":[{"category_id":"4"}],"data":[{"category_id":"5"}]})")
            << QStringList{"4"};
        QTest::newRow("null categories, then data")
            << cats << QByteArray(R"({"categories":null,"data":[{"category_id":"5"}]})") << QStringList{"5"};
        // A value under one of those keys that is neither null nor a list ends the search with an
        // empty list, even when "data" holds a good list.
        QTest::newRow("an object under categories is not skipped")
            << cats << QByteArray(R"({"categories":{"category_id":"6"},"data":[{"category_id":"7"}]})")
            << QStringList{};
        QTest::newRow("a text under streams is not skipped")
            << cats << QByteArray(R"({"streams":"none","data":[{"category_id":"7"}]})") << QStringList{};
        // An object without any of the three keys, or a number, text, boolean or null, gives an
        // empty list without an error.
        QTest::newRow("object without a wrapper") << cats << QByteArray(R"({"error":"x"})") << QStringList{};
        QTest::newRow("number") << cats << QByteArray("5") << QStringList{};
        QTest::newRow("JSON text") << cats << QByteArray(R"("categories")") << QStringList{};
        QTest::newRow("boolean") << cats << QByteArray("true") << QStringList{};
        QTest::newRow("null") << cats << QByteArray("null") << QStringList{};
        // Channels are read through the same keys, so a list under "categories" serves
        // get_live_streams too.
        QTest::newRow("channels under categories")
            << chans << QByteArray(R"({"categories":[{"stream_id":"10"},{"stream_id":"11"}]})")
            << QStringList{"10", "11"};
        QTest::newRow("channels under streams") << chans << QByteArray(R"({"streams":[{"stream_id":"12"}]})")
                                                << QStringList{"12"};
        // A numeric stream_id 1 is read as "1". The text "2", an object with no identifier and an
        // empty identifier are all dropped.
        QTest::newRow("channels, junk dropped")
            << chans << QByteArray(R"([{"stream_id":1},"2",{"name":"no id"},{"stream_id":""},{"stream_id":3}])")
            << QStringList{"1", "3"};
    }

    void answerShapes()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QVERIFY(portal->respond(action, 200, "application/json; charset=utf-8", body));
        // The action picks the call. Channel rows ask for category "1".
        const Call c = action == "get_live_categories" ? categories() : streams("1");
        // No answer shape in the table is an error. Every one gives a list, at worst an empty one.
        QVERIFY(c.error.isEmpty());
        QCOMPARE(ids(c), expected);
    }

    void categoryKeys_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // For the identifier, category_id is tried before categoryId. For the name, category_name
        // comes before categoryName, then name. A null moves on to the next key, and a missing
        // name is empty.
        QTest::newRow("snake case, integer id") << QByteArray(R"({"category_id":5,"category_name":"Cine"})") << "5"
                                                << "Cine";
        QTest::newRow("camel case") << QByteArray(R"({"categoryId":"7","categoryName":"Deportes"})") << "7"
                                    << "Deportes";
        QTest::newRow("null falls through") << QByteArray(R"({"category_id":null,"categoryId":8,"category_name":null,"name":"N"})")
                                            << "8" << "N";
        QTest::newRow("snake case wins") << QByteArray(R"({"category_id":"a","categoryId":"b","category_name":"x","categoryName":"y","name":"z"})")
                                         << "a" << "x";
        QTest::newRow("only a name") << QByteArray(R"({"category_id":1,"name":"Solo"})") << "1" << "Solo";
        QTest::newRow("no name") << QByteArray(R"({"category_id":1})") << "1" << "";
        // Values are written as their JSON text. 1.0 keeps ".0", an integer has no fraction, and
        // 18446744073709551615, the largest unsigned 64-bit value, is written in full. Booleans
        // become "true" and "false", and texts keep their spaces and leading zeros.
        QTest::newRow("real keeps its fraction") << QByteArray(R"({"category_id":1.0,"category_name":2.5})") << "1.0"
                                                 << "2.5";
        QTest::newRow("negative and large integers")
            << QByteArray(R"({"category_id":-12,"category_name":18446744073709551615})") << "-12"
            << "18446744073709551615";
        QTest::newRow("boolean") << QByteArray(R"({"category_id":true,"category_name":false})") << "true" << "false";
        QTest::newRow("text unchanged") << QByteArray(R"({"category_id":" 01 ","category_name":"Ñandú "})") << " 01 "
                                        << QString::fromUtf8("Ñandú ");
    }

    void categoryKeys()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QVERIFY(portal->respond("get_live_categories", 200, "application/json", "[" + object + "]"));
        const Call c = categories();
        QCOMPARE(c.categories.size(), 1);
        QCOMPARE(c.categories[0].categoryId, id);
        QCOMPARE(c.categories[0].categoryName, name);
    }

    void emptyCategoryIdsAreDropped()
    {
        // Three entries are dropped: an empty identifier, a missing one, and one whose two keys
        // are both null. Only "ok" is kept.
        QVERIFY(portal->respond("get_live_categories", 200, "application/json",
                                R"([{"category_id":""},{"category_name":"sin id"},{"category_id":null,"categoryId":null},{"category_id":"ok"}])"));
        QCOMPARE(ids(categories()), QStringList{"ok"});
    }

    void streamKeys_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Icon>("icon");
        const Icon none;
        // The logo is read from stream_icon, then streamIcon, with the same precedence as the
        // identifier keys.
        QTest::newRow("snake case") << QByteArray(R"({"stream_id":101,"name":"Uno","stream_icon":"http:\/\/l\/1.png"})")
                                    << "101" << "Uno" << Icon("http://l/1.png");
        QTest::newRow("camel case") << QByteArray(R"({"streamId":"102","name":"Dos","streamIcon":"i"})") << "102"
                                    << "Dos" << Icon("i");
        QTest::newRow("null icon, camel icon taken") << QByteArray(R"({"stream_id":1,"stream_icon":null,"streamIcon":"c"})")
                                                     << "1" << "" << Icon("c");
        // An empty text is a value. It is kept as "" and does not fall through to streamIcon,
        // unlike null.
        QTest::newRow("empty icon kept") << QByteArray(R"({"stream_id":1,"stream_icon":"","streamIcon":"c"})") << "1"
                                         << "" << Icon("");
        QTest::newRow("both icons null") << QByteArray(R"({"stream_id":1,"stream_icon":null,"streamIcon":null})")
                                         << "1" << "" << none;
        QTest::newRow("no icon") << QByteArray(R"({"stream_id":1,"name":null})") << "1" << "" << none;
        // When stream_icon is a text, streamIcon is never examined, so its number fails nothing.
        // After a null, though, the same number does fail the call (malformedLogoFailsTheCall).
        QTest::newRow("text icon ignores a bad second key")
            << QByteArray(R"({"stream_id":1,"stream_icon":"a","streamIcon":5})") << "1" << "" << Icon("a");
        // The identifier 3.0 keeps its fraction as "3.0", and the numeric name is written as "42".
        QTest::newRow("numeric name and real id") << QByteArray(R"({"stream_id":3.0,"name":42})") << "3.0" << "42"
                                                  << none;
    }

    void streamKeys()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(Icon, icon);
        QVERIFY(portal->respond("get_live_streams", 200, "application/json", "[" + object + "]"));
        const Call c = streams("1");
        QVERIFY(c.error.isEmpty());
        QCOMPARE(c.streams.size(), 1);
        QCOMPARE(c.streams[0].streamId, id);
        QCOMPARE(c.streams[0].name, name);
        QCOMPARE(c.streams[0].streamIcon, icon);
    }

    // The channel's number, guide key, archive and category, read from
    // numbers or texts; anything else leaves them unset and the channel in
    // the list.
    void streamFields_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("num"); // 0: none
        QTest::addColumn<QString>("epg");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("category");
        QTest::newRow("numbers") << QByteArray(R"("num":7,"epg_channel_id":12,"tv_archive":1,"tv_archive_duration":5,"category_id":1)")
                                 << 7 << "12" << true << 5 << "1";
        QTest::newRow("texts") << QByteArray(R"("num":"7","epg_channel_id":"uno.es","tv_archive":"1","tv_archive_duration":"5","category_id":"1")")
                               << 7 << "uno.es" << true << 5 << "1";
        // Texts are trimmed and read without their leading zeros, so " 007 " gives 7 and "03"
        // gives 3 days. " 0" leaves the archive off.
        QTest::newRow("texts with spaces and zeros") << QByteArray(R"("num":" 007 ","tv_archive":" 0","tv_archive_duration":"03")")
                                                     << 7 << "" << false << 3 << "1";
        // With no category readable, the channel takes the category asked for, "1" here.
        QTest::newRow("absent") << QByteArray(R"("name":"x")") << 0 << "" << false << 0 << "1";
        QTest::newRow("null") << QByteArray(R"("num":null,"epg_channel_id":null,"tv_archive":null,"tv_archive_duration":null,"category_id":null)")
                              << 0 << "" << false << 0 << "1";
        // Zero counts as no number. A text that does not parse, a list, or a real with or without
        // a fraction also leaves the field unset.
        QTest::newRow("zero is no number") << QByteArray(R"("num":0,"tv_archive":0,"tv_archive_duration":0)")
                                           << 0 << "" << false << 0 << "1";
        QTest::newRow("unreadable") << QByteArray(R"("num":"siete","epg_channel_id":[1],"tv_archive":"sí","tv_archive_duration":"7 días")")
                                    << 0 << "" << false << 0 << "1";
        QTest::newRow("reals") << QByteArray(R"("num":7.5,"tv_archive":1.0,"tv_archive_duration":2.5)")
                               << 0 << "" << false << 0 << "1";
        // Any nonzero archive value turns the archive on, including -1 or true. Negative days give
        // 0.
        QTest::newRow("negative") << QByteArray(R"("num":-7,"tv_archive":-1,"tv_archive_duration":-3)")
                                  << 0 << "" << true << 0 << "1";
        // A number beyond nine digits is unset. A duration of 99999999 is capped at 3650 days.
        QTest::newRow("beyond nine digits") << QByteArray(R"("num":"1234567890","tv_archive_duration":99999999)")
                                            << 0 << "" << false << 3650 << "1";
        QTest::newRow("booleans") << QByteArray(R"("num":true,"epg_channel_id":false,"tv_archive":true)")
                                  << 0 << "" << true << 0 << "1";
        QTest::newRow("an empty guide key") << QByteArray(R"("epg_channel_id":"")") << 0 << "" << false << 0 << "1";
        // With category_id null, the first entry of category_ids, 9, becomes the category. The
        // entry 1 in the same list keeps the channel in category "1".
        QTest::newRow("category from the list") << QByteArray(R"("category_id":null,"category_ids":[9,1])")
                                                << 0 << "" << false << 0 << "9";
    }

    void streamFields()
    {
        QFETCH(QByteArray, members);
        QFETCH(int, num);
        QFETCH(QString, epg);
        QFETCH(bool, archive);
        QFETCH(int, days);
        QFETCH(QString, category);
        // The second, bare channel shows that the first one's members never cost the list an
        // entry: there are always two.
        QVERIFY(portal->respond("get_live_streams", 200, "application/json",
                                R"([{"stream_id":1,)" + members + R"(},{"stream_id":2}])"));
        const Call c = streams("1");
        QVERIFY(c.error.isEmpty());
        QCOMPARE(c.streams.size(), 2);
        const LiveStream &s = c.streams[0];
        // A zero in the num column stands for unset, hence value_or(0).
        QCOMPARE(s.num.value_or(0), num);
        QCOMPARE(s.epgChannelId, epg);
        QCOMPARE(s.hasArchive, archive);
        QCOMPARE(s.archiveDays, days);
        QCOMPARE(s.categoryId, category);
    }

    // Servers that ignore the category asked for answer every channel, each
    // still saying where it belongs: only the category's own are kept, and
    // one line tells how many others were dropped.
    void channelsOfOtherCategoriesAreDropped_data()
    {
        // Rows ask for category "2". A channel is kept when category_id, or any entry of
        // category_ids, equals "2" as text. The number 2 matches, while "20" and "3" do not.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("dropped");
        QTest::newRow("honoured: nothing dropped")
            << QByteArray(R"([{"stream_id":1,"category_id":"2"},{"stream_id":2,"category_id":"2"}])")
            << QStringList{"1", "2"} << 0;
        QTest::newRow("text identifiers")
            << QByteArray(R"([{"stream_id":1,"category_id":"2"},{"stream_id":2,"category_id":"3"},{"stream_id":3,"category_id":"2"},{"stream_id":4,"category_id":"20"}])")
            << QStringList{"1", "3"} << 2;
        QTest::newRow("number identifiers")
            << QByteArray(R"([{"stream_id":1,"category_id":2},{"stream_id":2,"category_id":3}])")
            << QStringList{"1"} << 1;
        // Either key is enough. Channel 1's category_id is "9", yet the 2 in its list keeps it.
        // Channel 4's null category_id and its list of 5 and 6 drop it.
        QTest::newRow("category_ids lists")
            << QByteArray(R"([{"stream_id":1,"category_id":"9","category_ids":[9,2]},{"stream_id":2,"category_ids":["3"]},)"
                          R"({"stream_id":3,"category_ids":[2]},{"stream_id":4,"category_id":null,"category_ids":["5","6"]}])")
            << QStringList{"1", "3"} << 2;
        // A channel that names no usable category is kept: missing, null, an empty text, an empty
        // list, or an object. Only channel 6, in category 7, is dropped.
        QTest::newRow("entries that carry neither are kept")
            << QByteArray(R"([{"stream_id":1},{"stream_id":2,"category_id":null},{"stream_id":3,"category_id":""},)"
                          R"({"stream_id":4,"category_ids":[]},{"stream_id":5,"category_id":{"x":2}},{"stream_id":6,"category_id":"7"}])")
            << QStringList{"1", "2", "3", "4", "5"} << 1;
        // As if the server had left it out: its faults are not this list's.
        QTest::newRow("a dropped entry's bad logo does not fail the list")
            << QByteArray(R"([{"stream_id":1,"category_id":"3","stream_icon":5},{"stream_id":2,"category_id":"2"}])")
            << QStringList{"2"} << 1;
    }

    void channelsOfOtherCategoriesAreDropped()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QFETCH(int, dropped);
        QVERIFY(portal->respond("get_live_streams", 200, "application/json", body));
        test::LogCapture log;
        const Call c = streams("2");
        QVERIFY(c.error.isEmpty());
        QCOMPARE(ids(c), expected);
        // The line carries the count of dropped channels. None is logged when nothing was dropped.
        const QStringList expectedLines = dropped == 0 ? QStringList{}
            : QStringList{QStringLiteral("⚠️ El servidor no filtró la categoría 2: %1 canales de otras categorías descartados.")
                              .arg(dropped)};
        QCOMPARE(log.lines(), expectedLines);
    }

    // The same catalogue from a server that ignores the category gives each
    // category the list a server that honours it gives.
    void ignoringServerGivesTheSameLists()
    {
        // The lists are first recorded while the portal filters by category. For category 2 that
        // list is channels 2, 5, 8 and 11.
        QMap<QString, QStringList> honoured;
        for (const char *category : {"1", "2", "3"})
            honoured[category] = ids(streams(category));
        QCOMPARE(honoured["2"], (QStringList{"2", "5", "8", "11"}));
        // From here on the portal answers every channel whatever the category asked for.
        QVERIFY(portal->control("mode?ignore_category=1"));
        test::LogCapture log;
        for (const char *category : {"1", "2", "3"})
            QCOMPARE(ids(streams(category)), honoured[category]);
        // One line per category. The second, for category 2, counts 8 dropped: 12 channels less
        // its own 4.
        QCOMPARE(log.lines().size(), 3);
        QCOMPARE(log.lines().value(1),
                 QStringLiteral("⚠️ El servidor no filtró la categoría 2: 8 canales de otras categorías descartados."));
        // Asking for no category asks for everything: nothing to filter.
        QCOMPARE(streams("").streams.size(), 12);
        QCOMPARE(log.lines().size(), 3);
    }

    // A logo field of another JSON type fails the whole list with an error.
    void malformedLogoFailsTheCall_data()
    {
        // A logo that is neither text nor null fails the whole call with MalformedAnswer and no
        // channels, even though channel 1 before it is good.
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("number") << QByteArray(R"({"stream_id":2,"stream_icon":7})");
        QTest::newRow("object") << QByteArray(R"({"stream_id":2,"stream_icon":{}})");
        QTest::newRow("camel key after null") << QByteArray(R"({"stream_id":2,"stream_icon":null,"streamIcon":false})");
    }

    void malformedLogoFailsTheCall()
    {
        QFETCH(QByteArray, object);
        QVERIFY(portal->respond("get_live_streams", 200, "application/json",
                                R"([{"stream_id":1,"stream_icon":"ok"},)" + object + "]"));
        const Call c = streams("1");
        QVERIFY(!c.error.isEmpty());
        QCOMPARE(c.errorKind, LoadError::MalformedAnswer);
        QVERIFY(c.streams.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        const QByteArray list = R"({"data":[{"category_id":"1"}]})";
        // A status of 500 or above gives an empty list even when the body holds one. Below 500, a
        // 401 with a list is read like any answer.
        QTest::newRow("404 HTML page") << 404 << "text/html" << QByteArray("<html><body>Not found</body></html>")
                                       << QStringList{};
        QTest::newRow("503 HTML page") << 503 << "text/html" << QByteArray("<html>down</html>") << QStringList{};
        QTest::newRow("500 with a list") << 500 << "application/json" << list << QStringList{};
        QTest::newRow("401 JSON error") << 401 << "application/json" << QByteArray(R"({"error":"unauthorized"})")
                                        << QStringList{};
        // Below 500 the body is parsed like any answer.
        QTest::newRow("401 JSON with a list") << 401 << "application/json" << list << QStringList{"1"};
        // The body is read only when the content type is application/json, text/json or ends in
        // +json. text/html or no type at all gives an empty list, as does malformed or empty JSON.
        QTest::newRow("JSON text labelled HTML") << 200 << "text/html" << list << QStringList{};
        QTest::newRow("no content type") << 200 << "" << list << QStringList{};
        QTest::newRow("text/json") << 200 << "text/json" << list << QStringList{"1"};
        QTest::newRow("+json suffix") << 200 << "application/vnd.portal+json" << list << QStringList{"1"};
        QTest::newRow("malformed JSON") << 200 << "application/json" << QByteArray(R"({"data":[{)") << QStringList{};
        QTest::newRow("empty JSON body") << 200 << "application/json" << QByteArray() << QStringList{};
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QVERIFY(portal->respond("get_live_categories", status, contentType, body));
        const Call c = categories();
        // No row reports an error. A failed answer only leaves the list empty.
        QVERIFY(c.error.isEmpty());
        QCOMPARE(ids(c), expected);
    }

    void portalFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("html") << "html";
        QTest::newRow("malformed") << "malformed";
        QTest::newRow("401") << "401";
        QTest::newRow("503") << "503";
    }

    void portalFaults()
    {
        QFETCH(QString, kind);
        // The portal produces its own fault for get_live_streams: an HTML page, malformed JSON,
        // 401 or 503. Each gives an empty list without an error.
        QVERIFY(portal->control("api?action=get_live_streams&kind=" + kind));
        const Call c = streams("1");
        QVERIFY(c.error.isEmpty());
        QVERIFY(c.streams.isEmpty());
    }

    void refusedConnectionGivesAnEmptyList()
    {
        const QString dns = portal->baseUrl();
        // Stopping the portal frees its port, and the same address is stored again, so the request
        // meets a refused connection. The result is still an empty list with no error.
        portal.reset(); // nobody listens on that port any more
        prefs->setString(keys::kAuthDns, dns);
        const Call c = categories();
        QVERIFY(c.error.isEmpty());
        QVERIFY(c.categories.isEmpty());
    }

    void wrongCredentialsGiveAnEmptyList()
    {
        // The stored password no longer matches the one the portal was started with, so it answers
        // no catalogue. The call gives an empty list, not an error.
        prefs->setString(keys::kAuthPassword, secrets->protect("wrong"));
        const Call c = categories();
        QVERIFY(c.error.isEmpty());
        QVERIFY(c.categories.isEmpty());
    }

    // The answer is dropped when its context is gone before it arrives.
    void answerIsDroppedWithItsContext()
    {
        // The portal is set to delay the categories answer, so that the context is destroyed while
        // the request is still open.
        QVERIFY(portal->control("api?action=get_live_categories&kind=slow&arg=200"));
        bool called = false;
        {
            QObject context;
            // The context dies at the closing brace, long before the answer. Waiting 600 ms
            // afterwards shows the callback never runs.
            repo->getLiveCategories(&context, [&](LoadResult<LiveCategoryList>) { called = true; });
        }
        QTest::qWait(600);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestLiveRepository)
#include "tst_live_repository.moc"

// Large channel answers with a fault somewhere deep inside, through the real
// HTTP client and repository against the local portal: a fault anywhere
// gives the outcome of an unusable answer (an empty list, never part of
// one), a malformed logo the call's error, malformed UTF-8 a replacement
// character, and a clean answer every channel in order.
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/catalogue/live_repository_impl.h"
#include "portal/login/auth_repository.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QtTest>

using namespace orvo;

namespace {

// Fifty thousand channels with the fault in channel 40,000, so a reader meets the fault only after
// 40,000 channels it has already read without trouble.
constexpr int kChannels = 50000;
constexpr int kFaulty = 40000; // the channel that carries the fault

// One channel object as portals write them, with `member` spliced in.
QByteArray channel(int i, const QByteArray &member = {})
{
    // The object is left open so that `member` can be appended after a comma before the brace is
    // closed. Channel i carries "num" and "stream_id" i, the name "Canal i HD" and a logo ending
    // in i.png, written with escaped slashes. For example, channel(7) has "stream_id":7 and the
    // logo http:\/\/logos.example\/7.png.
    QByteArray o = R"({"num":)" + QByteArray::number(i) + R"(,"name":"Canal )" + QByteArray::number(i)
        + R"( HD","stream_type":"live","stream_id":)" + QByteArray::number(i)
        + R"(,"stream_icon":"http:\/\/logos.example\/)" + QByteArray::number(i)
        + R"(.png","epg_channel_id":null,"added":"1700000000","category_id":"1","category_ids":[1],)"
          R"("custom_sid":"","tv_archive":0,"direct_source":"","tv_archive_duration":0)";
    // With an empty member the channel is the clean one. With "x":1 the object ends in
    // ,"tv_archive_duration":0,"x":1}.
    if (!member.isEmpty())
        o += "," + member;
    return o + "}";
}

// The answer with `fault` (a member, or a whole replacement of the channel
// when it starts with "!") in channel kFaulty, then `tail` after the list.
QByteArray answer(const QByteArray &fault = {}, const QByteArray &tail = {})
{
    // The list holds channels 0 to kChannels - 1, in that order and separated by commas. Tests can
    // therefore check the first and last identifiers, "0" and "49999".
    QByteArray out = "[";
    // Each channel takes roughly 300 bytes, so 15,000,000 bytes are reserved up front and the loop
    // seldom needs to reallocate.
    out.reserve(kChannels * 300);
    for (int i = 0; i < kChannels; ++i) {
        if (i > 0)
            out += ',';
        // In the "!" form, the bytes after the mark replace channel 40,000 whole: "!7" puts the
        // number 7 where the object was. Any other fault becomes a member of that channel only.
        // Every other index gets an empty member and so a clean channel.
        if (i == kFaulty && fault.startsWith('!'))
            out += fault.mid(1);
        else
            out += channel(i, i == kFaulty ? fault : QByteArray());
    }
    // The tail goes after the closing bracket. The rows use it for trailing garbage, a second
    // document, white space and NUL bytes.
    return out + "]" + tail;
}

} // namespace

// A single repository serves every row. It is built once in initTestCase from the fixture's http,
// prefs and secrets, and each row only swaps the portal's answer before calling it.
class TestCatalogueAnswers : public QObject, test::RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<LiveRepositoryImpl> repo;

    // On timeout, QTRY_VERIFY_WITH_TIMEOUT returns from the function it is in. It is therefore
    // wrapped in a void lambda, because streams() must return a LoadResult. After a timeout,
    // value_or hands back an empty list with MalformedAnswer, so the row fails on its comparisons
    // instead of dereferencing an empty optional.
    LoadResult<LiveStreamList> streams()
    {
        std::optional<LoadResult<LiveStreamList>> out;
        QObject context;
        repo->getLiveStreams(QStringLiteral("1"), &context, [&](LoadResult<LiveStreamList> r) { out = std::move(r); });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 30000); }();
        return out.value_or(LoadResult<LiveStreamList>{{}, LoadError::MalformedAnswer, QStringLiteral("no answer")});
    }

private slots:
    // Runs once before all rows. It stores the session the repository reads: the portal's address
    // as the host, and the user and password both set to demo, the password in the form
    // secrets->protect gives.
    void initTestCase()
    {
        setUp();
        repo = std::make_unique<LiveRepositoryImpl>(*http, *prefs, *secrets);
        QVERIFY(portal->isRunning());
        prefs->setString(keys::kAuthDns, portal->baseUrl());
        prefs->setString(keys::kAuthUsername, QStringLiteral("demo"));
        prefs->setString(keys::kAuthPassword, secrets->protect(QStringLiteral("demo")));
    }

    void cleanupTestCase()
    {
        // The repository was built from the fixture's objects, so it is destroyed before tearDown
        // releases them.
        repo.reset();
        tearDown();
    }

    void faultsDeepInTheList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");      // channels delivered
        QTest::addColumn<bool>("error");     // the call's error is set
        QTest::addColumn<QString>("logLine"); // the one line logged, or empty

        const QByteArray whole = answer();
        const QString none;
        QTest::newRow("clean") << whole << kChannels << false << none;
        // The cut falls 40 bytes into channel 40,000's object, at the offset where that object
        // starts in the clean answer. The reader has seen 40,000 good channels by then and must
        // still deliver none of them.
        QTest::newRow("truncated inside channel 40,000") << whole.left(whole.indexOf(channel(kFaulty)) + 40)
                                                        << 0 << false << none;
        QTest::newRow("truncated before the closing bracket") << whole.chopped(1) << 0 << false << none;
        // Twelve bytes short, the answer ends in "tv_archive_d, inside the last channel's key
        // text.
        QTest::newRow("truncated inside the last text") << whole.left(whole.size() - 12) << 0 << false << none;
        // Each of these faults sits in channel 40,000 alone. Each gives no channels, no error and
        // no log line.
        QTest::newRow("bad literal") << answer(R"("x":tru)") << 0 << false << none;
        QTest::newRow("bad number") << answer(R"("x":01)") << 0 << false << none;
        QTest::newRow("bad escape") << answer(R"("x":"a\qb")") << 0 << false << none;
        QTest::newRow("unquoted key") << answer(R"(x:1)") << 0 << false << none;
        QTest::newRow("raw control character in a text") << answer("\"x\":\"a\tb\"") << 0 << false << none;
        QTest::newRow("raw control character in a key") << answer("\"x\ty\":1") << 0 << false << none;
        QTest::newRow("missing comma") << answer(R"("x":1 "y":2)") << 0 << false << none;
        QTest::newRow("unclosed inner list") << answer(R"("x":[1,2)") << 0 << false << none;
        QTest::newRow("trailing garbage") << answer({}, " x") << 0 << false << none;
        // Another document after the list, here "[]", makes the whole answer unusable, just like "
        // x" does.
        QTest::newRow("a second document") << answer({}, "[]") << 0 << false << none;
        // White space after the list and a UTF-8 byte-order mark before it are both accepted, and
        // every channel is delivered.
        QTest::newRow("trailing white space") << answer({}, " \n\t") << kChannels << false << none;
        QTest::newRow("byte-order mark first") << "\xEF\xBB\xBF" + whole << kChannels << false << none;
        // A NUL byte has always ended an answer for our JSON reader.
        QTest::newRow("NUL bytes after the list") << answer({}, QByteArray(3, '\0') + "junk") << kChannels << false << none;
        // A NUL in the middle leaves half an answer, a list that is never closed, so nothing is
        // delivered. Compare the NUL after the list, where the full list survives.
        QTest::newRow("NUL byte inside the list") << whole.left(whole.size() / 2) + '\0' + whole.mid(whole.size() / 2)
                                                  << 0 << false << none;
        // A bare "stream_id":1 where channel 40,000's object should be is a key inside a list.
        QTest::newRow("a stray key in the list")
            << answer("!\"stream_id\":1") << 0 << false << none;
        QTest::newRow("a list closed as an object") << whole.chopped(1) + "}" << 0 << false << none;
        // Depth here is 100 brackets plus the list and the channel, 102 levels. The answer is
        // dropped and exactly this one line is logged.
        QTest::newRow("nested too deep")
            << answer(R"("x":)" + QByteArray(100, '[') + QByteArray(100, ']')) << 0 << false
            << QStringLiteral("⚠️ Respuesta de get_live_streams descartada: JSON nested deeper than 64 levels");
        // Exactly 64 levels are still read in full, so the limit is reached at the 65th level.
        QTest::newRow("nested 62 deep inside the channel") // 64 with the list and the channel
            << answer(R"("x":)" + QByteArray(62, '[') + QByteArray(62, ']')) << kChannels << false << none;
        // The logo text loses its opening quote to the number 7, and its remainder becomes a new
        // member "a". The JSON stays valid and only the logo's type is wrong. The call reports an
        // error and delivers no channels.
        QTest::newRow("numeric logo") << answer("!" + channel(kFaulty).replace(R"("stream_icon":"http)", R"("stream_icon":7,"a":"http)"))
                                      << 0 << true << none;
        // The answer is unusable as a whole: that outcome wins over the logo.
        QTest::newRow("numeric logo, then truncated")
            << answer("!" + channel(kFaulty).replace(R"("stream_icon":"http)", R"("stream_icon":7,"a":"http)")).chopped(1)
            << 0 << false << none;
        // An entry that is not an object is skipped, as is a channel whose stream_id is empty. A
        // second, empty stream_id follows the numeric one here. Either way one channel goes and
        // 49,999 remain, with no error.
        QTest::newRow("channel 40,000 is a number") << answer("!7") << kChannels - 1 << false << none;
        QTest::newRow("channel 40,000 without an identifier") << answer(R"("stream_id":"")") << kChannels - 1 << false
                                                               << none;
    }

    void faultsDeepInTheList()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(bool, error);
        QFETCH(QString, logLine);
        // Sets the body the portal sends for get_live_streams. It is replaced by the next row's
        // respond call.
        QVERIFY(portal->respond(QStringLiteral("get_live_streams"), 200, QStringLiteral("application/json"), body));
        // The capture is created before the call so that it records anything logged while the
        // answer is read.
        test::LogCapture log;
        const LoadResult<LiveStreamList> r = streams();
        QCOMPARE(r.value.size(), qsizetype(count));
        QCOMPARE(!r.error.isEmpty(), error);
        QCOMPARE(log.lines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
        // Only full answers are checked further. The first and last identifiers show the order is
        // kept, and channel 40,000's name and logo show that the row's change left it unaltered.
        // The logo also shows the escaped slashes read as plain ones.
        if (count == kChannels) {
            QCOMPARE(r.value.first().streamId, QStringLiteral("0"));
            QCOMPARE(r.value.last().streamId, QString::number(kChannels - 1));
            QCOMPARE(r.value[kFaulty].name, QStringLiteral("Canal %1 HD").arg(kFaulty));
            QCOMPARE(r.value[kFaulty].streamIcon, std::optional<QString>(QStringLiteral("http://logos.example/%1.png").arg(kFaulty)));
        }
    }

    // Keys and texts with escapes read as their text.
    void escapesAreRead()
    {
        QVERIFY(portal->respond(QStringLiteral("get_live_streams"), 200, QStringLiteral("application/json"),
                                "[{\"stream\\u005fid\":\"e\\u0031\",\"n\\u0061me\":\"Ca\\\"nal\\\" \\u00d1\\ud83d\\ude00\","
                                "\"stream_icon\":\"http:\\/\\/l\\/1.png\"}]"));
        const LoadResult<LiveStreamList> r = streams();
        QVERIFY(r.ok());
        QCOMPARE(r.value.size(), 1);
        QCOMPARE(r.value[0].streamId, QStringLiteral("e1"));
        QCOMPARE(r.value[0].name, QString::fromUtf8("Ca\"nal\" Ñ😀"));
        QCOMPARE(r.value[0].streamIcon, std::optional<QString>(QStringLiteral("http://l/1.png")));
    }

    // Malformed UTF-8 is replaced, as in any JSON answer; the rest stands.
    void malformedUtf8IsReplaced()
    {
        QByteArray body = answer();
        const QByteArray name = "\"Canal " + QByteArray::number(kFaulty) + " HD\"";
        const qsizetype at = body.indexOf(name);
        QVERIFY(at > 0);
        body.replace(at, name.size(), "\"Canal \xff\xc3 " + QByteArray::number(kFaulty) + "\"");
        QVERIFY(portal->respond(QStringLiteral("get_live_streams"), 200, QStringLiteral("application/json"), body));
        const LoadResult<LiveStreamList> r = streams();
        QVERIFY(r.ok());
        QCOMPARE(r.value.size(), qsizetype(kChannels));
        QCOMPARE(r.value[kFaulty].name, QStringLiteral("Canal \uFFFD\uFFFD %1").arg(kFaulty));
        // The next channel is unchanged, so the replacement swallowed none of the bytes that
        // follow.
        QCOMPARE(r.value[kFaulty + 1].name, QStringLiteral("Canal %1 HD").arg(kFaulty + 1));
    }
};

// No GUI application is needed. The QTRY waits still run the event loop that delivers the
// repository's answers.
QTEST_GUILESS_MAIN(TestCatalogueAnswers)
#include "tst_catalogue_answers.moc"

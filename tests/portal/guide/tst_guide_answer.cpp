// Guide answers as portals really send them, turned into listings: the
// short guide (Base64 and plain texts, timestamps and wall-clock times,
// empty, null and malformed fields, unsorted, overlapping and ended
// listings; then what is on now and next among them) and a channel's full
// listing (past kept, the archive flag in its forms, overlaps resolved, the
// portal's zone).
#include "portal/guide/guide_answer.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo;
using json = nlohmann::json;

namespace {

// 2026-12-16 20:00:00 UTC.
constexpr qint64 kNow = 1797451200LL * 1000;
// One minute in milliseconds; every row offset is a whole number of these, so fullListings can
// print times as whole minutes from kNow.
constexpr qint64 kMin = 60 * 1000;

// Base64 of the UTF-8 bytes, as portals send titles; the rows pair it with plain titles to show
// both read the same.
QString b64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }
// Epoch seconds as text; the division drops milliseconds, which loses nothing because every test
// time is a whole minute.
QString secs(qint64 ms) { return QString::number(ms / 1000); }
// The portal's wall clock at `ms`, `offsetHours` from UTC.
QString wall(qint64 ms, int offsetHours)
{
    // Shifts the instant by the offset and then formats it as UTC, which gives the wall-clock text
    // of a fixed-offset zone without a named zone; for example, wall(kNow, 1) is "2026-12-16
    // 21:00:00".
    return QDateTime::fromMSecsSinceEpoch(ms + offsetHours * 3600LL * 1000, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A listing with timestamps as text, the usual form.
json listing(const QString &title, qint64 start, qint64 end)
{
    // Carries both the UTC+1 wall clock and the epoch seconds for the same instants, so a decoder
    // can learn the portal's offset from the pair; the description is always Base64.
    return {{"title", title.toStdString()},
            {"description", b64(QStringLiteral("Descripción")).toStdString()},
            {"start", wall(start, 1).toStdString()},
            {"end", wall(end, 1).toStdString()},
            {"start_timestamp", secs(start).toStdString()},
            {"stop_timestamp", secs(end).toStdString()}};
}

json answer(std::initializer_list<json> listings)
{
    // Built as an explicit array so that an empty initializer list still gives [] rather than
    // null.
    json list = json::array();
    for (const json &l : listings)
        list.push_back(l);
    // Wraps the listings under "epg_listings", the member the decoders look in.
    return {{"epg_listings", list}};
}

// One expected row; listings() turns both sides into text, so a failing comparison shows every
// row.
struct Expected {
    QString title;
    qint64 start;
    qint64 end;
};

// The portal's wall clock in a named zone.
QString wallIn(qint64 ms, const char *zone)
{
    // Unlike wall(), uses a named zone, so daylight-saving changes apply to the text it gives.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(zone)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

json archived(json l, json flag)
{
    // Takes the listing by value and sets has_archive to any JSON value, so each form of the flag
    // can be tried.
    l["has_archive"] = std::move(flag);
    return l;
}

json wallOnly(const QString &title, const QString &start, const QString &end)
{
    // No timestamps and no description: the decoder can place this listing only by its wall-clock
    // text.
    return {{"title", title.toStdString()}, {"start", start.toStdString()}, {"end", end.toStdString()}};
}

} // namespace

// Lets QTest data columns hold json values, the expected rows and GuideListings.
Q_DECLARE_METATYPE(json)
Q_DECLARE_METATYPE(QList<Expected>)
Q_DECLARE_METATYPE(orvo::GuideListings)

class GuideAnswerTest : public QObject
{
    Q_OBJECT

private slots:
    void listings_data()
    {
        QTest::addColumn<json>("answer");
        QTest::addColumn<QList<Expected>>("expected");

        // a is before kNow and b, c are after it, so the first listing is still on at kNow and is
        // not dropped as ended.
        const qint64 a = kNow - 10 * kMin, b = kNow + 20 * kMin, c = kNow + 50 * kMin;
        QTest::newRow("Base64 titles, timestamps as text")
            << answer({listing(b64("Telediario"), a, b), listing(b64("Cine: El último tren"), b, c)})
            << QList<Expected>{{"Telediario", a, b}, {QString::fromUtf8("Cine: El último tren"), b, c}};
        QTest::newRow("plain titles stay as given")
            << answer({listing("Deportes al día", a, b), listing("Magazine", b, c)})
            << QList<Expected>{{QString::fromUtf8("Deportes al día"), a, b}, {"Magazine", b, c}};
        // One stamp as an integer and one as a double; both must read as the same seconds as the
        // text form.
        json numbers = listing(b64("Noticias"), a, b);
        numbers["start_timestamp"] = a / 1000;
        numbers["stop_timestamp"] = double(b / 1000);
        QTest::newRow("timestamps as numbers") << answer({numbers}) << QList<Expected>{{"Noticias", a, b}};
        QTest::newRow("unsorted listings are sorted")
            << answer({listing(b64("Tercero"), c, c + 30 * kMin), listing(b64("Primero"), a, b), listing(b64("Segundo"), b, c)})
            << QList<Expected>{{"Primero", a, b}, {"Segundo", b, c}, {"Tercero", c, c + 30 * kMin}};
        // A listing ending exactly at kNow counts as ended, while one starting at kNow is kept.
        QTest::newRow("ended listings are dropped")
            << answer({listing(b64("Ya pasó"), a - 60 * kMin, a), listing(b64("Terminó justo ahora"), a, kNow),
                       listing(b64("En emisión"), kNow, b)})
            << QList<Expected>{{QString::fromUtf8("En emisión"), kNow, b}};
        // With its stamps removed, this listing is placed by its wall-clock text, using the UTC+1
        // offset that the stamped listing's text/stamp pair shows.
        json textTimes = listing(b64("Solo texto"), b, c);
        textTimes.erase("start_timestamp");
        textTimes.erase("stop_timestamp");
        QTest::newRow("wall-clock times in the zone the other listings reveal")
            << answer({listing(b64("Con sello"), a, b), textTimes})
            << QList<Expected>{{"Con sello", a, b}, {"Solo texto", b, c}};
        // A null stamp and a non-numeric one both fall back to the wall-clock text; sorting then
        // puts this row (a) before "Con sello" (b).
        json nullStamps = listing(b64("Sellos nulos"), a, b);
        nullStamps["start_timestamp"] = nullptr;
        nullStamps["stop_timestamp"] = "no es un número";
        QTest::newRow("null or unreadable timestamps fall back to the wall clock")
            << answer({listing(b64("Con sello"), b, c), nullStamps})
            << QList<Expected>{{"Sellos nulos", a, b}, {"Con sello", b, c}};
        // An empty list, a missing member, null and a non-list all yield no listings instead of an
        // error.
        QTest::newRow("empty list") << answer({}) << QList<Expected>{};
        QTest::newRow("no listings member") << json{{"user_info", {{"auth", 0}}}} << QList<Expected>{};
        QTest::newRow("listings null") << json{{"epg_listings", nullptr}} << QList<Expected>{};
        QTest::newRow("listings not a list") << json{{"epg_listings", "ninguno"}} << QList<Expected>{};
        // A top-level array is accepted without the "epg_listings" wrapper.
        QTest::newRow("a bare list is read the same")
            << json::array({listing(b64("Suelto"), a, b)}) << QList<Expected>{{"Suelto", a, b}};
        json nullTitle = listing("x", a, b);
        nullTitle["title"] = nullptr;
        json emptyTitle = listing("", b, c);
        json noTimes = listing(b64("Sin horas"), a, b);
        for (const char *k : {"start", "end", "start_timestamp", "stop_timestamp"})
            noTimes.erase(k);
        // A null or empty title, or no times at all, drops the listing; only "Bueno" survives.
        QTest::newRow("without title or times a listing is dropped")
            << answer({nullTitle, emptyTitle, noTimes, listing(b64("Bueno"), b, c)})
            << QList<Expected>{{"Bueno", b, c}};
        // An end before the start, and zero length (b to b), are both dropped.
        QTest::newRow("an end before the start is dropped")
            << answer({listing(b64("Al revés"), b, a), listing(b64("Vacío"), b, b), listing(b64("Bueno"), b, c)})
            << QList<Expected>{{"Bueno", b, c}};
        // Elements that are not objects are skipped without stopping the rest of the list.
        QTest::newRow("elements that are not objects are skipped")
            << answer({json(5), json("texto"), json(nullptr), json::array(), listing(b64("Bueno"), a, b)})
            << QList<Expected>{{"Bueno", a, b}};
        // "SG9sYQ" is unpadded Base64 of "Hola"; "Hola!!" and "====" are not Base64.
        QTest::newRow("malformed Base64 is shown as given")
            << answer({listing("SG9sYQ", a, b), listing("Hola!!", b, c), listing("====", c, c + kMin)})
            << QList<Expected>{{"Hola", a, b}, {"Hola!!", b, c}, {"====", c, c + kMin}};
        // Base64 of bytes that are not UTF-8, and of control characters.
        const QString notUtf8 = QString::fromLatin1(QByteArray("\xff\xfe\x41\x42").toBase64());
        const QString control = QString::fromLatin1(QByteArray("\x01\x02\x03").toBase64());
        // The expected titles are the Base64 text itself: decoded bytes that are invalid UTF-8 or
        // control characters are not used.
        QTest::newRow("Base64 of invalid UTF-8 or control bytes is taken as plain text")
            << answer({listing(notUtf8, a, b), listing(control, b, c)})
            << QList<Expected>{{notUtf8, a, b}, {control, b, c}};
        // Leading and trailing space is trimmed, and a run of spaces, newline or tab becomes one
        // space.
        QTest::newRow("titles are one line, white space folded")
            << answer({listing(b64("  Noticias\n de\tla noche  "), a, b)})
            << QList<Expected>{{"Noticias de la noche", a, b}};
        // Two listings with the same title and times collapse to one.
        QTest::newRow("duplicates are kept once")
            << answer({listing(b64("Doble"), a, b), listing(b64("Doble"), a, b)})
            << QList<Expected>{{"Doble", a, b}};
    }

    void listings()
    {
        QFETCH(json, answer);
        QFETCH(QList<Expected>, expected);
        // The decoder is given the current time, which decides which listings have ended and are
        // dropped.
        const GuideListings got = guideListingsFromAnswer(&answer, kNow);
        QStringList gotText, expectedText;
        for (const GuideListing &l : got)
            gotText << QStringLiteral("%1 %2-%3").arg(l.title).arg(l.startMs).arg(l.endMs);
        for (const Expected &e : expected)
            expectedText << QStringLiteral("%1 %2-%3").arg(e.title).arg(e.start).arg(e.end);
        QCOMPARE(gotText, expectedText);
    }

    void descriptionsAreDecodedToo()
    {
        json l = listing(b64("Telediario"), kNow, kNow + kMin);
        l["description"] = b64(QString::fromUtf8("Descripción de Telediario")).toStdString();
        const json a = answer({l});
        const GuideListings got = guideListingsFromAnswer(&a, kNow);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].description, QString::fromUtf8("Descripción de Telediario"));
    }

    // Without any timestamp to learn the portal's zone from, its wall clock
    // is read as local time.
    void wallClockAloneIsLocalTime()
    {
        // The start is written as local wall-clock text, so on any machine zone it should read
        // back as exactly kNow + 5 min; the end is 1800 s later, kNow + 35 min.
        const QDateTime localStart = QDateTime::fromMSecsSinceEpoch(kNow + 5 * kMin).toLocalTime();
        json l = {{"title", "Local"},
                  {"start", localStart.toString("yyyy-MM-dd HH:mm:ss").toStdString()},
                  {"end", localStart.addSecs(1800).toString("yyyy-MM-dd HH:mm:ss").toStdString()}};
        const json a = answer({l});
        const GuideListings got = guideListingsFromAnswer(&a, kNow);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].startMs, kNow + 5 * kMin);
        QCOMPARE(got[0].endMs, kNow + 35 * kMin);
    }

    // A hostile answer costs no more than a normal one: only the first
    // listings are read and long texts are cut.
    void hostileAnswersAreBounded()
    {
        json list = json::array();
        // Every listing is in the future, so none is dropped as ended and only the cap limits the
        // count.
        for (int i = 0; i < 100000; ++i)
            list.push_back(listing(b64(QStringLiteral("P%1").arg(i)), kNow + i * kMin, kNow + (i + 1) * kMin));
        const json a{{"epg_listings", list}};
        QCOMPARE(guideListingsFromAnswer(&a, kNow).size(), qsizetype(kMaxGuideListingsKept));

        // A 100000-character title is cut to kMaxGuideTitleLength characters, plus one ellipsis
        // character (U+2026).
        const json huge = answer({listing(QString(100000, QLatin1Char('x')), kNow, kNow + kMin)});
        const GuideListings got = guideListingsFromAnswer(&huge, kNow);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].title.size(), kMaxGuideTitleLength + 1);
        QVERIFY(got[0].title.endsWith(QChar(0x2026)));
    }

    void fullListings_data()
    {
        QTest::addColumn<json>("answer");
        // An empty string stands for no stored zone; fullListings passes nullopt then.
        QTest::addColumn<QString>("zone"); // stored at login; empty: none
        QTest::addColumn<QStringList>("expected"); // "title start end" in minutes from now, "+A" when archived

        // The full listing keeps ended programmes: -26 h to -25 h is -1560 to -1500 minutes.
        QTest::newRow("past and future are kept, sorted")
            << answer({listing(b64("Mañana"), kNow + 60 * kMin, kNow + 90 * kMin),
                       listing(b64("Anoche"), kNow - 26 * 60 * kMin, kNow - 25 * 60 * kMin),
                       listing(b64("Ahora"), kNow - 10 * kMin, kNow + 20 * kMin)})
            << QString() << QStringList{"Anoche -1560 -1500", "Ahora -10 20", "Mañana 60 90"};
        json forms = json::array();
        const std::pair<const char *, json> flags[] = {{"n1", 1}, {"t1", "1"}, {"b", true}, {"r", 1.0},
                                                       {"n0", 0}, {"t0", "0"}, {"null", nullptr}, {"yes", "yes"},
                                                       {"two", 2}, {"list", json::array({1})}};
        int k = 0;
        for (const auto &[name, flag] : flags) {
            // The k-th flag gets a one-minute slot from -(20-k) to -(19-k), so k = 0 gives
            // -20..-19 and the output keeps the array's order.
            forms.push_back(archived(listing(name, kNow - (20 - k) * kMin, kNow - (19 - k) * kMin), flag));
            ++k;
        }
        // Only 1, "1", true and 1.0 count as archived; 0, "0", null, "yes", 2 and a list do not.
        QTest::newRow("has_archive as number, text, boolean; anything else is no")
            << json{{"epg_listings", forms}} << QString()
            << QStringList{"n1 -20 -19 +A", "t1 -19 -18 +A", "b -18 -17 +A", "r -17 -16 +A", "n0 -16 -15",
                           "t0 -15 -14", "null -14 -13", "yes -13 -12", "two -12 -11", "list -11 -10"};
        // A (0–60) is cut to 30 where B starts. C (100–200) is cut to 120 where D starts, and C's
        // time after D ends at 130 is not given back.
        QTest::newRow("overlaps: the later start wins, the earlier ends there")
            << answer({listing("A", kNow, kNow + 60 * kMin), listing("B", kNow + 30 * kMin, kNow + 90 * kMin),
                       listing("C", kNow + 100 * kMin, kNow + 200 * kMin), listing("D", kNow + 120 * kMin, kNow + 130 * kMin)})
            << QString() << QStringList{"A 0 30", "B 30 90", "C 100 120", "D 120 130"};
        // With the same start, the shorter listing is dropped rather than cut.
        QTest::newRow("overlaps: of two with the same start the longer stays")
            << answer({listing("Largo", kNow, kNow + 60 * kMin), listing("Corto", kNow, kNow + 30 * kMin)})
            << QString() << QStringList{"Largo 0 60"};

        // 2026-03-29: Madrid moves from UTC+1 to UTC+2 at 01:00 UTC.
        const qint64 change = 1774746000LL * 1000;
        // The stamps place this listing before the change; its start text is rewritten in Madrid
        // time at UTC+1, and its end text from listing() is also UTC+1.
        json stamped = listing("Antes", change - 120 * kMin, change - 60 * kMin);
        stamped["start"] = wallIn(change - 120 * kMin, "Europe/Madrid").toStdString();
        // Wall-only text after the change, so this Madrid time is at UTC+2.
        const json after = wallOnly("Después", wallIn(change + 60 * kMin, "Europe/Madrid"),
                                    wallIn(change + 120 * kMin, "Europe/Madrid"));
        // Minutes from kNow to the change, negative because the change is earlier; at() adds it,
        // so the expected rows are relative to kNow like the decoded ones.
        const qint64 fromNow = (change - kNow) / kMin;
        const auto at = [fromNow](const char *title, qint64 a, qint64 b) {
            return QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(title)).arg(fromNow + a).arg(fromNow + b);
        };
        // With the stored zone, the summer offset is applied, and "Después" lands at 60..120 after
        // the change.
        QTest::newRow("wall clock in the stored zone, across its change to summer time")
            << answer({stamped, after}) << "Europe/Madrid" << QStringList{at("Antes", -120, -60), at("Después", 60, 120)};
        // Without a zone, the UTC+1 shown by "Antes" is used, so the UTC+2 text of "Después" reads
        // one hour late: 120..180.
        QTest::newRow("without the zone, the offset the answer shows (before the change)")
            << answer({stamped, after}) << QString() << QStringList{at("Antes", -120, -60), at("Después", 120, 180)};
        // This start text is UTC wall clock matching the stamp, which contradicts Madrid; the
        // offset the answer shows (0) wins, and "Texto" reads at 30..60.
        json utcStamped = listing("Sello", kNow, kNow + 30 * kMin);
        utcStamped["start"] = wall(kNow, 0).toStdString();
        QTest::newRow("a zone the answer contradicts is not believed")
            << answer({utcStamped, wallOnly("Texto", wall(kNow + 30 * kMin, 0), wall(kNow + 60 * kMin, 0))})
            << "Europe/Madrid" << QStringList{"Sello 0 30", "Texto 30 60"};
        // With no stamps at all, the stored zone is the only way to read the wall-clock text.
        QTest::newRow("the zone alone reads wall-clock times")
            << answer({wallOnly("Solo", wallIn(kNow, "Asia/Kolkata"), wallIn(kNow + 45 * kMin, "Asia/Kolkata"))})
            << "Asia/Kolkata" << QStringList{"Solo 0 45"};

        QTest::newRow("empty") << answer({}) << QString() << QStringList{};
        // An error object has no listings member and yields nothing.
        QTest::newRow("an error object") << json{{"error", "Invalid action"}} << QString() << QStringList{};
        json hostile = listing("x", kNow, kNow + kMin);
        // An object as a title is not accepted.
        hostile["title"] = json{{"a", 1}};
        json farAway = listing("Lejos", kNow, kNow + kMin);
        // A start stamp far out of range and a negative stop, with no wall text to fall back on.
        farAway["start_timestamp"] = "99999999999999999999";
        farAway["stop_timestamp"] = -5;
        farAway.erase("start");
        farAway.erase("end");
        json nan = listing("NaN", kNow, kNow + kMin);
        nan["start_timestamp"] = "nan";
        nan["stop_timestamp"] = "inf";
        // Non-finite stamps and an impossible calendar time; the row is dropped, and "Bueno" is
        // the only survivor.
        nan["start"] = "2026-13-45 99:99:99";
        QTest::newRow("hostile values are dropped")
            << answer({hostile, farAway, nan, listing("Bueno", kNow, kNow + kMin)}) << QString()
            << QStringList{"Bueno 0 1"};
    }

    void fullListings()
    {
        QFETCH(json, answer);
        QFETCH(QString, zone);
        QFETCH(QStringList, expected);
        const std::optional<QTimeZone> portalZone = zone.isEmpty() ? std::nullopt
                                                                   : std::optional<QTimeZone>(QTimeZone(zone.toUtf8()));
        // No current time is passed here, so nothing is dropped for having ended, unlike with
        // guideListingsFromAnswer.
        const DecodedGuide decoded = fullGuideFromAnswer(&answer, portalZone);
        QStringList got;
        for (const GuideListing &l : decoded.listings) {
            // Minutes from kNow by integer division, plus " +A" for archived listings, matching
            // the expected column's form.
            got << QStringLiteral("%1 %2 %3%4")
                       .arg(l.title)
                       .arg((l.startMs - kNow) / kMin)
                       .arg((l.endMs - kNow) / kMin)
                       .arg(l.hasArchive ? QStringLiteral(" +A") : QString());
        }
        QCOMPARE(got, expected);
    }

    // The short guide has no archive: a stray flag means nothing there.
    void shortGuideIgnoresArchiveFlags()
    {
        const json a = answer({archived(listing("A", kNow, kNow + kMin), 1)});
        const GuideListings got = guideListingsFromAnswer(&a, kNow);
        QCOMPARE(got.size(), 1);
        // The same flag value 1 that the full listing treats as archived leaves hasArchive false
        // here.
        QVERIFY(!got[0].hasArchive);
    }

    void nowAndNext_data()
    {
        QTest::addColumn<GuideListings>("listings");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("next");
        // Builds a listing with an empty description, its times given in minutes from kNow.
        const auto l = [](const char *t, qint64 s, qint64 e) { return GuideListing{t, {}, kNow + s * kMin, kNow + e * kMin}; };
        QTest::newRow("running and following") << GuideListings{l("A", -10, 5), l("B", 5, 30)} << "A" << "B";
        QTest::newRow("only running") << GuideListings{l("A", -10, 5)} << "A" << "";
        // Nothing covers kNow, so nothing is on now, and the first later start, B, is next.
        QTest::newRow("gap before the next") << GuideListings{l("B", 5, 30), l("C", 30, 40)} << "" << "B";
        // A and B both cover kNow; B started later and is on. Next is C at 10, not A's remaining
        // time.
        QTest::newRow("overlap: the later start is on")
            << GuideListings{l("A", -30, 30), l("B", -5, 10), l("C", 10, 20)} << "B" << "C";
        QTest::newRow("nothing") << GuideListings{} << "" << "";
        // A listing ending at kNow is not on; one starting at kNow is. Nothing follows it, so next
        // is empty.
        QTest::newRow("starts exactly now") << GuideListings{l("A", -10, 0), l("B", 0, 10)} << "B" << "";
    }

    void nowAndNext()
    {
        QFETCH(GuideListings, listings);
        QFETCH(QString, now);
        QFETCH(QString, next);
        // Both fields are empty when no listing qualifies, and the test reads them as an empty
        // title.
        const NowNext nn = nowNextAt(listings, kNow);
        QCOMPARE(nn.now ? nn.now->title : QString(), now);
        QCOMPARE(nn.next ? nn.next->title : QString(), next);
    }
};

QTEST_GUILESS_MAIN(GuideAnswerTest)
#include "tst_guide_answer.moc"

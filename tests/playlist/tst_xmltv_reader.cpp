// The XMLTV reader: times (a table), how channels are matched, the window,
// the programmes' rules, gzip, and truncated, huge, badly encoded and
// hostile guides (a table): each refused or read within its bounds.
#include "playlist/guide/xmltv_reader.h"
#include "playlist/guide/xmltv_time.h"
#include "portal/guide/guide_answer.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>
#include <zlib.h>

using namespace orvo;

// Registering the enum as a metatype lets the data-driven tests use it as a QTest column and read
// it back with QFETCH.
Q_DECLARE_METATYPE(XmltvError)

namespace {

// One hour in milliseconds (3,600,000), the unit that the hour offsets below are multiplied by.
constexpr qint64 kHour = 3600 * 1000;
// 2026-12-16 20:00:00 UTC.
constexpr qint64 kNow = 1797451200000LL;

// Compresses a whole buffer into a single gzip member in one call, so the tests can feed the
// reader compressed input and also concatenate several members.
QByteArray gzip(const QByteArray &data)
{
    z_stream z{};
    // A window size of 15 + 16 makes zlib write a gzip header and trailer instead of the zlib
    // wrapper; memory level 8 is zlib's default.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case output size, so the single Z_FINISH call below has room to
    // write the complete stream.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut back to the bytes that deflate
    // actually wrote.
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// "20261216HHMMSS +0000" for an hour offset from kNow.
QByteArray at(double hours)
{
    // Fractional hours are allowed: at(1.5) is kNow plus 5,400,000 ms, which gives "20261216213000
    // +0000"; negative offsets can land on an earlier day.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(kNow + qint64(hours * kHour), QTimeZone::utc());
    return t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + " +0000";
}

// Channel and title are inserted as given, without escaping, so tests can put entity references
// and raw, possibly invalid bytes into a title.
QByteArray programme(const QByteArray &channel, double from, double to, const QByteArray &title)
{
    return "<programme start=\"" + at(from) + "\" stop=\"" + at(to) + "\" channel=\"" + channel + "\"><title>" + title
        + "</title></programme>\n";
}

// Wraps programme and channel elements in a UTF-8 declaration and the <tv> root that the reader
// expects.
QByteArray document(const QByteArray &body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + body + "</tv>\n"; }

// Takes name before tvgName so that tvgName can default to empty; the struct itself stores tvgName
// before name.
GuideChannelKey key(const QString &id, const QString &tvgId, const QString &name, const QString &tvgName = {})
{
    return GuideChannelKey{id, tvgId, tvgName, name};
}

// The default channel: stream "s1" with tvg-id "uno.es", the channel most test programmes are
// written for.
const QList<GuideChannelKey> kOne{key("s1", "uno.es", "Uno")};

// The window runs from 48 hours before kNow to 24 hours after it, so a programme at -60 or +30
// hours is outside it.
XmltvRead read(const QByteArray &bytes, const QList<GuideChannelKey> &keys = kOne, XmltvLimits limits = {})
{
    return readXmltv(bytes, keys, kNow - 48 * kHour, kNow + 24 * kHour, limits);
}

// Returns the titles in the order the reader stored them; a stream with no listings yields an
// empty list.
QStringList titles(const XmltvRead &r, const QString &streamId)
{
    QStringList out;
    for (const GuideListing &l : r.listings.value(streamId))
        out << l.title;
    return out;
}

} // namespace

class TstXmltvReader : public QObject
{
    Q_OBJECT

private slots:
    void times_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("ms"); // -1: does not read
        const qint64 t = 1797453000000LL; // 2026-12-16 20:30:00 UTC
        // The offset is subtracted: 21:30 at +0100 is 20:30 UTC, the same instant as t.
        QTest::newRow("with a zone") << QByteArray("20261216213000 +0100") << t;
        // 15:30 at -0500 plus five hours is 20:30 UTC.
        QTest::newRow("negative zone") << QByteArray("20261216153000 -0500") << t;
        QTest::newRow("zone with a colon") << QByteArray("20261216213000 +01:00") << t;
        QTest::newRow("zone without a blank") << QByteArray("20261216213000+0100") << t;
        QTest::newRow("no zone is UTC") << QByteArray("20261216203000") << t;
        QTest::newRow("Z") << QByteArray("20261216203000 Z") << t;
        QTest::newRow("UTC") << QByteArray("20261216203000 UTC") << t;
        QTest::newRow("no seconds") << QByteArray("202612162030 +0000") << t;
        QTest::newRow("blanks around") << QByteArray("  20261216203000 +0000 ") << t;
        // 2028 is a leap year, so 29 February exists and is read.
        QTest::newRow("a leap day") << QByteArray("20280229000000 +0000") << 1835395200000LL;
        // In 2027 the day does not exist, and it is refused rather than rolled over to 1 March.
        QTest::newRow("not a leap day") << QByteArray("20270229000000 +0000") << qint64(-1);
        QTest::newRow("month 13") << QByteArray("20261316203000") << qint64(-1);
        QTest::newRow("hour 24") << QByteArray("20261216243000") << qint64(-1);
        QTest::newRow("too few digits") << QByteArray("2026121620") << qint64(-1);
        QTest::newRow("letters") << QByteArray("2026121620300a") << qint64(-1);
        // Only Z and UTC are accepted as zone names; any other name is refused.
        QTest::newRow("a zone name") << QByteArray("20261216203000 CET") << qint64(-1);
        // An offset of nineteen hours is refused.
        QTest::newRow("a zone too far") << QByteArray("20261216203000 +1900") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void times()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, ms);
        // The view is built from pointer and size, so no terminating NUL is needed; a refusal maps
        // to the -1 sentinel used in the table.
        const std::optional<qint64> got = xmltvTimeMs(std::string_view(text.constData(), std::size_t(text.size())));
        QCOMPARE(got.value_or(-1), ms);
    }

    // By tvg-id (exactly, else in any case), else by name: a <channel>'s
    // display names, or a programme's channel that no <channel> declares.
    void matching()
    {
        const QByteArray doc = document(
            "<channel id=\"La1.es\"><display-name>La 1</display-name><display-name lang=\"en\">TVE 1</display-name></channel>\n"
            "<channel id=\"otro\"><display-name>Antena Tres HD</display-name></channel>\n"
            "<channel id=\"nadie\"><display-name>Nadie</display-name></channel>\n"
            + programme("La1.es", 0, 1, "Telediario") + programme("otro", 0, 1, "Noticias 3")
            + programme("sinDeclarar", 0, 1, "Sin declarar") + programme("Cuatro", 0, 1, "Cuatro al día")
            + programme("nadie", 0, 1, "De nadie"));
        const QList<GuideChannelKey> keys{
            key("a", "la1.es", "Otra cosa"),         // id in another case
            key("b", "", "antena tres-hd"),           // name without case or punctuation
            key("c", "sinDeclarar", "C"),             // id of a channel never declared
            key("d", "", "Cuatro"),                   // name that is a programme's channel
            key("e", "ninguno", "x", "TVE 1"),        // an id nobody has: by tvg-name
            key("f", "otro", "La 1"),                 // id wins over name
            key("g", "", "Sin guía"),
        };
        // All seven keys are matched against one document, so each row of the key table checks one
        // matching rule.
        const XmltvRead r = read(doc, keys);
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(titles(r, "a"), QStringList{"Telediario"});
        QCOMPARE(titles(r, "b"), QStringList{"Noticias 3"});
        QCOMPARE(titles(r, "c"), QStringList{"Sin declarar"});
        QCOMPARE(titles(r, "d"), QStringList{"Cuatro al día"});
        // The tvg-id "ninguno" matches nothing, so the tvg-name "TVE 1" falls back to La1.es's
        // second, English display name.
        QCOMPARE(titles(r, "e"), QStringList{"Telediario"});
        QCOMPARE(titles(r, "f"), QStringList{"Noticias 3"});
        // A key that matches nothing gets no entry at all, not an empty list.
        QVERIFY(!r.listings.contains("g"));
        // Programmes are counted once each: Telediario serves both "a" and "e" and Noticias 3
        // serves "b" and "f", yet only "De nadie" is left out, so 4 of the 5 are kept.
        QCOMPARE(r.programmesRead, 5);
        QCOMPARE(r.programmesKept, 4);
    }

    // What is kept of the programmes of a channel.
    void programmeRules()
    {
        // 300 characters, longer than kMaxGuideTitleLength, so the title is cut and ends in an
        // ellipsis.
        const QByteArray longTitle(300, 'T');
        const QByteArray doc = document(
            programme("uno.es", 2, 3, "Tercero") + programme("uno.es", 0, 1, "Primero") + programme("uno.es", 1, 2, "Segundo")
            + programme("uno.es", -60, -59, "Fuera, antes") + programme("uno.es", 30, 31, "Fuera, después")
            + programme("uno.es", -48.5, -47.5, "Cruza el borde")
            + "<programme start=\"mañana\" stop=\"" + at(5) + "\" channel=\"uno.es\"><title>Hora mala</title></programme>\n"
            + "<programme start=\"" + at(5) + "\" stop=\"" + at(4) + "\" channel=\"uno.es\"><title>Al revés</title></programme>\n"
            + "<programme start=\"" + at(3) + "\" stop=\"" + at(4) + "\" channel=\"uno.es\"><desc>Sin título</desc></programme>\n"
            + "<programme start=\"" + at(4) + "\" channel=\"uno.es\"><title>Sin fin</title></programme>\n"
            + "<programme start=\"" + at(6) + "\" stop=\"" + at(7) + "\" channel=\"uno.es\"><title lang=\"es\">  Dos\n  líneas </title>"
              "<title lang=\"en\">Second</title><desc>  Una descripción.  </desc><desc>Otra</desc></programme>\n"
            + programme("uno.es", 7, 8, longTitle)
            + "<programme start=\"" + at(9) + "\" channel=\"uno.es\"><title>Último abierto</title></programme>\n");
        const XmltvRead r = read(doc);
        QVERIFY2(r.ok(), qPrintable(r.message));
        // Sorted by start rather than by document order. Dropped are the two out of the window,
        // the bad start, the reversed times, the one without a title, and the last open one, which
        // has no later start to close it.
        QCOMPARE(titles(r, "s1"), (QStringList{"Cruza el borde", "Primero", "Segundo", "Tercero", "Sin fin", "Dos líneas",
                                               QString(kMaxGuideTitleLength, 'T') + QChar(0x2026)}));
        const GuideListings l = r.listings.value("s1");
        QCOMPARE(l[4].startMs, kNow + 4 * kHour);
        // Al revés starts at +5 but is refused, so it does not close Sin fin; the next kept start,
        // Dos líneas at +6, does.
        QCOMPARE(l[4].endMs, kNow + 6 * kHour); // closed by the next start
        // Only the first description is kept, with the surrounding blanks trimmed; "Otra" is
        // dropped.
        QCOMPARE(l[5].description, QStringLiteral("Una descripción."));
        for (const GuideListing &x : l)
            QVERIFY(x.endMs > x.startMs);
    }

    // gzip or not, whole or byte by byte, one member or several: the same.
    void gzipAndPieces()
    {
        // 200 six-minute programmes whose titles hold multi-byte UTF-8, so feeding one byte at a
        // time splits characters across calls.
        QByteArray body;
        for (int i = 0; i < 200; ++i)
            body += programme("uno.es", i * 0.1, i * 0.1 + 0.1, "Programa " + QByteArray::number(i) + " ñ€");
        const QByteArray doc = document(body);
        const XmltvRead plain = read(doc);
        QVERIFY(plain.ok());
        QCOMPARE(plain.listings.value("s1").size(), 200);
        const XmltvRead zipped = read(gzip(doc));
        QVERIFY2(zipped.ok(), qPrintable(zipped.message));
        QCOMPARE(zipped.listings, plain.listings);
        const qsizetype half = doc.size() / 2;
        // Splitting in mid-document makes two gzip members whose boundary falls inside an element;
        // the reader must go on past the first member's end.
        const XmltvRead members = read(gzip(doc.left(half)) + gzip(doc.mid(half)));
        QVERIFY2(members.ok(), qPrintable(members.message));
        QCOMPARE(members.listings, plain.listings);
        for (const QByteArray &bytes : {doc, gzip(doc)}) {
            // Uses the same window as read(), so the streamed result can be compared with the
            // one-shot result.
            XmltvReader reader(kOne, kNow - 48 * kHour, kNow + 24 * kHour);
            for (const char c : bytes)
                QVERIFY(reader.feed(&c, 1));
            const XmltvRead piecewise = reader.finish();
            QVERIFY2(piecewise.ok(), qPrintable(piecewise.message));
            QCOMPARE(piecewise.listings, plain.listings);
        }
    }

    // Guides that must be refused or read within bounds: the error, and
    // how many programmes were kept before it.
    void boundedInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<XmltvError>("error");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("firstTitle");

        // The default byte cap, for rows where size is not what is being tested.
        const qint64 any = kMaxXmltvBytes;
        const QByteArray two = programme("uno.es", 0, 1, "Uno") + programme("uno.es", 1, 2, "Dos");
        const QByteArray whole = document(two);
        // The cut keeps only the "D" of "Dos", so the second programme is incomplete: one
        // programme is kept and the error is Truncated.
        QTest::newRow("truncated XML") << whole.left(whole.indexOf("Dos") + 1) << any << XmltvError::Truncated << 1 << "Uno";
        // Dropping 12 bytes removes the 8-byte gzip trailer and part of the deflate data; kept is
        // -1, so the count is not checked.
        QTest::newRow("truncated gzip") << gzip(whole).chopped(12) << any << XmltvError::Truncated << -1 << "Uno";
        QByteArray corrupt = gzip(whole);
        // Byte 2 of a gzip header is the compression method: 8 means deflate, and 7 is undefined.
        corrupt[2] = 7; // no such compression method
        QTest::newRow("corrupt gzip") << corrupt << any << XmltvError::Compression << 0 << "";
        // Both programmes come before 2 MiB of blanks, so they are kept before the 1 MiB cap stops
        // the read.
        QTest::newRow("too large") << document(two + QByteArray(2 * 1024 * 1024, ' ')) << qint64(1024 * 1024) << XmltvError::TooLarge << 2 << "Uno";
        // 64 MiB of blanks compress to far less than 4 MiB, so the cap must apply to the
        // decompressed bytes.
        QTest::newRow("gzip bomb") << gzip("<tv>" + QByteArray(64 * 1024 * 1024, ' ')) << qint64(4 * 1024 * 1024) << XmltvError::TooLarge << 0 << "";
        // Each entity repeats the one before it ten times, so l10 would expand to 10^10 copies of
        // "ja", or 2·10^10 characters.
        QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY l0 \"ja\">\n";
        for (int i = 1; i <= 10; ++i)
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
        laughs += "]>\n<tv>" + two + "<programme start=\"" + at(3) + "\" stop=\"" + at(4) + "\" channel=\"uno.es\"><title>&l10;</title></programme></tv>";
        QTest::newRow("entity expansion") << laughs << any << XmltvError::Entities << 2 << "Uno";
        // A single 100,000-character entity used 20,000 times would make 2·10^9 characters from a
        // few megabytes, with no nesting of entities.
        QByteArray quadratic = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY a \"" + QByteArray(100000, 'a') + "\">]>\n<tv><programme start=\""
            + at(0) + "\" stop=\"" + at(1) + "\" channel=\"uno.es\"><title>" + QByteArray("&a;").repeated(20000) + "</title></programme></tv>";
        QTest::newRow("quadratic expansion") << quadratic << any << XmltvError::Entities << 0 << "";
        // 100,000 nested elements inside a title; the two programmes before them are still kept.
        QTest::newRow("deep nesting") << document(two + "<programme start=\"" + at(3) + "\" stop=\"" + at(4) + "\" channel=\"uno.es\"><title>"
                                                   + QByteArray("<b>").repeated(100000) + "</title></programme>")
                                      << any << XmltvError::TooDeep << 2 << "Uno";
        // A lone 0xF1 byte is not valid UTF-8; it becomes U+FFFD and the read still succeeds.
        QTest::newRow("bad UTF-8 is replaced") << document(programme("uno.es", 0, 1, "Espa\xF1" "a") + programme("uno.es", 1, 2, "Dos"))
                                               << any << XmltvError::None << 2 << QStringLiteral("Espa\uFFFDa");
        // In windows-1252, byte 0x80 is the euro sign.
        QTest::newRow("windows-1252") << ("<?xml version=\"1.0\" encoding=\"windows-1252\"?><tv>" + programme("uno.es", 0, 1, "\x80 5") + "</tv>")
                                      << any << XmltvError::None << 1 << QStringLiteral("€ 5");
        QTest::newRow("ISO-8859-1") << ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>" + programme("uno.es", 0, 1, "Espa\xF1" "a") + "</tv>")
                                    << any << XmltvError::None << 1 << QStringLiteral("España");
        // An encoding the reader does not support refuses the whole guide, even though its
        // programmes are well formed.
        QTest::newRow("an encoding nobody reads") << ("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><tv>" + two + "</tv>")
                                                  << any << XmltvError::Encoding << 0 << "";
        // The NUL stops the read as Malformed after the first programme.
        QTest::newRow("a NUL byte") << document(programme("uno.es", 0, 1, "Uno") + QByteArray("\0", 1) + programme("uno.es", 1, 2, "Dos"))
                                    << any << XmltvError::Malformed << 1 << "Uno";
        QTest::newRow("not <tv>") << QByteArray("<html><body>404</body></html>") << any << XmltvError::NotXmltv << 0 << "";
        QTest::newRow("JSON") << QByteArray("{\"epg_listings\":[]}") << any << XmltvError::NotXmltv << 0 << "";
        QTest::newRow("empty") << QByteArray() << any << XmltvError::NotXmltv << 0 << "";
    }
    void boundedInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxBytes);
        QFETCH(XmltvError, error);
        QFETCH(int, kept);
        QFETCH(QString, firstTitle);
        test::LogCapture log;
        XmltvLimits limits;
        limits.maxBytes = maxBytes;
        const XmltvRead r = read(bytes, kOne, limits);
        // Enums are compared with ==, and on failure the numeric error and the message are
        // printed.
        QVERIFY2(r.error == error, qPrintable(QStringLiteral("error %1: %2").arg(int(r.error)).arg(r.message)));
        // The error message stays short whatever the size of the input.
        QVERIFY(r.message.size() < 400);
        if (kept >= 0)
            QCOMPARE(r.listings.value("s1").size(), kept);
        // An empty firstTitle skips the title check.
        if (!firstTitle.isEmpty())
            QCOMPARE(titles(r, "s1").value(0), firstTitle);
    }

    // Fifty programmes against a cap of ten: the read reports TooLarge and keeps exactly the first
    // ten.
    void tooManyProgrammes()
    {
        QByteArray body;
        for (int i = 0; i < 50; ++i)
            body += programme("uno.es", i * 0.1, i * 0.1 + 0.1, "P");
        XmltvLimits limits;
        limits.maxProgrammes = 10;
        const XmltvRead r = read(document(body), kOne, limits);
        QCOMPARE(r.error, XmltvError::TooLarge);
        QCOMPARE(r.listings.value("s1").size(), 10);
    }

    // External entities, general or in the DTD, are never loaded.
    void externalEntitiesNeverLoaded()
    {
        QTemporaryDir dir;
        QFile secret(dir.filePath("secreto.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("SECRETO");
        secret.close();
        // The same file URL is used as the DOCTYPE system id, as a general entity and as a
        // parameter entity.
        const QByteArray url = QUrl::fromLocalFile(secret.fileName()).toEncoded();
        const QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"" + url + "\" [\n<!ENTITY xxe SYSTEM \"" + url
            + "\">\n<!ENTITY % pe SYSTEM \"" + url + "\">\n%pe;\n]>\n<tv><programme start=\"" + at(0) + "\" stop=\"" + at(1)
            + "\" channel=\"uno.es\"><title>Hola &xxe;</title><desc>&xxe;</desc></programme></tv>";
        const XmltvRead r = read(doc);
        QVERIFY2(r.ok(), qPrintable(r.message));
        // &xxe; expands to nothing, and the trailing blank is trimmed, which leaves "Hola".
        QCOMPARE(titles(r, "s1"), QStringList{"Hola"});
        QVERIFY(!r.listings.value("s1").value(0).description.contains("SECRETO"));
    }

    void badUtf8LoggedOnce()
    {
        test::LogCapture log;
        // Two titles with invalid bytes, yet exactly one warning is expected.
        const XmltvRead r = read(document(programme("uno.es", 0, 1, "A\xFF") + programme("uno.es", 1, 2, "B\xFE")));
        QVERIFY(r.ok());
        QCOMPARE(log.lines(), QStringList{"⚠️ Guía XMLTV: UTF-8 no válido; caracteres sustituidos"});
    }

    void guideNameKeys()
    {
        // Case, blanks and punctuation are ignored, so both names reduce to the same key.
        QCOMPARE(guideNameKey("Antena 3 HD"), guideNameKey("antena-3hd"));
        QCOMPARE(guideNameKey("LA 1"), QStringLiteral("la1"));
        // Non-ASCII letters are kept as they are: ñ does not fold to n.
        QVERIFY(guideNameKey("España") != guideNameKey("Espana"));
        QVERIFY(guideNameKey("!!").isEmpty());
    }
};

// Runs the tests under a non-GUI application object.
QTEST_GUILESS_MAIN(TstXmltvReader)
#include "tst_xmltv_reader.moc"

// The search in every category: what a query finds (case, accents, word
// order, punctuation, empty text, other scripts), in which order, and that a
// search can be cancelled on its way.
#include "portal/catalogue/channel_search_index.h"
#include "portal/catalogue/search_text.h"

#include <QtTest>

using namespace orvo;

namespace {

LiveStreamList named(const QStringList &names)
{
    LiveStreamList out;
    for (const QString &name : names) {
        LiveStream s;
        s.streamId = QString::number(out.size() + 1);
        s.name = name;
        out.append(s);
    }
    return out;
}

// What a search finds; {-1} when it gives nothing at all (cancelled).
QList<int> found(const ChannelSearchIndex &index, QStringView query)
{
    return index.find(query).value_or(QList<int>{-1});
}

} // namespace

class TestChannelMatcher : public QObject
{
    Q_OBJECT

private slots:
    void matches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("case") << "Canal UNO" << "canal uno" << true;
        QTest::newRow("accent in the name") << "Uno España HD" << "espana" << true;
        QTest::newRow("accent in the query") << "Uno Espana HD" << "ESPAÑA" << true;
        QTest::newRow("accents on both, upper case") << "TELEVISIÓN ÁFRICA" << "televisión africa" << true;
        QTest::newRow("words in any order") << "Uno España HD" << "espana uno" << true;
        QTest::newRow("every word must be there") << "Uno España HD" << "espana dos" << false;
        QTest::newRow("part of a word") << "Telecinco" << "cinco" << true;
        QTest::newRow("digits") << "Canal 24h" << "24" << true;
        QTest::newRow("punctuation in the name") << "Canal+ Deportes" << "canal deportes" << true;
        QTest::newRow("punctuation in the query") << "Canal+ Deportes" << "¡deportes, canal!" << true;
        QTest::newRow("a dot separates") << "TV3.cat" << "tv3 cat" << true;
        QTest::newRow("an apostrophe separates") << "L'Équipe" << "equipe" << true;
        QTest::newRow("symbols separate") << "Cine⭐Clásico|HD" << "clasico cine" << true;
        QTest::newRow("empty text") << "Canal 1" << "" << false;
        QTest::newRow("white space only") << "Canal 1" << "   " << false;
        QTest::newRow("punctuation only") << "Canal 1" << "¡!,." << false;
        QTest::newRow("no partial match across a space") << "Canal Uno" << "canaluno" << false;
        QTest::newRow("Cyrillic, case") << "Первый канал" << "ПЕРВЫЙ" << true;
        QTest::newRow("Greek, accents and final sigma") << "Άλφα Τηλεόρασις" << "ΑΛΦΑ τηλεορασισ" << true;
        QTest::newRow("Arabic, vowel marks ignored") << "قناة الْجَزِيرَة" << "الجزيرة" << true;
        QTest::newRow("Chinese, without spaces") << "中央电视台" << "电视" << true;
        QTest::newRow("Japanese full-width letters") << "ＮＨＫ総合" << "nhk 総合" << true;
        QTest::newRow("Devanagari with its vowel signs") << "आज तक हिंदी" << "हिंदी" << true;
        QTest::newRow("Turkish dotted capital I") << "İstanbul TV" << "istanbul" << true;
        QTest::newRow("sharp s") << "Straße TV" << "strasse" << true;
        QTest::newRow("o with a stroke") << "Søndag TV" << "SONDAG" << true;
        QTest::newRow("ligature") << "ﬁlm 4" << "film" << true;
        QTest::newRow("another script does not match Latin") << "Первый канал" << "pervyi" << false;
    }

    void matches()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(bool, found);
        const ChannelSearchIndex index(named({QStringLiteral("Otro canal"), name}));
        const std::optional<QList<int>> rows = index.find(query);
        QVERIFY(rows.has_value());
        QCOMPARE(rows->contains(1), found);
    }

    void foldedForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("folded");
        QTest::newRow("runs of separators are one space") << "  ¡Hola,   Mundo!  " << QByteArray("hola mundo");
        QTest::newRow("accents go") << "Ñandú Çà" << QByteArray("nandu ca");
        QTest::newRow("nothing to keep") << " -·- " << QByteArray("");
        QTest::newRow("a lone surrogate separates") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")
                                                    << QByteArray("a b");
    }

    void foldedForm()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, folded);
        QCOMPARE(QByteArray::fromStdString(search_text::fold(text)), folded);
    }

    // The name that is the query first, then names that start with it, then
    // names whose words start with the words, then the rest; the list's
    // order within each.
    void bestFirst()
    {
        const ChannelSearchIndex index(named({"Noticias Uno", "Uno España HD", "UNO", "Telecinco Uno", "Rtvuno",
                                              "Canal Uno2", "Unos TV", "Dos"}));
        QCOMPARE(found(index, u"uno"), QList<int>({2, 1, 6, 0, 3, 5, 4}));
        // Words in another order: no name starts with the query.
        QCOMPARE(found(index, u"españa uno"), QList<int>({1}));
        QCOMPARE(found(index, u"uno espa"), QList<int>({1}));
    }

    void everyMatchOfALongList()
    {
        QStringList names;
        for (int i = 0; i < 20000; ++i)
            names << QStringLiteral("Canal %1 %2").arg(i).arg(i % 2 ? "Deportes" : "Noticias");
        const ChannelSearchIndex index(named(names));
        QCOMPARE(index.size(), 20000);
        const std::optional<QList<int>> sport = index.find(u"deportes canal");
        QVERIFY(sport.has_value());
        QCOMPARE(sport->size(), 10000);
        QCOMPARE(sport->first(), 1);
        QCOMPARE(sport->last(), 19999);
        QCOMPARE(found(index, u"canal 19999"), QList<int>({19999}));
    }

    // The names are scanned sixteen bytes at a time: a word is found at
    // every place of a block and of the short end of the text, and a word
    // whose first and last letters alone are there is not.
    void wordAtEveryPlace()
    {
        for (int before = 0; before < 40; ++before) {
            const QString name = QString(before, u'x') + QStringLiteral("abc");
            const ChannelSearchIndex index(named({QStringLiteral("otro"), name, QString(before, u'y') + "axc"}));
            QCOMPARE(found(index, u"abc"), QList<int>({1}));
            QCOMPARE(found(index, u"xabc"), before > 0 ? QList<int>({1}) : QList<int>());
            QCOMPARE(found(index, u"ab"), QList<int>({1}));
            QCOMPARE(found(index, u"c"), QList<int>({1, 2}));
        }
    }

    // A large list is searched in two halves: the best matches still come
    // first whichever half holds them, each tier in the list's order.
    void largeListInHalves()
    {
        QStringList names;
        for (qsizetype bytes = 0; bytes < qsizetype(ChannelSearchIndex::kHalvesFromBytes) + 1000;) {
            names << QStringLiteral("Televisión número %1 de la región").arg(names.size());
            bytes += names.last().size() + 1;
        }
        const int n = int(names.size());
        names[n - 1] = QStringLiteral("Uno");         // exact, at the very end
        names[n / 2 + 3] = QStringLiteral("Uno HD"); // starts with it, second half
        names[2] = QStringLiteral("Uno Mas");        // starts with it, first half
        names[n / 2 - 1] = QStringLiteral("El Uno"); // a word starts with it
        names[5] = QStringLiteral("Rtvuno");         // anywhere
        const ChannelSearchIndex index(named(names));
        QCOMPARE(found(index, u"uno"), QList<int>({n - 1, 2, n / 2 + 3, n / 2 - 1, 5}));
        QCOMPARE(index.find(u"region")->size(), n - 5);
        std::atomic<bool> cancelled = true;
        QVERIFY(!index.find(u"region", &cancelled).has_value());
    }

    void cancelledSearchGivesNothing()
    {
        const ChannelSearchIndex index(named({"Canal 1", "Canal 2"}));
        std::atomic<bool> cancelled = true;
        QVERIFY(!index.find(u"canal", &cancelled).has_value());
        cancelled = false;
        QCOMPARE(index.find(u"canal", &cancelled)->size(), 2);
    }

    void emptyIndexFindsNothing()
    {
        QCOMPARE(found(ChannelSearchIndex(), u"canal"), QList<int>());
    }
};

QTEST_GUILESS_MAIN(TestChannelMatcher)
#include "tst_channel_matcher.moc"

// The guide grid's key rules on a fixed clock: the arrows across programme
// boundaries and the stretches the guide says nothing of, rows without
// listings, the page keys, Home, the view following the focus, and what
// Enter does on a programme on now, in the archive, out of it, or to come.
#include "features/guide/presentation/screens/guide_grid.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

using namespace orvo;
using Action = GuideGrid::Action;

namespace {

constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kHour = 60 * kMin;
// Now: 20:10 UTC.
const qint64 kNow = QDateTime::fromString(QStringLiteral("2026-12-17T20:10:00Z"), Qt::ISODate).toMSecsSinceEpoch();
const qint64 kToday = kNow - 20 * kHour - 10 * kMin; // 00:00

GuideListing at(const char *title, qint64 start, qint64 end)
{
    return GuideListing{QString::fromUtf8(title), QStringLiteral("Descripción"), start, end, false};
}
GuideListing kept(const char *title, qint64 start, qint64 end)
{
    GuideListing l = at(title, start, end);
    l.hasArchive = true;
    return l;
}
qint64 hm(int h, int m) { return kToday + h * kHour + m * kMin; }
QString text(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("HH:mm")); }

LiveStream channel(const char *id, bool archive, int days)
{
    LiveStream c;
    c.streamId = QString::fromLatin1(id);
    c.name = QStringLiteral("Canal ") + c.streamId;
    c.hasArchive = archive;
    c.archiveDays = days;
    return c;
}

// Row 0 (archive, 3 days): A 18-19, B 19-20, C 20-21 (on now), nothing
// 21-21:30, D 21:30-22, E 22-23. Row 1 (no archive stated): Kept 18-18:30
// (the listing says the archive holds it), H 18:30-19:30, F
// 19:30-20:30, G 20:30-21:30. Row 2: nothing. Row 3 (archive, 1 day): Old
// 25 h to 24 h ago, Yesterday 24 h to 22 h ago, Long from then to 22:10.
// Row 4: nothing.
struct Fixture {
    QHash<int, GuideListings> listings{
        {0, {at("A", hm(18, 0), hm(19, 0)), at("B", hm(19, 0), hm(20, 0)), at("C", hm(20, 0), hm(21, 0)),
             at("D", hm(21, 30), hm(22, 0)), at("E", hm(22, 0), hm(23, 0))}},
        {1, {kept("Kept", hm(18, 0), hm(18, 30)), at("H", hm(18, 30), hm(19, 30)), at("F", hm(19, 30), hm(20, 30)), at("G", hm(20, 30), hm(21, 30))}},
        {3, {at("Old", kNow - 25 * kHour, kNow - 24 * kHour), at("Yesterday", kNow - 24 * kHour, kNow - 22 * kHour),
             at("Long", kNow - 22 * kHour, kNow + 2 * kHour)}},
    };
    GuideGrid grid;
    int lookups = 0;

    Fixture()
    {
        grid.setRows({channel("1", true, 3), channel("2", false, 0), channel("3", true, 3), channel("4", true, 1),
                      channel("5", false, 0)});
        grid.setLookup([this](int row, qint64 from, qint64 to) {
            ++lookups;
            GuideListings out;
            for (const GuideListing &l : listings.value(row)) {
                if (l.endMs > from && l.startMs < to)
                    out.append(l);
            }
            return out;
        });
        grid.setRowsPerPage(2);
    }
};

QString titleOf(const GuideGrid::Block &b) { return b.listing ? b.listing->title : QString(); }

} // namespace

class GuideGridTest : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title"); // empty: a stretch without information
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("viewStart");
        QTest::addColumn<int>("action"); // of the last key

        const int R = Qt::Key_Right, L = Qt::Key_Left, U = Qt::Key_Up, D = Qt::Key_Down;
        const int PU = Qt::Key_PageUp, PD = Qt::Key_PageDown, H = Qt::Key_Home, E = Qt::Key_Return;
        const int moved = int(Action::Moved);
        QTest::newRow("opens on now, the half hour before in view") << 0 << QList<int>{} << 0 << "C" << "20:00" << "19:30" << moved;
        QTest::newRow("right: to the stretch without information")
            << 0 << QList<int>{R} << 0 << "" << "21:00" << "20:30" << moved;
        QTest::newRow("right twice: across the stretch to the next programme")
            << 0 << QList<int>{R, R} << 0 << "D" << "21:30" << "20:30" << moved;
        QTest::newRow("left: the view follows back to the start")
            << 0 << QList<int>{L} << 0 << "B" << "19:00" << "19:00" << moved;
        QTest::newRow("left twice") << 0 << QList<int>{L, L} << 0 << "A" << "18:00" << "18:00" << moved;
        QTest::newRow("down keeps the time") << 0 << QList<int>{D} << 1 << "F" << "19:30" << "19:30" << moved;
        QTest::newRow("down, then right") << 0 << QList<int>{D, R} << 1 << "G" << "20:30" << "19:30" << moved;
        QTest::newRow("down onto a row without listings: its half hour")
            << 0 << QList<int>{D, D} << 2 << "" << "20:00" << "19:30" << moved;
        QTest::newRow("right on a row without listings: half hour by half hour")
            << 2 << QList<int>{R, R} << 2 << "" << "21:00" << "20:30" << moved;
        QTest::newRow("vertical moves keep the column where the focus was moved to")
            << 0 << QList<int>{R, R, D, U} << 0 << "D" << "21:30" << "20:30" << moved;
        QTest::newRow("up at the first row stays") << 0 << QList<int>{U} << 0 << "C" << "20:00" << "19:30" << moved;
        QTest::newRow("page down: a screen of rows") << 0 << QList<int>{PD} << 2 << "" << "20:00" << "19:30" << moved;
        QTest::newRow("page down at the end stops at the last row")
            << 0 << QList<int>{PD, PD, PD} << 4 << "" << "20:00" << "19:30" << moved;
        QTest::newRow("page up") << 4 << QList<int>{PU} << 2 << "" << "20:00" << "19:30" << moved;
        QTest::newRow("home: back to now, on the same row")
            << 0 << QList<int>{L, L, D, H} << 1 << "F" << "19:30" << "19:30" << moved;
        QTest::newRow("enter on now: live") << 0 << QList<int>{E} << 0 << "C" << "20:00" << "19:30" << int(Action::PlayLive);
        QTest::newRow("enter on the past of an archive: catch-up")
            << 0 << QList<int>{L, E} << 0 << "B" << "19:00" << "19:00" << int(Action::PlayCatchUp);
        QTest::newRow("enter on the past without an archive: details")
            << 1 << QList<int>{L, E} << 1 << "H" << "18:30" << "18:30" << int(Action::ShowDetails);
        QTest::newRow("enter on what is to come: details")
            << 0 << QList<int>{R, R, E} << 0 << "D" << "21:30" << "20:30" << int(Action::ShowDetails);
        QTest::newRow("enter on a stretch without information: nothing")
            << 0 << QList<int>{R, E} << 0 << "" << "21:00" << "20:30" << moved;
        QTest::newRow("enter within the archive's days: catch-up")
            << 3 << QList<int>{L, E} << 3 << "Yesterday" << "20:10" << "20:00"
            << int(Action::PlayCatchUp);
        QTest::newRow("enter on a programme the listing says the archive holds: catch-up")
            << 1 << QList<int>{L, L, E} << 1 << "Kept" << "18:00" << "18:00" << int(Action::PlayCatchUp);
        QTest::newRow("enter before the archive's days: details")
            << 3 << QList<int>{L, L, E} << 3 << "Old" << "19:10" << "19:00"
            << int(Action::ShowDetails);
        QTest::newRow("right onto a programme longer than the view: its start near the left")
            << 3 << QList<int>{L, R} << 3 << "Long" << "22:10" << "21:30" << moved;
        QTest::newRow("left onto a programme longer than the view: its end in view")
            << 3 << QList<int>{L, R, R, L} << 3 << "Long" << "22:10" << "20:30" << moved;
        QTest::newRow("escape closes") << 0 << QList<int>{Qt::Key_Escape} << 0 << "C" << "20:00" << "19:30"
                                       << int(Action::Close);
        QTest::newRow("other keys are not the grid's") << 0 << QList<int>{Qt::Key_A} << 0 << "C" << "20:00" << "19:30"
                                                       << int(Action::None);
    }
    void keys()
    {
        QFETCH(int, startRow);
        QFETCH(QList<int>, keys);
        Fixture f;
        f.grid.reset(startRow, kNow);
        Action last = Action::Moved;
        for (int key : keys)
            last = f.grid.handleKey(key, kNow);
        QTEST(f.grid.focusedRow(), "row");
        QTEST(titleOf(f.grid.focusedBlock()), "title");
        QTEST(text(f.grid.focusedBlock().startMs), "start");
        QTEST(text(f.grid.viewStartMs()), "viewStart");
        QTEST(int(last), "action");
    }

    // What a row shows: the programmes and the stretches between them, cut
    // at half hours, covering the view with nothing overlapping, and where
    // they sit on the axis.
    void blocksCoverTheView()
    {
        Fixture f;
        f.grid.reset(0, kNow);
        const QList<GuideGrid::Block> blocks = f.grid.blocks(0, hm(20, 15), hm(22, 15));
        QStringList got;
        for (const GuideGrid::Block &b : blocks)
            got << titleOf(b) + "@" + text(b.startMs) + "-" + text(b.endMs);
        QCOMPARE(got, (QStringList{"C@20:00-21:00", "@21:00-21:30", "D@21:30-22:00", "E@22:00-23:00"}));
        // On a 1,200-pixel axis (10 px a minute): cut at both ends, a pixel
        // of gap on each side, never under 2 px.
        QList<QPair<double, double>> extents;
        for (const GuideGrid::Block &b : blocks) {
            const GuideGrid::Extent e = GuideGrid::extentOf(b, hm(20, 15), hm(22, 15), 1200);
            extents.append({e.x, e.width});
        }
        QCOMPARE(extents, (QList<QPair<double, double>>{{1, 448}, {451, 298}, {751, 298}, {1051, 148}}));
        const GuideGrid::Block blip{hm(21, 0), hm(21, 0) + 1000, std::nullopt};
        QCOMPARE(GuideGrid::extentOf(blip, hm(20, 15), hm(22, 15), 1200).width, 2.0);
        // One look-up per row and view, however many blocks.
        f.lookups = 0;
        f.grid.blocks(1, hm(19, 0), hm(21, 0));
        QCOMPARE(f.lookups, 1);
    }

    // The focus never travels beyond the guide's reach, however long a key
    // is held on a row without listings.
    void reachIsBounded()
    {
        Fixture f;
        f.grid.reset(2, kNow);
        for (int i = 0; i < 1000; ++i)
            f.grid.handleKey(Qt::Key_Right, kNow);
        QVERIFY(f.grid.focusedBlock().startMs < kNow + GuideGrid::kReachMs);
        QVERIFY(f.grid.focusedBlock().endMs >= kNow + GuideGrid::kReachMs);
    }
};

QTEST_GUILESS_MAIN(GuideGridTest)
#include "tst_guide_grid.moc"

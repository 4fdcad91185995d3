// The publisher that turns a screen state's changes into its view's NOTIFY
// signals: one signal per property whose value changed since the last
// publish, in the order the properties were listed, none for a value that
// came back; what a slot sees and changes while the signals go out.
#include "core/utils/property_publisher.h"

#include <QObject>
#include <QStringList>
#include <QtTest>

using namespace orvo;

namespace {

class Shown : public QObject
{
    Q_OBJECT
public:
    bool flag = false;
    int count = 0;
    QString text;

    bool flagValue() const { return flag; }
    int countValue() const { return count; }
    // By reference, as a getter of a stored text may be.
    const QString &textValue() const { return text; }

signals:
    void flagChanged();
    void countChanged();
    void textChanged();
};

} // namespace

class TestPropertyPublisher : public QObject
{
    Q_OBJECT

    Shown shown;
    PropertyPublisher publisher;
    QStringList heard;

    void watch(bool flagShownFirst = false)
    {
        publisher.watch(&shown, &Shown::flagValue, &Shown::flagChanged, flagShownFirst);
        publisher.watch(&shown, &Shown::countValue, &Shown::countChanged);
        publisher.watch(&shown, &Shown::textValue, &Shown::textChanged);
        connect(&shown, &Shown::flagChanged, this, [this] { heard << "flag"; });
        connect(&shown, &Shown::countChanged, this, [this] { heard << "count"; });
        connect(&shown, &Shown::textChanged, this, [this] { heard << "text"; });
    }

private slots:
    void init()
    {
        shown.disconnect(this);
        shown.flag = false;
        shown.count = 0;
        shown.text.clear();
        publisher = PropertyPublisher();
        heard.clear();
    }

    void signalsOfWhatChanged_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing") << false << 0 << "" << QStringList{};
        QTest::newRow("one") << false << 3 << "" << QStringList{"count"};
        // Listed order, whatever the order of the changes.
        QTest::newRow("all, in listed order") << true << 1 << "a" << QStringList{"flag", "count", "text"};
    }
    void signalsOfWhatChanged()
    {
        QFETCH(bool, flag);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        watch();
        shown.text = text;
        shown.count = count;
        shown.flag = flag;
        publisher.publish();
        QCOMPARE(heard, expected);
        // Published values are not published again.
        heard.clear();
        publisher.publish();
        QCOMPARE(heard, QStringList{});
    }

    // A value changed and changed back between two publishes: no signal.
    void valueThatCameBackIsNotPublished()
    {
        watch();
        shown.count = 5;
        shown.count = 0;
        publisher.publish();
        QCOMPARE(heard, QStringList{});
    }

    // Before the first publish the view is taken to show the given values,
    // or what it showed when the snapshot was taken.
    void firstPublish_data()
    {
        QTest::addColumn<bool>("flagShownFirst");
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("defaults") << false << false << QStringList{"flag", "count"};
        QTest::newRow("flag shown first") << true << false << QStringList{"count"};
        QTest::newRow("snapshot") << false << true << QStringList{};
    }
    void firstPublish()
    {
        QFETCH(bool, flagShownFirst);
        QFETCH(bool, snapshot);
        QFETCH(QStringList, expected);
        shown.flag = true;
        shown.count = 2;
        watch(flagShownFirst);
        if (snapshot)
            publisher.takeSnapshot();
        publisher.publish();
        QCOMPARE(heard, expected);
    }

    // Slots see the whole new state; what a slot changes goes out with the
    // next publish, once.
    void slotsSeeTheWholeStateAndTheirChangesFollow()
    {
        watch();
        QList<int> countSeenByFlag;
        connect(&shown, &Shown::flagChanged, this, [&] {
            countSeenByFlag << shown.count;
            shown.text = "cambiado";
            publisher.publish();
        });
        shown.flag = true;
        shown.count = 7;
        publisher.publish();
        QCOMPARE(countSeenByFlag, QList<int>{7});
        QCOMPARE(heard, (QStringList{"flag", "text", "count"}));
    }
};

QTEST_GUILESS_MAIN(TestPropertyPublisher)
#include "tst_property_publisher.moc"

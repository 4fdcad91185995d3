// The channel list model that the home grid, the mini guide and the casting
// panel bind to: its roles, keys unique without any address, and the row
// signals of a whole new list and of a filtered view.
#include "shared/channel_list_model.h"
#include "support/test_scope.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using orvo::test::TestScope;

namespace {

QVariant value(const ChannelListModel &model, int row, ChannelListModel::Role role)
{
    return model.data(model.index(row), role);
}

} // namespace

class TestChannelListModel : public QObject
{
    Q_OBJECT

private slots:
    void rolesCarryTheEntitiesAsTheyAre()
    {
        ChannelListModel model;
        QAbstractItemModelTester tester(&model);
        model.setChannels({TestScope::channel("7", "Siete", "http://logo/7.png"), TestScope::channel("8", "Ocho")});
        QCOMPARE(model.count(), 2);
        QCOMPARE(value(model, 0, ChannelListModel::StreamIdRole).toString(), QStringLiteral("7"));
        QCOMPARE(value(model, 0, ChannelListModel::NameRole).toString(), QStringLiteral("Siete"));
        QCOMPARE(value(model, 0, ChannelListModel::StreamIconRole).toString(), QStringLiteral("http://logo/7.png"));
        QCOMPARE(value(model, 1, ChannelListModel::StreamIconRole).toString(), QString()); // no logo
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(ChannelListModel::StreamIdRole), QByteArray("streamId"));
        QCOMPARE(roles.value(ChannelListModel::ItemKeyRole), QByteArray("itemKey"));
        QVERIFY(!model.data(model.index(2), ChannelListModel::NameRole).isValid());
    }

    // Keys need no session and no password, and stay unique when the same
    // channel is listed twice.
    void itemKeysAreUnique()
    {
        ChannelListModel model;
        LiveStreamList list = TestScope::channels(3);
        list.append(list[1]);
        list.append(list[1]);
        model.setChannels(list);
        QStringList keys;
        QList<int> occurrences;
        for (int row = 0; row < model.count(); ++row) {
            keys << value(model, row, ChannelListModel::ItemKeyRole).toString();
            occurrences << value(model, row, ChannelListModel::OccurrenceRole).toInt();
        }
        QCOMPARE(keys, (QStringList{"canal:1", "canal:2", "canal:3", "canal:2#1", "canal:2#2"}));
        QCOMPARE(occurrences, (QList<int>{0, 0, 0, 1, 2}));
    }

    void aNewListResetsTheModel()
    {
        ChannelListModel model;
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &ChannelListModel::countChanged);
        model.setChannels(TestScope::channels(3));
        model.setChannels(TestScope::channels(3));
        QCOMPARE(reset.size(), 2);
        QCOMPARE(count.size(), 1);
        model.setChannels({});
        QCOMPARE(model.count(), 0);
        QCOMPARE(count.size(), 2);
    }

    // A filtered view keeps its rows where it can: rows go or come at the
    // end, the rest are reported changed.
    void filteredViewsChangeRowsAtTheEnd()
    {
        ChannelListModel model;
        QAbstractItemModelTester tester(&model);
        const LiveStreamList all = TestScope::channels(5);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setStreams(all, {0, 1, 2, 3, 4});
        QCOMPARE(inserted.size(), 1);
        model.setStreams(all, {1, 3});
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 2);
        QCOMPARE(removed.first().at(2).toInt(), 4);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(value(model, 0, ChannelListModel::NameRole).toString(), QStringLiteral("Canal 2"));
        QCOMPARE(value(model, 1, ChannelListModel::ItemKeyRole).toString(), QStringLiteral("canal:4"));
        QCOMPARE(model.at(1).streamId, QStringLiteral("4"));
    }
};

QTEST_MAIN(TestChannelListModel)
#include "tst_channel_list_model.moc"

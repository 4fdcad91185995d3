#pragma once
// The accounts as the switcher lists them, in the order they were added:
// name, kind and whether it is the one in use. Follows the store.
#include <QAbstractListModel>
#include <QPointer>

namespace orvo {

class AccountStore;

class AccountListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles { AccountIdRole = Qt::UserRole + 1, NameRole, KindRole, IsCurrentRole };

    explicit AccountListModel(QObject *parent = nullptr);

    void setStore(AccountStore *store);
    int count() const { return rowCount(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The kind as the switcher names it.
    static inline const QString kPortalKind = QStringLiteral("Portal");
    static inline const QString kPlaylistKind = QStringLiteral("Lista M3U");

signals:
    void countChanged();

private:
    void reset();

    QPointer<AccountStore> m_store;
    int m_count = 0;
};

} // namespace orvo

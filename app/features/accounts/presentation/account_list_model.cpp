/*
 * Exposes the account store's accounts to QML as a flat list model. Only the row count is cached;
 * every row is read from the store on each data() call. setStore subscribes to the store's
 * account-list and current-account changes, and each of them triggers a full model reset. The
 * reset makes views re-read all rows and notifies the count property.
 */
#include "features/accounts/presentation/account_list_model.h"

#include "accounts/account_store.h"

namespace orvo {

AccountListModel::AccountListModel(QObject *parent) : QAbstractListModel(parent) {}

void AccountListModel::setStore(AccountStore *store)
{
    if (m_store == store)
        return;
    // Drops every connection from the old store to this model, so its signals can no longer reset
    // a model that now follows another store.
    if (m_store)
        m_store->disconnect(this);
    m_store = store;
    if (m_store) {
        connect(m_store, &AccountStore::accountsChanged, this, &AccountListModel::reset);
        connect(m_store, &AccountStore::currentChanged, this, &AccountListModel::reset);
    }
    reset();
}

void AccountListModel::reset()
{
    beginResetModel();
    // The count is cached between beginResetModel and endResetModel so that rowCount agrees with
    // the store during the reset. With no store it is 0.
    m_count = m_store ? int(m_store->accounts().size()) : 0;
    endResetModel();
    emit countChanged();
}

int AccountListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the store's live list, not against the cached count, before at()
    // is called.
    if (!m_store || !index.isValid() || index.row() >= m_store->accounts().size())
        return {};
    const Account &account = m_store->accounts().at(index.row());
    switch (role) {
    case AccountIdRole: return account.id;
    case Qt::DisplayRole:
    case NameRole: return account.name;
    // The kind is returned as the display text of the two static constants, not as an enum value.
    case KindRole: return account.isPlaylist() ? kPlaylistKind : kPortalKind;
    case IsCurrentRole: {
        const std::optional<Account> current = m_store->current();
        // Compares ids with the store's current account. When no account is current, every row
        // gives false.
        return current && current->id == account.id;
    }
    default: return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {{AccountIdRole, "accountId"}, {NameRole, "name"}, {KindRole, "kind"}, {IsCurrentRole, "isCurrent"}};
}

} // namespace orvo

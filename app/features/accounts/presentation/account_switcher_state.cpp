/*
 * Backs the account switcher by resolving the account store through the screen's provider scope
 * and driving navigation for the switcher's actions. Each time the providers change, the list
 * model is pointed at the new store and the store's currentChanged is forwarded as
 * currentNameChanged. Every action returns early while there is no scope or store. Switching away
 * from the account in use, or removing it, rebuilds the navigation stack.
 */
#include "features/accounts/presentation/account_switcher_state.h"

#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "features/accounts/presentation/account_list_model.h"

namespace orvo {

AccountSwitcherState::AccountSwitcherState(QObject *parent)
    : ScreenState(parent), m_model(std::make_unique<AccountListModel>())
{
    connect(this, &ScreenState::providersChanged, this, [this] {
        AccountStore *accounts = store();
        m_model->setStore(accounts);
        if (accounts)
            connect(accounts, &AccountStore::currentChanged, this, &AccountSwitcherState::currentNameChanged);
        // Emitted at once so the name follows the new store even if its current account never
        // changes afterwards.
        emit currentNameChanged();
    });
}

AccountSwitcherState::~AccountSwitcherState() = default;

QAbstractItemModel *AccountSwitcherState::model() const { return m_model.get(); }

AccountStore *AccountSwitcherState::store() const
{
    ProviderScope *scope = providers();
    // With no scope yet, every caller sees a null store and does nothing.
    return scope ? &scope->read(accountStoreProvider) : nullptr;
}

QString AccountSwitcherState::currentName() const
{
    AccountStore *accounts = store();
    const std::optional<Account> current = accounts ? accounts->current() : std::nullopt;
    return current ? current->name : QString();
}

QString AccountSwitcherState::nameOf(const QString &accountId) const
{
    AccountStore *accounts = store();
    const std::optional<Account> account = accounts ? accounts->find(accountId) : std::nullopt;
    return account ? account->name : QString();
}

void AccountSwitcherState::switchTo(const QString &accountId)
{
    AccountStore *accounts = store();
    if (!accounts)
        return;
    const std::optional<Account> current = accounts->current();
    // Choosing the account already in use, or an id the store refuses to switch to, leaves
    // navigation untouched.
    if ((current && current->id == accountId) || !accounts->switchTo(accountId))
        return;
    // The home screen starts again on the other account's catalogue.
    providers()->read(navigatorProvider).replaceAll(QStringLiteral("HomeScreen"));
}

void AccountSwitcherState::addAccount()
{
    // The form is pushed on top of the current stack with this object as context and no arguments,
    // so it opens empty.
    if (ProviderScope *scope = providers())
        scope->read(navigatorProvider).push(QStringLiteral("LoginScreen"), {}, this, {});
}

void AccountSwitcherState::editAccount(const QString &accountId)
{
    // The id travels as the "accountId" argument, so the pushed form can load that account.
    if (ProviderScope *scope = providers())
        scope->read(navigatorProvider).push(QStringLiteral("LoginScreen"), {{QStringLiteral("accountId"), accountId}},
                                            this, {});
}

void AccountSwitcherState::removeAccount(const QString &accountId)
{
    AccountStore *accounts = store();
    // An id the store does not know is ignored, so no navigation happens.
    if (!accounts || !accounts->find(accountId))
        return;
    const std::optional<Account> current = accounts->current();
    // Captured before remove(), because afterwards the store's current account is no longer the
    // removed one.
    const bool wasCurrent = current && current->id == accountId;
    accounts->remove(accountId);
    // Removing an account that is not in use keeps the current screen as it is.
    if (!wasCurrent)
        return;
    // The account shown is gone: the one now in use, or the form.
    providers()->read(navigatorProvider)
        .replaceAll(accounts->isEmpty() ? QStringLiteral("LoginScreen") : QStringLiteral("HomeScreen"));
}

} // namespace orvo

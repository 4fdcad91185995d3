#pragma once
// The home screen's account switcher: the accounts by name, the one in use,
// and what the switcher does with them. Choosing another account opens the
// home screen anew on it; "Añadir cuenta" and "Editar" open the form
// over the home screen; "Eliminar" (after the view's confirmation) removes
// the account, and with none left the form ("Añadir cuenta") is all there
// is.
#include "core/providers/screen_state.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QQmlEngine>
#include <memory>

namespace orvo {

class AccountListModel;
class AccountStore;

class AccountSwitcherState : public orvo::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentNameChanged)
public:
    explicit AccountSwitcherState(QObject *parent = nullptr);
    ~AccountSwitcherState() override;

    QAbstractItemModel *model() const;
    QString currentName() const;

    Q_INVOKABLE void switchTo(const QString &accountId);
    Q_INVOKABLE void addAccount();
    Q_INVOKABLE void editAccount(const QString &accountId);
    // Already confirmed by the user.
    Q_INVOKABLE void removeAccount(const QString &accountId);
    // The name of an account, for the confirmation's text.
    Q_INVOKABLE QString nameOf(const QString &accountId) const;

signals:
    void currentNameChanged();

private:
    AccountStore *store() const;

    std::unique_ptr<AccountListModel> m_model;
};

} // namespace orvo

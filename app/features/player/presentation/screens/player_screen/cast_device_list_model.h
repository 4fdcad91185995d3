#pragma once
// The receivers the device picker lists, in the sender's order: friendly
// name and model (empty when the receiver gave none). Rebuilt whole on every
// list the sender reports, which is small and rare.
#include "features/player/domain/cast_sender.h"

#include <QAbstractListModel>
#include <QList>

namespace orvo {

class CastDeviceListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles { FriendlyNameRole = Qt::UserRole + 1, ModelNameRole, HasModelRole };

    using QAbstractListModel::QAbstractListModel;

    void setDevices(const QList<CastDevice> &devices);
    const QList<CastDevice> &devices() const { return m_devices; }
    int count() const { return int(m_devices.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<CastDevice> m_devices;
};

} // namespace orvo

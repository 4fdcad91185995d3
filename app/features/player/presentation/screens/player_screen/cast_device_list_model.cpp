/*
 * Holds the receivers the device picker shows and exposes them to the view as a flat list with
 * three roles. setDevices swaps in the whole list inside one model reset, and rowCount and data
 * read straight from that list, so a row index is always a position in devices().
 */
#include "features/player/presentation/screens/player_screen/cast_device_list_model.h"

namespace orvo {

void CastDeviceListModel::setDevices(const QList<CastDevice> &devices)
{
    const int before = count();
    beginResetModel();
    m_devices = devices;
    endResetModel();
    // Only a change of size notifies count: replacing three receivers with three others resets the
    // rows but emits no countChanged.
    if (count() != before)
        emit countChanged();
}

int CastDeviceListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so any valid parent gets zero rows.
    return parent.isValid() ? 0 : count();
}

QVariant CastDeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const CastDevice &device = m_devices[index.row()];
    switch (role) {
    case FriendlyNameRole:
        return device.friendlyName;
    case ModelNameRole:
        return device.modelName.value_or(QString());
    case HasModelRole:
        // A missing model and an empty one both give false here, while modelName gives an empty
        // string in both cases.
        return device.modelName.has_value() && !device.modelName->isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> CastDeviceListModel::roleNames() const
{
    return {{FriendlyNameRole, "friendlyName"}, {ModelNameRole, "modelName"}, {HasModelRole, "hasModel"}};
}

} // namespace orvo

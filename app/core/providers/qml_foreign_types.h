#pragma once
// Qt classes that our QML types expose and that Qt 6.4 does not describe to
// the QML tools itself. Declared here, the module's type description holds
// them, so qmllint and the QML language server know their members.
#include <QAbstractItemModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// The models behind every list and grid (channels, categories, receivers).
struct AbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

} // namespace orvo

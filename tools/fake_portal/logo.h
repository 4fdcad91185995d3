#pragma once
// Small PNG logos drawn on demand: a coloured tile with the channel's initial.
#include <QByteArray>
#include <QHash>
#include <QString>

namespace portal {

class LogoMaker
{
public:
    explicit LogoMaker(const QString &fontPath);
    QByteArray png(const QString &id, const QString &name);

private:
    QString m_family;
    QHash<QString, QByteArray> m_cache;
};

} // namespace portal

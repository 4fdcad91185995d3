#pragma once
// The few media kept in memory (clips, archive chunks), by key; the least
// recently used goes first when there are too many. Whoever serves an item
// holds its own reference, so dropping one here is always safe.
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace portal {

template <typename T>
class RecentItems
{
public:
    explicit RecentItems(int capacity) : m_capacity(capacity) {}

    // The item, marked as just used; null when it is not kept.
    std::shared_ptr<const T> use(const QString &key)
    {
        const auto it = m_items.constFind(key);
        if (it == m_items.constEnd())
            return nullptr;
        m_order.removeOne(key);
        m_order.append(key);
        return *it;
    }
    bool contains(const QString &key) const { return m_items.contains(key); }
    void keep(const QString &key, std::shared_ptr<const T> item)
    {
        m_items.insert(key, std::move(item));
        m_order.removeOne(key);
        m_order.append(key);
        while (m_order.size() > m_capacity)
            m_items.remove(m_order.takeFirst());
    }

private:
    int m_capacity;
    QHash<QString, std::shared_ptr<const T>> m_items;
    QList<QString> m_order; // least recently used first
};

} // namespace portal

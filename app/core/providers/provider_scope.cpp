#include "core/providers/provider_scope.h"

#include <QPointer>
#include <QQmlEngine>

namespace orvo {

namespace {
// Rides on the engine, so that the link goes with it and never points at a
// scope that is gone.
class EngineLink : public QObject
{
public:
    EngineLink(QQmlEngine &engine, ProviderScope *scope) : QObject(&engine), scope(scope) {}
    QPointer<ProviderScope> scope;
};

EngineLink *linkOf(const QQmlEngine &engine)
{
    for (QObject *child : engine.children()) {
        if (auto *link = dynamic_cast<EngineLink *>(child))
            return link;
    }
    return nullptr;
}
} // namespace

ProviderScope::ProviderScope(QObject *parent) : QObject(parent) {}

ProviderScope::~ProviderScope()
{
    while (!m_owned.empty())
        m_owned.pop_back();
}

void *ProviderScope::resolve(const void *key, const std::function<std::shared_ptr<void>()> &create)
{
    MakeValue overrideCreate;
    if (auto it = m_slots.find(key); it != m_slots.end()) {
        if (it->second.value)
            return it->second.value;
        overrideCreate = it->second.overrideCreate;
    }
    // Creation may read other providers (and so add slots): no reference
    // into the map is held across it. A creation that throws stores nothing.
    std::shared_ptr<void> made = overrideCreate ? overrideCreate(*this) : create();
    void *value = made.get();
    m_owned.push_back(std::move(made));
    m_slots[key].value = value;
    return value;
}

void ProviderScope::setOverride(const void *key, void *value, MakeValue create)
{
    Slot &slot = m_slots[key];
    slot.value = value;
    slot.overrideCreate = std::move(create);
}

void ProviderScope::attachTo(QQmlEngine &engine)
{
    delete linkOf(engine);
    new EngineLink(engine, this);
}

ProviderScope *ProviderScope::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    const EngineLink *link = linkOf(*engine);
    return link ? link->scope.data() : nullptr;
}

} // namespace orvo

#pragma once
// A scope of named providers. A provider says how to make one shared value;
// the scope makes it on first read, keeps it while the scope lives and
// hands out the same object on every later read. Before first use a value
// can be overridden: start-up fixes the opened preferences store and the
// television-device flag this way, and tests install their fakes the same way.
//
// Providers are declared next to the type they yield (platform services in
// core/, the portal's repositories in portal/, the player's services in
// features/player/), so adding a service never means editing this file.
// Screens receive the scope from their view (see AppBridge::providers).
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

class QQmlEngine;

namespace orvo {

class ProviderScope;

// Reading a provider that has no value of its own without an override.
class UnimplementedError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// Type-erased making of a value; the value's type is complete only where a
// provider is defined or overridden, so readers need no more than its name.
using MakeValue = std::function<std::shared_ptr<void>(ProviderScope &)>;

template <typename T>
class Provider
{
public:
    using Create = std::function<std::unique_ptr<T>(ProviderScope &)>;
    Provider(const char *name, Create create) : m_name(name), m_make(erase(std::move(create))) {}
    Provider(const Provider &) = delete;
    Provider &operator=(const Provider &) = delete;

    const char *name() const { return m_name; }
    std::shared_ptr<void> make(ProviderScope &scope) const { return m_make(scope); }

    static MakeValue erase(Create create)
    {
        return [create = std::move(create)](ProviderScope &scope) -> std::shared_ptr<void> {
            return std::shared_ptr<T>(create(scope));
        };
    }

private:
    const char *m_name;
    MakeValue m_make;
};

// The creation of a provider that has no value of its own.
template <typename T>
typename Provider<T>::Create mustBeOverridden(const char *message)
{
    return [message](ProviderScope &) -> std::unique_ptr<T> { throw UnimplementedError(message); };
}

class ProviderScope : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit ProviderScope(QObject *parent = nullptr);
    // Values go in the reverse order of their creation, so nothing outlives
    // what it was made from.
    ~ProviderScope() override;

    // Throws UnimplementedError when the provider, or one it reads, has no
    // value (it must be overridden and was not).
    template <typename T>
    T &read(const Provider<T> &provider)
    {
        return *static_cast<T *>(resolve(&provider, [this, &provider] { return provider.make(*this); }));
    }
    // For a service the reader can do without: null where read() throws.
    template <typename T>
    T *tryRead(const Provider<T> &provider)
    {
        try {
            return &read(provider);
        } catch (const UnimplementedError &) {
            return nullptr;
        }
    }

    // The provider yields `value`, which the scope does not own.
    template <typename T>
    void overrideWithValue(const Provider<T> &provider, T &value)
    {
        setOverride(&provider, &value, {});
    }
    // The provider makes its value with `create` instead (on first read).
    template <typename T>
    void overrideWith(const Provider<T> &provider, typename Provider<T>::Create create)
    {
        setOverride(&provider, nullptr, Provider<T>::erase(std::move(create)));
    }

    // The scope whose services the screens of `engine` use. Whoever owns
    // both attaches it; the scope must outlive the engine.
    void attachTo(QQmlEngine &engine);
    static ProviderScope *of(const QQmlEngine *engine);

private:
    struct Slot {
        void *value = nullptr;
        MakeValue overrideCreate;
    };
    void *resolve(const void *key, const std::function<std::shared_ptr<void>()> &create);
    void setOverride(const void *key, void *value, MakeValue create);

    std::unordered_map<const void *, Slot> m_slots;
    std::vector<std::shared_ptr<void>> m_owned; // in creation order
};

} // namespace orvo

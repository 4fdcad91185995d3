#pragma once
// How a screen's state object tells its view what changed: it lists the
// properties the view binds to, each with its getter and NOTIFY signal, and
// after every change of state calls publish(), which emits the signal of
// each property whose value differs from the last one published, in the
// order they were listed. The state changes its fields freely in between;
// the view hears one signal per changed property, never one for a value
// that came back to where it was.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvo {

class PropertyPublisher
{
public:
    // Lists one property: `read` is its getter, `notify` its NOTIFY signal.
    // `shownFirst` is the value taken as published until the first
    // publish(); see also takeSnapshot().
    template <typename Owner, typename R>
    void watch(Owner *owner, R (Owner::*read)() const, void (Owner::*notify)(), std::decay_t<R> shownFirst = {})
    {
        m_entries.push_back(std::make_unique<Entry<std::decay_t<R>>>(
            [owner, read] { return (owner->*read)(); }, [owner, notify] { (owner->*notify)(); },
            std::move(shownFirst)));
    }

    // Takes the current values as published, without emitting anything.
    void takeSnapshot()
    {
        for (const auto &entry : m_entries)
            entry->take();
    }

    // Emits the NOTIFY signal of every listed property that changed since
    // the last publish (or snapshot).
    void publish()
    {
        // Every value is read before any signal goes out: a slot that reads
        // the state sees it whole, and a change it makes is left to the next
        // publish.
        std::vector<AnyEntry *> changed;
        for (const auto &entry : m_entries) {
            if (entry->take())
                changed.push_back(entry.get());
        }
        for (AnyEntry *entry : changed)
            entry->notify();
    }

private:
    struct AnyEntry {
        virtual ~AnyEntry() = default;
        // Reads the value, keeps it as published; true when it changed.
        virtual bool take() = 0;
        virtual void notify() = 0;
    };
    template <typename T>
    struct Entry final : AnyEntry {
        Entry(std::function<T()> read, std::function<void()> notify, T shown)
            : m_read(std::move(read)), m_notify(std::move(notify)), m_shown(std::move(shown))
        {
        }
        bool take() override
        {
            T now = m_read();
            if (now == m_shown)
                return false;
            m_shown = std::move(now);
            return true;
        }
        void notify() override { m_notify(); }

        std::function<T()> m_read;
        std::function<void()> m_notify;
        T m_shown;
    };

    std::vector<std::unique_ptr<AnyEntry>> m_entries;
};

} // namespace orvo

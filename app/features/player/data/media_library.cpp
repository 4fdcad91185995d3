/*
 * Loads libmpv with dlopen at run time and defines libmpv's C functions so that each one forwards
 * to the loaded library. One Loader instance holds the shared state: a mutex-guarded started flag
 * decides which thread does the load, done and ok record how it went, and an atomic pointer
 * publishes the resolved table. startLoadingMediaLibrary runs the load on a detached thread.
 * functions() takes the published table without locking, or otherwise waits for the load, starting
 * it on the calling thread if nobody has. If the load failed, every forwarded call returns an
 * error value instead.
 */
#include "features/player/data/media_library.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

// Every libmpv function this program calls: name, return type, parameters,
// arguments.
#define ORVO_MPV_FUNCTIONS(X)                                                                                 \
    X(mpv_client_api_version, unsigned long, (), ())                                                          \
    X(mpv_error_string, const char *, (int error), (error))                                                   \
    X(mpv_free, void, (void *data), (data))                                                                   \
    X(mpv_create, mpv_handle *, (), ())                                                                       \
    X(mpv_initialize, int, (mpv_handle * ctx), (ctx))                                                        \
    X(mpv_terminate_destroy, void, (mpv_handle * ctx), (ctx))                                                 \
    X(mpv_set_option_string, int, (mpv_handle * ctx, const char *name, const char *data), (ctx, name, data))  \
    X(mpv_set_property, int, (mpv_handle * ctx, const char *name, mpv_format format, void *data),             \
      (ctx, name, format, data))                                                                              \
    X(mpv_set_property_async, int,                                                                            \
      (mpv_handle * ctx, uint64_t reply, const char *name, mpv_format format, void *data),                    \
      (ctx, reply, name, format, data))                                                                       \
    X(mpv_set_property_string, int, (mpv_handle * ctx, const char *name, const char *data), (ctx, name, data)) \
    X(mpv_get_property_string, char *, (mpv_handle * ctx, const char *name), (ctx, name))                     \
    X(mpv_observe_property, int, (mpv_handle * ctx, uint64_t reply, const char *name, mpv_format format),     \
      (ctx, reply, name, format))                                                                             \
    X(mpv_command, int, (mpv_handle * ctx, const char **args), (ctx, args))                                   \
    X(mpv_command_async, int, (mpv_handle * ctx, uint64_t reply, const char **args), (ctx, reply, args))      \
    X(mpv_command_node, int, (mpv_handle * ctx, mpv_node *args, mpv_node *result), (ctx, args, result))       \
    X(mpv_free_node_contents, void, (mpv_node * node), (node))                                                \
    X(mpv_request_log_messages, int, (mpv_handle * ctx, const char *level), (ctx, level))                     \
    X(mpv_wait_event, mpv_event *, (mpv_handle * ctx, double timeout), (ctx, timeout))                        \
    X(mpv_set_wakeup_callback, void, (mpv_handle * ctx, void (*cb)(void *), void *d), (ctx, cb, d))           \
    X(mpv_render_context_create, int, (mpv_render_context * *res, mpv_handle * mpv, mpv_render_param * params), \
      (res, mpv, params))                                                                                     \
    X(mpv_render_context_set_update_callback, void,                                                           \
      (mpv_render_context * ctx, mpv_render_update_fn callback, void *data), (ctx, callback, data))           \
    X(mpv_render_context_update, uint64_t, (mpv_render_context * ctx), (ctx))                                 \
    X(mpv_render_context_render, int, (mpv_render_context * ctx, mpv_render_param * params), (ctx, params))   \
    X(mpv_render_context_free, void, (mpv_render_context * ctx), (ctx))

namespace orvo {
namespace {

// Holds one function pointer per entry of ORVO_MPV_FUNCTIONS, each typed with that function's
// exact signature; a field stays null until dlsym resolves it.
struct Functions {
#define ORVO_POINTER(name, ret, params, args) ret(*name) params = nullptr;
    ORVO_MPV_FUNCTIONS(ORVO_POINTER)
#undef ORVO_POINTER
};

// The mutex guards started, done, ok, failure and functions. The ready pointer is the only field
// read without the lock.
struct Loader {
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
    bool ok = false;
    std::string failure;
    Functions functions;
    std::atomic<const Functions *> ready{nullptr}; // set once loaded: calls then take no lock
};

Loader &loader()
{
    static Loader *instance = new Loader; // outlives every thread that may still call in
    return *instance;
}

// Resolves everything into a local table first, so a partial table is never visible; the result is
// published under the mutex in one step.
void load(Loader &l)
{
    Functions found;
    std::string failure;
    // RTLD_NOW: a library that lacks a symbol fails here, not mid-playback.
    void *handle = ::dlopen(ORVO_MPV_SONAME, RTLD_NOW | RTLD_LOCAL);
    // dlerror can return null, hence the fallback message.
    if (!handle) {
        const char *why = ::dlerror();
        failure = why ? why : "cannot open " ORVO_MPV_SONAME;
    } else {
// Resolves every name but records only the first one missing. For example, if both mpv_free and
// mpv_command are absent, the failure names mpv_free because it comes earlier in the list.
#define ORVO_RESOLVE(name, ret, params, args)                                                                 \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, #name));                              \
    if (!found.name && failure.empty())                                                                       \
        failure = ORVO_MPV_SONAME " does not provide " #name;
        ORVO_MPV_FUNCTIONS(ORVO_RESOLVE)
#undef ORVO_RESOLVE
        // The library stays open for the whole run either way.
    }
    std::lock_guard lock(l.mutex);
    l.ok = failure.empty();
    if (l.ok) {
        l.functions = found;
        // This release store pairs with the acquire load in functions(). ready is set only on
        // success, so after a failed load every caller takes the locked path and receives null.
        l.ready.store(&l.functions, std::memory_order_release);
    }
    l.failure = failure;
    l.done = true;
    l.finished.notify_all();
}

// The loaded functions; waits for the load, starting it if needed.
const Functions *functions()
{
    Loader &l = loader();
    // This is the fast path once loading has succeeded: a single atomic load and no mutex.
    if (const Functions *f = l.ready.load(std::memory_order_acquire))
        return f;
    std::unique_lock lock(l.mutex);
    if (!l.started) {
        // Nobody started it early: load on this thread.
        l.started = true;
        // The lock is dropped because load() locks the same mutex itself; holding it here would
        // deadlock.
        lock.unlock();
        load(l);
        lock.lock();
    }
    // The predicate also covers a load that finished before this wait began and any spurious
    // wakeup.
    l.finished.wait(lock, [&l] { return l.done; });
    return l.ok ? &l.functions : nullptr;
}

} // namespace

// started is checked and set under the lock, so exactly one load ever runs, here or in
// functions().
void startLoadingMediaLibrary()
{
    Loader &l = loader();
    {
        std::lock_guard lock(l.mutex);
        if (l.started)
            return;
        l.started = true;
    }
    // Detached, and capturing a reference to the Loader, which is never deleted.
    std::thread([&l] { load(l); }).detach();
}

bool mediaLibraryLoaded()
{
    if (functions())
        return true;
    // Prints the failure only once, however many times the check is repeated.
    static std::once_flag reported;
    std::call_once(reported, [] { std::fprintf(stderr, "libmpv: %s\n", loader().failure.c_str()); });
    return false;
}

} // namespace orvo

// The C functions of libmpv, forwarding to the loaded library. Without it
// they answer as libmpv does for a missing instance: errors and nulls.
namespace {
// Chooses the failure value by return type. int returns MPV_ERROR_UNINITIALIZED, const char *
// returns a fixed message, void returns nothing, and any other type is value-initialised, so
// pointers come back null and mpv_render_context_update returns 0.
template <typename R>
R unavailable()
{
    if constexpr (std::is_same_v<R, int>)
        return MPV_ERROR_UNINITIALIZED;
    else if constexpr (std::is_same_v<R, const char *>)
        return "libmpv is not available";
    else if constexpr (!std::is_void_v<R>)
        return R{};
}
} // namespace

extern "C" {
// Each generated function waits in functions(), so the first libmpv call can block until the
// background load completes.
#define ORVO_FORWARD(name, ret, params, args)                                                                 \
    ret name params                                                                                           \
    {                                                                                                         \
        const orvo::Functions *f = orvo::functions();                                                         \
        if (!f)                                                                                               \
            return unavailable<ret>();                                                                        \
        return f->name args;                                                                                  \
    }
ORVO_MPV_FUNCTIONS(ORVO_FORWARD)
#undef ORVO_FORWARD
}

#include "platform/sound.h"

#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qm::platform {
namespace {

// Opening or closing a context loads or unloads libcanberra's output driver, which is not safe
// from two threads at once (two sounds starting together, or an event sound starting as a
// file's output opens); playing on open contexts is.
std::mutex& driverMutex() {
    static std::mutex mutex;
    return mutex;
}

// A new context, opened; null when there is no sound output.
ca_context* openContext() {
    std::lock_guard lock(driverMutex());
    ca_context* c = nullptr;
    if (ca_context_create(&c) != CA_SUCCESS)
        return nullptr;
    ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Quorva Mail", CA_PROP_APPLICATION_ID,
                            "org.quorva.mail", nullptr);
    if (ca_context_open(c) != CA_SUCCESS) {
        ca_context_destroy(c);
        return nullptr;
    }
    return c;
}

void closeContext(ca_context* c) {
    std::lock_guard lock(driverMutex());
    ca_context_destroy(c);
}

struct ContextDeleter {
    void operator()(ca_context* c) const { closeContext(c); }
};

// Failures of a play that say the context has lost its server (it was restarted, or this is a
// forked child), not that the sound itself is wrong: a new context may play it.
bool connectionLost(int error) {
    switch (error) {
    case CA_ERROR_STATE:
    case CA_ERROR_DISCONNECTED:
    case CA_ERROR_IO:
    case CA_ERROR_DESTROYED:
    case CA_ERROR_NOTAVAILABLE:
    case CA_ERROR_FORKED:
        return true;
    default:
        return false;
    }
}

// The event sounds share one context, opened once and kept: each play then costs one request to
// the server, not a new connection. libcanberra starts a sound before its play call returns, so
// the call's result tells whether the server took it.
class EventSounds {
public:
    // Never destroyed: a sound worker may still beep while the process ends.
    static EventSounds& instance() {
        static EventSounds* sounds = [] {
            auto* created = new EventSounds;
            // A click that ends the program would otherwise be cut off with its connection.
            std::atexit([] { instance().waitForEnd(std::chrono::seconds(2)); });
            return created;
        }();
        return *sounds;
    }

    void play(const char* eventId) {
        std::lock_guard lock(mutex_);
        // A context that lost its server reconnects by itself only where D-Bus announces the
        // new one; a fresh context finds it on its own.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!context_)
                context_ = openContext();
            if (!context_)
                return; // no sound server now; the next sound tries again
            const int result = ca_context_play(context_, kEventSound, CA_PROP_EVENT_ID, eventId,
                                               CA_PROP_EVENT_DESCRIPTION, "Quorva Mail", nullptr);
            if (!connectionLost(result))
                return;
            closeContext(context_);
            context_ = nullptr;
        }
    }

    // Returns once no event sound plays any more, or when the bound is up.
    void waitForEnd(std::chrono::milliseconds bound) {
        std::lock_guard lock(mutex_);
        const auto end = std::chrono::steady_clock::now() + bound;
        int playing = 1;
        while (context_ && ca_context_playing(context_, kEventSound, &playing) == CA_SUCCESS &&
               playing && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    EventSounds() = default;

    static constexpr std::uint32_t kEventSound = 1; // libcanberra's id of every event sound

    std::mutex mutex_; // beeps come from the window's and the sound threads
    ca_context* context_ = nullptr;
};

struct ProplistDeleter {
    void operator()(ca_proplist* p) const { ca_proplist_destroy(p); }
};

// Signalled by libcanberra's finish callback, which may come from any of its threads.
struct Finish {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = CA_SUCCESS;
};

void onFinish(ca_context*, std::uint32_t, int error, void* userdata) {
    auto* finish = static_cast<Finish*>(userdata);
    std::lock_guard lock(finish->mutex);
    finish->finished = true;
    finish->error = error;
    finish->done.notify_all();
}

} // namespace

void beep(BeepKind kind) {
    const char* id = "bell";
    if (kind == BeepKind::Asterisk)
        id = "dialog-information";
    else if (kind == BeepKind::Exclamation)
        id = "dialog-warning";
    EventSounds::instance().play(id);
}

bool playSoundFileSync(const std::filesystem::path& file) {
    if (file.empty())
        return false;
    // A context of its own: several files may play at once, each waiting for its own end.
    ca_context* raw = openContext();
    if (!raw)
        return false;
    const std::unique_ptr<ca_context, ContextDeleter> context(raw);

    ca_proplist* rawProps = nullptr;
    if (ca_proplist_create(&rawProps) != CA_SUCCESS)
        return false;
    const std::unique_ptr<ca_proplist, ProplistDeleter> props(rawProps);
    ca_proplist_sets(rawProps, CA_PROP_MEDIA_FILENAME, file.c_str());
    ca_proplist_sets(rawProps, CA_PROP_MEDIA_ROLE, "event");
    ca_proplist_sets(rawProps, CA_PROP_EVENT_DESCRIPTION, "Quorva Mail");
    // The user's own file may change between plays: never keep it in the server's cache.
    ca_proplist_sets(rawProps, CA_PROP_CANBERRA_CACHE_CONTROL, "never");

    Finish finish;
    if (ca_context_play_full(raw, 1, rawProps, onFinish, &finish) != CA_SUCCESS)
        return false;
    std::unique_lock lock(finish.mutex);
    finish.done.wait(lock, [&] { return finish.finished; });
    return finish.error == CA_SUCCESS;
}

void useCarriedSoundDrivers(const std::filesystem::path& programDir) {
    std::error_code ec;
    const std::filesystem::path drivers = programDir / "lib" / "canberra";
    if (!std::filesystem::is_directory(drivers, ec))
        return;
    std::string path = drivers.string();
    if (const char* earlier = std::getenv("LTDL_LIBRARY_PATH"); earlier && *earlier)
        path += std::string(":") + earlier;
    ::setenv("LTDL_LIBRARY_PATH", path.c_str(), 1);
}

} // namespace qm::platform

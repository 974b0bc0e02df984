#include "platform/sound.h"

#include <canberra.h>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qm::platform {
namespace {

// Opening a context loads libcanberra's output driver, which is not safe from two threads at
// once (two sounds starting together); playing on open contexts is.
std::mutex& OpeningMutex() {
    static std::mutex mutex;
    return mutex;
}

// A new context, opened; null when there is no sound output.
ca_context* OpenContext() {
    std::lock_guard lock(OpeningMutex());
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

// One libcanberra context for the event sounds: creating it talks to the sound server.
ca_context* SharedContext() {
    static ca_context* context = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Quorva Mail", CA_PROP_APPLICATION_ID,
                                "org.quorva.mail", nullptr);
        return c;
    }();
    return context;
}

struct ContextDeleter {
    void operator()(ca_context* c) const {
        std::lock_guard lock(OpeningMutex()); // closing unloads the driver
        ca_context_destroy(c);
    }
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

void OnFinish(ca_context*, std::uint32_t, int error, void* userdata) {
    auto* finish = static_cast<Finish*>(userdata);
    std::lock_guard lock(finish->mutex);
    finish->finished = true;
    finish->error = error;
    finish->done.notify_all();
}

} // namespace

void Beep(BeepKind kind) {
    static std::mutex mutex; // one shared context, used from the window's and the sound threads
    std::lock_guard lock(mutex);
    ca_context* c = SharedContext();
    if (!c)
        return;
    const char* id = "bell";
    if (kind == BeepKind::Asterisk)
        id = "dialog-information";
    else if (kind == BeepKind::Exclamation)
        id = "dialog-warning";
    ca_context_play(c, 0, CA_PROP_EVENT_ID, id, CA_PROP_EVENT_DESCRIPTION, "Quorva Mail", nullptr);
}

bool PlaySoundFileSync(const std::filesystem::path& file) {
    if (file.empty())
        return false;
    // A context of its own: several files may play at once, each waiting for its own end.
    ca_context* raw = OpenContext();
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
    if (ca_context_play_full(raw, 1, rawProps, OnFinish, &finish) != CA_SUCCESS)
        return false;
    std::unique_lock lock(finish.mutex);
    finish.done.wait(lock, [&] { return finish.finished; });
    return finish.error == CA_SUCCESS;
}

} // namespace qm::platform

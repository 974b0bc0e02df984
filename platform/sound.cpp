#include "platform/sound.h"

#include <canberra.h>
#include <mutex>

namespace qm::platform {
namespace {

// One libcanberra context for the whole process: creating it talks to the sound server.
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

} // namespace

void Beep(BeepKind kind) {
    static std::mutex mutex; // libcanberra contexts are not safe across threads
    std::lock_guard lock(mutex);
    ca_context* c = SharedContext();
    if (!c)
        return;
    const char* id = kind == BeepKind::Exclamation ? "dialog-warning" : "dialog-information";
    ca_context_play(c, 0, CA_PROP_EVENT_ID, id, CA_PROP_EVENT_DESCRIPTION, "Quorva Mail", nullptr);
}

} // namespace qm::platform

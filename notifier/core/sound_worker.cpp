#include "notifier/core/sound_worker.h"

#include "notifier/core/sound_rules.h"
#include "notifier/core/text.h"

#include <atomic>
#include <thread>
#include <utility>

namespace qm::core {
namespace {

std::atomic<int> running{0};

} // namespace

void TThread_Zvuk::Start(std::filesystem::path fils, SoundOutput output) {
    ++running;
    try {
        std::thread([fils = std::move(fils), output = std::move(output)] {
            if (!output.playFile(fils))
                output.beep(platform::BeepKind::Default);
            --running;
        }).detach();
    } catch (const std::system_error&) {
        --running; // no thread to be had: this notification stays silent
    }
}

int TThread_Zvuk::Running() {
    return running.load();
}

void IgratZvuk(bool standard, std::u16string_view setting, std::u16string_view PapkaProg,
               const SoundOutput& output) {
    if (standard) {
        output.beep(platform::BeepKind::Asterisk);
        return;
    }
    const std::string path = ToUtf8(SoundFilePath(setting, PapkaProg));
    TThread_Zvuk::Start(std::filesystem::path(path), output);
}

} // namespace qm::core

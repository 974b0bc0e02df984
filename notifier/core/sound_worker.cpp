/*
 * Plays notification sounds. The standard sound is a direct beep; a file plays on a detached
 * thread. A process-wide count tracks the threads still playing.
 */
#include "notifier/core/sound_worker.h"

#include "notifier/core/sound_rules.h"
#include "notifier/core/text.h"

#include <atomic>
#include <thread>
#include <utility>

namespace qm::core {
namespace {

// Shared by all workers and changed on their threads, hence atomic.
std::atomic<int> running{0};

} // namespace

void SoundWorker::play(std::filesystem::path file, SoundOutput output) {
    // Counted before the thread exists, so runningCount never misses a worker that has started.
    ++running;
    try {
        std::thread([file = std::move(file), output = std::move(output)] {
            // Any unplayable file, including an empty path, falls back to the default beep.
            if (!output.playFile(file))
                output.beep(platform::BeepKind::Default);
            --running;
        }).detach();
    } catch (const std::system_error&) {
        --running; // no thread to be had: this notification stays silent
    }
}

int SoundWorker::runningCount() {
    return running.load();
}

void playNotificationSound(bool standard, std::u16string_view setting,
                           std::u16string_view programFolder, const SoundOutput& output) {
    if (standard) {
        output.beep(platform::BeepKind::Asterisk);
        return;
    }
    // An empty setting yields an empty path, which the worker answers with the default beep.
    const std::string path = toUtf8(soundFilePath(setting, programFolder));
    SoundWorker::play(std::filesystem::path(path), output);
}

} // namespace qm::core

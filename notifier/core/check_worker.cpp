#include "check_worker.h"

#include "accounts.h"
#include "text.h"

#include <exception>
#include <mutex>

namespace qm::core {

CheckWorker::CheckWorker() = default;

CheckWorker::CheckWorker(Settings settings) : settings_(std::move(settings)) {}

CheckWorker::~CheckWorker() {
    finishRunningCheck();
}

bool CheckWorker::start(SharedState& state, Account& account) {
    finishRunningCheck();
    state_ = &state;
    AccountCopy copy;
    {
        std::lock_guard lock(state.lettersMutex); // newestTakenAt is one of the shared fields
        copy = AccountCopy::of(account);
    }
    account_ = &account;
    lastError_.clear();
    const bool withText = state.options.showLetterText;
    const int languageIndex = state.options.languageIndex;
    protection_ = state.protection;
    FetchMemory& memory = memories_[toUtf8(imapUserName(copy)) + "\n" + toUtf8(copy.imapHost) +
                                    "\n" + std::to_string(copy.imapPort)];
    cancel_ = std::make_shared<imap::Cancellation>();
    state.checkRunning = true;
    try {
        thread_ = std::thread(&CheckWorker::execute, this, std::move(copy), withText, languageIndex,
                              std::ref(memory), cancel_);
    } catch (...) {
        account_ = nullptr;
        state.checkRunning = false;
        return false;
    }
    return true;
}

void CheckWorker::finishRunningCheck() {
    if (thread_.joinable()) {
        try {
            thread_.join();
        } catch (...) {
            // Only a thread that is not joinable throws here, which was checked.
        }
    }
    cancel_.reset();
    account_ = nullptr;
    if (state_ != nullptr)
        state_->checkRunning = false;
}

void CheckWorker::cancelRunningCheck() {
    if (cancel_)
        cancel_->raise();
}

void CheckWorker::forgetAccount(const Account& account) {
    if (state_ == nullptr)
        return;
    std::lock_guard lock(state_->lettersMutex);
    if (account_ == &account)
        account_ = nullptr;
}

void CheckWorker::setFinishedHandler(std::function<void()> handler) {
    finished_ = std::move(handler);
}

std::string CheckWorker::lastError() const {
    if (state_ == nullptr)
        return lastError_;
    std::lock_guard lock(state_->lettersMutex);
    return lastError_;
}

void CheckWorker::execute(AccountCopy copy, bool withText, int languageIndex, FetchMemory& memory,
                          std::shared_ptr<const imap::Cancellation> cancel) {
    SharedState& state = *state_;
    const auto noteError = [&](std::string error) noexcept {
        try {
            std::lock_guard lock(state.lettersMutex);
            lastError_ = std::move(error);
        } catch (...) {
        }
    };
    try {
        std::this_thread::sleep_for(settings_.settle);
        {
            std::lock_guard lock(state.lettersMutex);
            if (account_ != nullptr)
                account_->unseenCount = 0;
        }
        CheckOptions options;
        options.showLetterText = withText;
        options.now = settings_.now;
        options.deadline = settings_.deadline;
        options.batch = settings_.batch;
        options.protection = protection_;
        options.cancel = cancel;
        const CheckSink sink = [&](std::int32_t unseenCount, OptionalTime newestTakenAt,
                                   const Letter* letter) {
            // Copies made before the lock, so the window waits only for the appends.
            std::unique_ptr<Letter> listed, fresh;
            if (letter != nullptr) {
                listed = std::make_unique<Letter>(*letter);
                fresh = std::make_unique<Letter>(*letter);
            }
            std::lock_guard lock(state.lettersMutex);
            if (account_ != nullptr) {
                account_->unseenCount = unseenCount;
                account_->newestTakenAt = newestTakenAt;
            }
            if (listed) {
                state.letters.push_back(std::move(listed));
                state.newLetters.push_back(std::move(fresh));
            }
        };
        // An account from a state file may hold a port the editor refuses; the check refuses it
        // too, and the user is told why in the window's language.
        if (portProblem(copy.imapPort) != PortProblem::None) {
            noteError(toUtf8(portProblemText(copy.imapPort, languageIndex)));
        } else {
            // The connection lives inside the check and is closed when it returns.
            const CheckResult result = checkAccount(copy, options, memory, settings_.connect, sink);
            noteError(result.error);
        }
    } catch (const std::exception& e) {
        noteError(std::string("the check stopped: ") + e.what());
    } catch (...) {
        noteError("the check stopped");
    }
    // The very last steps: the window may take the lists and start the next check from here.
    state.checkRunning = false;
    if (finished_) {
        try {
            finished_();
        } catch (...) {
            // Whoever listens learns of the end from checkRunning all the same.
        }
    }
}

} // namespace qm::core

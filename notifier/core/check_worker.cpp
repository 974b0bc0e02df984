#include "check_worker.h"

#include "text.h"

#include <exception>
#include <mutex>

namespace qm::core {

TThread_Conect::TThread_Conect() = default;

TThread_Conect::TThread_Conect(Settings settings) : settings_(std::move(settings)) {}

TThread_Conect::~TThread_Conect() {
    StopPotoka();
}

bool TThread_Conect::Start(SharedState& state, AListEm& account) {
    StopPotoka();
    state_ = &state;
    AccountCopy copy;
    {
        std::lock_guard lock(state.LettersLock); // ProvEm is one of the shared fields
        copy = AccountCopy::Of(account);
    }
    account_ = &account;
    lastError_.clear();
    const bool withText = state.options.Check_OtobrTextEm;
    protection_ = state.protection;
    FetchMemory& memory = memories_[ToUtf8(ImyaPolz(copy)) + "\n" + ToUtf8(copy.HostIMAP) + "\n" +
                                    std::to_string(copy.PortIMAP)];
    state.ProverkaIdet = true;
    try {
        thread_ = std::thread(&TThread_Conect::Execute, this, std::move(copy), withText,
                              std::ref(memory));
    } catch (...) {
        account_ = nullptr;
        state.ProverkaIdet = false;
        return false;
    }
    return true;
}

void TThread_Conect::StopPotoka() {
    if (thread_.joinable()) {
        try {
            thread_.join();
        } catch (...) {
            // Only a thread that is not joinable throws here, which was checked.
        }
    }
    account_ = nullptr;
    if (state_ != nullptr)
        state_->ProverkaIdet = false;
}

void TThread_Conect::ForgetAccount(const AListEm& account) {
    if (state_ == nullptr)
        return;
    std::lock_guard lock(state_->LettersLock);
    if (account_ == &account)
        account_ = nullptr;
}

std::string TThread_Conect::LastError() const {
    if (state_ == nullptr)
        return lastError_;
    std::lock_guard lock(state_->LettersLock);
    return lastError_;
}

void TThread_Conect::Execute(AccountCopy copy, bool withText, FetchMemory& memory) {
    SharedState& state = *state_;
    const auto noteError = [&](std::string error) noexcept {
        try {
            std::lock_guard lock(state.LettersLock);
            lastError_ = std::move(error);
        } catch (...) {
        }
    };
    try {
        std::this_thread::sleep_for(settings_.settle);
        {
            std::lock_guard lock(state.LettersLock);
            if (account_ != nullptr)
                account_->KolEm = 0;
        }
        CheckOptions options;
        options.Check_OtobrTextEm = withText;
        options.now = settings_.now;
        options.deadline = settings_.deadline;
        options.batch = settings_.batch;
        options.protection = protection_;
        const CheckSink sink = [&](std::int32_t kolEm, DateTime provEm, const AListPism* letter) {
            // Copies made before the lock, so the window waits only for the appends.
            std::unique_ptr<AListPism> listed, fresh;
            if (letter != nullptr) {
                listed = std::make_unique<AListPism>(*letter);
                fresh = std::make_unique<AListPism>(*letter);
            }
            std::lock_guard lock(state.LettersLock);
            if (account_ != nullptr) {
                account_->KolEm = kolEm;
                account_->ProvEm = provEm;
            }
            if (listed) {
                state.ListPism.push_back(std::move(listed));
                state.ListPismNew.push_back(std::move(fresh));
            }
        };
        // The connection lives inside the check and is closed when it returns.
        const CheckResult result = CheckAccount(copy, options, memory, settings_.connect, sink);
        noteError(result.error);
    } catch (const std::exception& e) {
        noteError(std::string("the check stopped: ") + e.what());
    } catch (...) {
        noteError("the check stopped");
    }
    // The very last step: the window may take the lists and start the next check from here.
    state.ProverkaIdet = false;
}

} // namespace qm::core

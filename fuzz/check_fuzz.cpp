// A hostile server against the check of one account, and arbitrary body structures against the
// reader of text parts. The first byte chooses:
//   even: the rest is a BODYSTRUCTURE value for readLetterStructure;
//   odd:  the rest is everything the server sends, for two checks in a row (the second one with
//         what the first remembered); bit 1 turns the text option on.
// Nothing may crash, the count never falls below the letters taken, and the client never sends
// a command that could change the mailbox.
#include "notifier/core/check_account.h"
#include "notifier/core/letter_structure.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace qm::core;

// "Now" for every check: no letter's date may carry newestTakenAt past it.
const LocalTime kFuzzNow =
    LocalTime{LocalDay{std::chrono::year{2023} / 3 / 15}} + std::chrono::hours{12};

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Plays the input as the server's bytes, a few at a time; then the server has hung up.
class Replay final : public imap::Transport {
public:
    Replay(std::string_view bytes, std::string& written) : bytes_(bytes), written_(written) {}
    imap::Result<imap::Done, imap::Error> write(std::string_view bytes) override {
        written_ += bytes;
        return imap::Done{};
    }
    imap::Result<std::size_t, imap::Error> readSome(std::span<char> into) override {
        if (bytes_.empty())
            return imap::Error{imap::ErrorKind::Closed, "end of input"};
        const std::size_t n = std::min({into.size(), bytes_.size(), std::size_t{509}});
        std::memcpy(into.data(), bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    std::string& written_;
};

void readStructure(std::string_view bytes) {
    std::size_t pos = 0;
    const auto value = imap::parseValue(bytes, pos, imap::Limits{});
    if (!value)
        return;
    const auto structure = readLetterStructure(*value);
    if (!structure)
        return;
    for (const TextPartInfo& part : structure->textParts) {
        require(!part.section.empty());
        require(structure->multipart || part.section == "TEXT");
    }
    require(structure->multipart || structure->textParts.size() <= 1);
}

void checks(std::string_view bytes, bool withText) {
    AccountCopy account;
    account.login = u"alice";
    account.domain = u"example.org";
    account.password = u"pw";
    account.imapHost = u"imap.example.org";
    CheckOptions options;
    options.showLetterText = withText;
    options.now = [] { return kFuzzNow; };
    options.batch = 3;
    FetchMemory memory;
    for (int round = 0; round < 2; ++round) {
        std::string written;
        const Connector connect = [&](const std::string&, std::int32_t,
                                      const std::shared_ptr<const imap::Cancellation>&)
            -> imap::Result<std::unique_ptr<imap::Transport>, imap::Error> {
            return std::unique_ptr<imap::Transport>(std::make_unique<Replay>(bytes, written));
        };
        std::int32_t told = 0;
        const CheckResult result = checkAccount(
            account, options, memory, connect,
            [&](std::int32_t unseenCount, OptionalTime newestTakenAt, const Letter* letter) {
                require(unseenCount == ++told);
                require(letter == nullptr || letter->receivedAt.has_value());
                require(newestTakenAt <= kFuzzNow || newestTakenAt == account.newestTakenAt);
            });
        require(result.unseenCount == told);
        require(static_cast<std::size_t>(result.unseenCount) >= result.letters.size());
        for (const Letter& letter : result.letters)
            require(letter.bodyStart.size() <= kBodyLength &&
                    (withText || letter.bodyStart.empty()));
        for (const char* forbidden :
             {"STORE", "EXPUNGE", "COPY", "MOVE", "SELECT", " BODY[", "RFC822", "APPEND", "DELETE"})
            require(written.find(forbidden) == std::string::npos);
        account.newestTakenAt = result.newestTakenAt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0)
        readStructure(bytes);
    else
        checks(bytes, (data[0] & 2) != 0);
    return 0;
}

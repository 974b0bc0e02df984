#include "check_account.h"

#include "account_password.h"
#include "letter.h"
#include "letter_structure.h"
#include "notifier/core/imap/session.h"
#include "sntp.h"
#include "text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>

namespace qm::core {
namespace {

using imap::Error;
using imap::ErrorKind;
using imap::FetchData;
using imap::FetchItems;
using imap::PeekSection;
using imap::Session;
using Clock = std::chrono::steady_clock;

// Raw bytes of the header fields a check reads. Real ones take a few hundred bytes; the bound
// keeps a letter with a monstrous header from ending the whole check at the literal limit.
constexpr std::uint32_t kHeaderFetchBytes = 64 * 1024;
constexpr char kHeaderFields[] = "HEADER.FIELDS (DATE FROM SUBJECT)";
// What a multipart letter without text parts needs for its prologue: its type and boundary.
constexpr char kMultipartFields[] = "HEADER.FIELDS (MIME-VERSION CONTENT-TYPE)";

// The server's stream with the check's deadline and byte counts on it.
class MeteredTransport final : public imap::Transport {
public:
    MeteredTransport(std::unique_ptr<imap::Transport> inner, Clock::time_point deadline,
                     std::chrono::milliseconds limit, CheckStats& stats)
        : inner_(std::move(inner)), deadline_(deadline), limit_(limit), stats_(stats) {}

    imap::Result<imap::Done, Error> write(std::string_view bytes) override {
        if (auto late = lateError())
            return *late;
        auto r = inner_->write(bytes);
        if (r)
            stats_.bytesSent += bytes.size();
        return r;
    }

    imap::Result<std::size_t, Error> readSome(std::span<char> into) override {
        if (auto late = lateError())
            return *late;
        auto r = inner_->readSome(into);
        if (r)
            stats_.bytesReceived += *r;
        return r;
    }

    // A longer wait never reaches past the check's deadline.
    void setReadWait(std::optional<std::chrono::milliseconds> wait) override {
        if (wait) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            wait = std::max(std::min(*wait, left), std::chrono::milliseconds(1));
        }
        inner_->setReadWait(wait);
    }

private:
    std::optional<Error> lateError() const {
        if (Clock::now() < deadline_)
            return std::nullopt;
        const auto ms = limit_.count();
        return Error{ErrorKind::Timeout, "the check ran longer than " +
                                             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                                             : std::to_string(ms) + " ms")};
    }

    std::unique_ptr<imap::Transport> inner_;
    Clock::time_point deadline_;
    std::chrono::milliseconds limit_;
    CheckStats& stats_;
};

bool sameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// The bytes of a fetched section; a header-fields section is found by its kind, since servers
// may spell its field list their own way.
std::string_view sectionData(const FetchData& data, std::string_view section) {
    const bool headerFields = section.starts_with("HEADER.FIELDS");
    for (const imap::BodySection& s : data.sections) {
        const bool match =
            headerFields ? sameText(std::string_view(s.section).substr(0, 13), "HEADER.FIELDS")
                         : sameText(s.section, section);
        if (match)
            return s.data ? std::string_view(*s.data) : std::string_view();
    }
    return {};
}

// UID FETCH where a refusal costs only the refused letters: when the server says NO to the
// whole set, each letter is asked for alone and the refused ones are left out, as a letter that
// cannot be read is skipped. The first refusal is kept in `refusal`. An error only when the
// conversation cannot go on.
imap::Result<std::vector<FetchData>, Error>
fetchTolerant(Session& session, std::span<const std::uint32_t> uids, const FetchItems& items,
              CheckStats& stats, std::optional<Error>& refusal) {
    const auto refused = [&](Error error) {
        if (!refusal)
            refusal = std::move(error);
    };
    ++stats.fetchCommands;
    auto all = session.uidFetch(uids, items);
    if (all || all.error().kind != ErrorKind::Rejected)
        return all;
    refused(all.error());
    std::vector<FetchData> got;
    if (uids.size() < 2)
        return got;
    for (const std::uint32_t uid : uids) {
        ++stats.fetchCommands;
        auto one = session.uidFetch(std::span(&uid, 1), items);
        if (one) {
            for (auto& d : *one)
                got.push_back(std::move(d));
        } else if (one.error().kind == ErrorKind::Rejected) {
            refused(one.error());
        } else {
            return one.error();
        }
    }
    return got;
}

// How the text of a letter is fetched, from its structure.
struct BodyPlan {
    enum class Kind { Parts, Prologue, WholePrefix, Nothing };
    Kind kind = Kind::WholePrefix;
    std::vector<TextPartInfo> parts;
    bool multipart = false; // as the server describes the letter

    std::vector<PeekSection> sections() const {
        switch (kind) {
        case Kind::Parts: {
            std::vector<PeekSection> out;
            for (const TextPartInfo& p : parts)
                out.push_back({p.section, 0u, static_cast<std::uint32_t>(kBodyFetchBytes)});
            return out;
        }
        case Kind::Prologue:
            return {{kMultipartFields, 0u, kHeaderFetchBytes},
                    {"TEXT", 0u, static_cast<std::uint32_t>(kBodyFetchBytes)}};
        case Kind::WholePrefix:
            return {{"", 0u, static_cast<std::uint32_t>(kBodyFetchBytes)}};
        case Kind::Nothing:
            break;
        }
        return {};
    }

    // Letters with the same key are fetched by one command.
    std::string key() const {
        std::string key(1, static_cast<char>('0' + static_cast<int>(kind)));
        for (const TextPartInfo& p : parts)
            key += " " + p.section;
        return key;
    }

    std::u16string body(const FetchData& data) const {
        switch (kind) {
        case Kind::Parts: {
            std::vector<std::u16string> texts;
            for (const TextPartInfo& p : parts)
                texts.push_back(decodeTextPart(sectionData(data, p.section), p));
            return bodyFromParts(texts);
        }
        case Kind::Prologue: {
            std::string letter(sectionData(data, kMultipartFields));
            while (letter.ends_with("\r\n") || letter.ends_with('\n'))
                letter.pop_back();
            letter += "\r\n\r\n";
            letter += sectionData(data, "TEXT");
            return bodyFromWholeLetter(letter);
        }
        case Kind::WholePrefix:
            return bodyFromWholeLetter(sectionData(data, ""));
        case Kind::Nothing:
            break;
        }
        return {};
    }
};

BodyPlan planOf(const FetchData& data) {
    BodyPlan plan;
    const auto structure =
        data.bodyStructure ? readLetterStructure(*data.bodyStructure) : std::nullopt;
    if (!structure)
        return plan; // read the start of the whole letter and find the text in it
    plan.multipart = structure->multipart;
    if (!structure->textParts.empty()) {
        plan.kind = BodyPlan::Kind::Parts;
        plan.parts = structure->textParts;
    } else {
        plan.kind = structure->multipart ? BodyPlan::Kind::Prologue : BodyPlan::Kind::Nothing;
    }
    return plan;
}

class Check {
public:
    Check(const AccountCopy& account, const CheckOptions& options, FetchMemory& memory,
          const CheckSink& sink)
        : account_(account), options_(options), memory_(memory), sink_(sink) {
        result_.newestTakenAt = account.newestTakenAt;
    }

    CheckResult run(const Connector& connect) {
        // Opened for this check only, and wiped as soon as the server has answered LOGIN.
        std::optional<std::string> password =
            openPasswordUtf8(account_.password, options_.protection);
        // A protected form that does not open here (another user's key, no key, damage): not a
        // password anyone typed, and not something to hand to a server. The key may only be out
        // of reach for now (a keyring locked or away): the stored password stays as it is.
        if (!password) {
            result_.error = "the password is protected and could not be opened: the keyring that "
                            "holds the key is locked or not running, or the password was "
                            "protected for another user of this computer";
            return std::move(result_);
        }
        const platform::WipeOnExit wipe(*password);
        if (account_.imapPort < 1 || account_.imapPort > 65535) {
            result_.error = "bad port: " + std::to_string(account_.imapPort) +
                            " is not a TCP port (1 to 65535)";
            return std::move(result_);
        }
        const auto deadline = Clock::now() + options_.deadline;
        auto opened = connect(toUtf8(account_.imapHost), account_.imapPort, options_.cancel);
        if (!opened) {
            result_.error = imap::describe(opened.error());
            return std::move(result_);
        }
        MeteredTransport transport(std::move(*opened), deadline, options_.deadline, result_.stats);
        Session session(transport);
        if (auto failed = converse(session, *password))
            result_.error = imap::describe(*failed);
        session.logout();
        return std::move(result_);
    }

private:
    std::optional<Error> converse(Session& session, std::string& password) {
        if (auto greeting = session.readGreeting(); !greeting)
            return greeting.error();
        auto login = session.login(toUtf8(imapUserName(account_)), password, kLoginAnswerWait);
        platform::wipeText(password);
        if (!login)
            return login.error();
        auto box = session.examineInbox();
        if (!box)
            return box.error();
        auto unseen = session.uidSearchUnseen();
        if (!unseen)
            return unseen.error();
        remember(box->uidValidity, *unseen);

        const std::size_t batch = std::max<std::size_t>(options_.batch, 1);
        for (std::size_t from = 0; from < unseen->size(); from += batch) {
            const std::size_t n = std::min(batch, unseen->size() - from);
            if (auto failed = fetchBatch(session, std::span(unseen->data() + from, n)))
                return failed;
        }
        if (box->uidValidity == 0)
            memory_.clear(); // UIDs that are not stable name nothing the next time
        // Unseen letters, and the server would give not one of them: that is no empty inbox.
        if (result_.unseenCount == 0 && refusal_)
            return refusal_;
        return std::nullopt;
    }

    // Keeps what is known of the letters still unseen in the same numbering of the same inbox.
    void remember(std::uint32_t uidValidity, const std::vector<std::uint32_t>& unseen) {
        const std::string mailbox = toUtf8(imapUserName(account_)) + "\n" +
                                    toUtf8(account_.imapHost) + "\n" +
                                    std::to_string(account_.imapPort);
        if (memory_.mailbox != mailbox || memory_.uidValidity != uidValidity || uidValidity == 0) {
            memory_.clear();
            memory_.mailbox = mailbox;
            memory_.uidValidity = uidValidity;
            return;
        }
        const std::unordered_set<std::uint32_t> still(unseen.begin(), unseen.end());
        std::erase_if(memory_.letters,
                      [&](const auto& entry) { return !still.contains(entry.first); });
    }

    const RememberedLetter* known(std::uint32_t uid) const {
        const auto it = memory_.letters.find(uid);
        return it == memory_.letters.end() ? nullptr : &it->second;
    }

    std::optional<Error> fetchBatch(Session& session, std::span<const std::uint32_t> uids) {
        std::vector<std::uint32_t> unknown;
        for (const std::uint32_t uid : uids) {
            if (known(uid) == nullptr)
                unknown.push_back(uid);
        }
        if (!unknown.empty()) {
            FetchItems items;
            items.sections = {{kHeaderFields, 0u, kHeaderFetchBytes}};
            auto headers = fetchTolerant(session, unknown, items, result_.stats, refusal_);
            if (!headers)
                return headers.error();
            result_.stats.headerFetches += unknown.size();
            for (const FetchData& data : *headers) {
                const LetterHeader header = decodeLetterHeader(sectionData(data, kHeaderFields));
                memory_.letters[*data.uid] = {
                    header.receivedAt, header.senderName, header.subject, false, {}, false};
            }
        }

        // The letters that could be read; those whose text then cannot be read drop out, which
        // may change what is taken after them, so the choice is made again until it holds.
        std::vector<std::uint32_t> readable;
        for (const std::uint32_t uid : uids) {
            if (known(uid) != nullptr)
                readable.push_back(uid);
        }
        const LocalTime now = options_.now();
        std::optional<Error> failed;
        std::vector<bool> taken;
        for (;;) {
            taken = choose(readable, now);
            std::vector<std::uint32_t> need;
            for (std::size_t i = 0; i < readable.size(); ++i) {
                if (taken[i] && needsBody(readable[i]))
                    need.push_back(readable[i]);
            }
            if (need.empty() || failed)
                break;
            failed = fetchBodies(session, need);
            std::erase_if(readable, [&](std::uint32_t uid) { return known(uid) == nullptr; });
        }
        for (std::size_t i = 0; i < readable.size(); ++i) {
            if (taken[i] && needsBody(readable[i]))
                break; // its text was never read: the check ends before this letter
            take(*known(readable[i]), taken[i], now);
            if (taken[i])
                memory_.letters[readable[i]].taken = true;
        }
        return failed;
    }

    bool needsBody(std::uint32_t uid) const {
        return options_.showLetterText && !known(uid)->bodyFetched;
    }

    // A letter without a date, or dated before the calendar's first day, is never later.
    static bool later(const OptionalTime& dt, const OptionalTime& newestTakenAt) {
        return dt && *dt > newestTakenAt.value_or(LocalTime{kDayZero});
    }

    // Which of these letters, counted in this order from the current newestTakenAt, are taken.
    std::vector<bool> choose(const std::vector<std::uint32_t>& uids, LocalTime now) const {
        std::vector<bool> taken;
        OptionalTime newestTakenAt = result_.newestTakenAt;
        for (const std::uint32_t uid : uids) {
            const OptionalTime dt = known(uid)->receivedAt;
            taken.push_back(!known(uid)->taken && later(dt, newestTakenAt));
            if (taken.back())
                newestTakenAt = std::min(*dt, now);
        }
        return taken;
    }

    void take(const RememberedLetter& letter, bool taken, LocalTime now) {
        ++result_.unseenCount;
        const Letter* listed = nullptr;
        if (taken) {
            result_.newestTakenAt = std::min(*letter.receivedAt, now);
            Letter record;
            record.receivedAt = letter.receivedAt;
            record.domain = account_.domain;
            record.webMailUrl = account_.webMailUrl;
            record.login = account_.login;
            record.senderName = letter.senderName;
            record.subject = letter.subject;
            if (options_.showLetterText)
                record.bodyStart = letter.bodyStart;
            result_.letters.push_back(std::move(record));
            listed = &result_.letters.back();
        }
        if (sink_)
            sink_(result_.unseenCount, result_.newestTakenAt, listed);
    }

    // Reads the text of these letters: their structure first, then only their text parts, each
    // up to kBodyFetchBytes. A letter the server will not give is forgotten.
    std::optional<Error> fetchBodies(Session& session, const std::vector<std::uint32_t>& uids) {
        FetchItems structureItems;
        structureItems.bodyStructure = true;
        auto structures = fetchTolerant(session, uids, structureItems, result_.stats, refusal_);
        if (!structures)
            return structures.error();
        std::map<std::uint32_t, BodyPlan> plans;
        for (const FetchData& data : *structures)
            plans[*data.uid] = planOf(data);

        std::map<std::string, std::vector<std::uint32_t>> groups;
        for (const std::uint32_t uid : uids) {
            const auto plan = plans.find(uid);
            if (plan == plans.end()) {
                memory_.letters.erase(uid); // gone from the inbox meanwhile
            } else if (plan->second.kind == BodyPlan::Kind::Nothing) {
                store(uid, {});
            } else {
                groups[plan->second.key()].push_back(uid);
            }
        }
        for (const auto& [key, members] : groups) {
            const BodyPlan& plan = plans[members.front()];
            FetchItems items;
            items.sections = plan.sections();
            auto texts = fetchTolerant(session, members, items, result_.stats, refusal_);
            if (!texts)
                return texts.error();
            std::set<std::uint32_t> read;
            for (const FetchData& data : *texts) {
                store(*data.uid, plans[*data.uid].body(data));
                read.insert(*data.uid);
            }
            for (const std::uint32_t uid : members) {
                if (!read.contains(uid))
                    memory_.letters.erase(uid);
            }
        }
        return readWhole(session, uids, plans);
    }

    // A multipart letter whose described text parts gave nothing: a server that describes a
    // letter without a usable boundary its own way (a part it then cannot find, or answers as
    // empty). Its text is read as a whole, as for a multipart without text parts: its MIME
    // fields and the start of its body, still with BODY.PEEK and bounded.
    std::optional<Error> readWhole(Session& session, const std::vector<std::uint32_t>& uids,
                                   const std::map<std::uint32_t, BodyPlan>& plans) {
        std::vector<std::uint32_t> again;
        for (const std::uint32_t uid : uids) {
            const auto plan = plans.find(uid);
            const RememberedLetter* letter = known(uid);
            if (plan != plans.end() && plan->second.kind == BodyPlan::Kind::Parts &&
                plan->second.multipart && letter != nullptr && letter->bodyStart.empty())
                again.push_back(uid);
        }
        if (again.empty())
            return std::nullopt;
        BodyPlan whole;
        whole.kind = BodyPlan::Kind::Prologue;
        FetchItems items;
        items.sections = whole.sections();
        auto texts = fetchTolerant(session, again, items, result_.stats, refusal_);
        if (!texts)
            return texts.error();
        for (const FetchData& data : *texts)
            if (const auto letter = memory_.letters.find(*data.uid);
                letter != memory_.letters.end())
                letter->second.bodyStart = whole.body(data);
        return std::nullopt;
    }

    void store(std::uint32_t uid, std::u16string body) {
        RememberedLetter& letter = memory_.letters[uid];
        letter.bodyStart = std::move(body);
        letter.bodyFetched = true;
        ++result_.stats.bodyFetches;
    }

    const AccountCopy& account_;
    const CheckOptions& options_;
    FetchMemory& memory_;
    const CheckSink& sink_;
    CheckResult result_;
    std::optional<Error> refusal_; // the first letter the server would not give
};

} // namespace

AccountCopy AccountCopy::of(const Account& account) {
    return {account.domain,   account.webMailUrl, account.login,        account.password,
            account.imapHost, account.imapPort,   account.newestTakenAt};
}

std::u16string imapUserName(const AccountCopy& account) {
    return account.login + u"@" + account.domain;
}

Connector tlsConnector(imap::ConnectOptions options) {
    return [options](const std::string& host, std::int32_t port,
                     const std::shared_ptr<const imap::Cancellation>& cancel)
               -> imap::Result<std::unique_ptr<imap::Transport>, Error> {
        imap::ConnectOptions withCancel = options;
        if (cancel)
            withCancel.cancel = cancel;
        auto opened = imap::TlsConnection::open(host, port, withCancel);
        if (!opened)
            return opened.error();
        return std::unique_ptr<imap::Transport>(std::move(*opened));
    };
}

void FetchMemory::clear() {
    mailbox.clear();
    uidValidity = 0;
    letters.clear();
}

CheckResult checkAccount(const AccountCopy& account, const CheckOptions& options,
                         FetchMemory& memory, const Connector& connect, const CheckSink& sink) {
    return Check(account, options, memory, sink).run(connect);
}

} // namespace qm::core

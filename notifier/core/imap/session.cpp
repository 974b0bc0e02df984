/*
 * Drives one IMAP conversation over a Transport. Commands go out with a numbered tag. Answers pile
 * up in buffer_, where frameResponse cuts them into whole responses and parseResponse parses them
 * before any caller sees them. readResponse alternates bufferedResponse and readMore. runCommand
 * sends a command's segments, waits for the server's "+" before each literal, hands untagged
 * answers to a callback and returns the tagged status. The IDLE methods share the same buffer plus
 * idleTag_: startIdle sets it on the go-ahead, readIdle drains what has arrived, and endIdle sends
 * DONE and clears it. broken_ is set whenever the position in the conversation is lost; after that
 * runCommand, startIdle, readIdle and endIdle refuse at once and logout sends nothing.
 */
#include "session.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace qm::core::imap {
namespace {

// Bytes asked of the transport per read. readMore grows buffer_ by this much before each read and
// trims it back to what actually arrived.
constexpr std::size_t kReadChunk = 16 * 1024;

// Wraps a detail as ErrorKind::Malformed, a kind that runCommand and startIdle treat as breaking
// the session.
Error malformed(std::string detail) {
    return {ErrorKind::Malformed, std::move(detail)};
}

// The status word as it appears on the wire, used in error texts. The trailing "?" covers a value
// outside the five cases.
std::string statusName(Status s) {
    switch (s) {
    case Status::Ok:
        return "OK";
    case Status::No:
        return "NO";
    case Status::Bad:
        return "BAD";
    case Status::Preauth:
        return "PREAUTH";
    case Status::Bye:
        return "BYE";
    }
    return "?";
}

// The server's refusal of IDLE, or its failure of it at the end.
Error idleRefused(const StatusResponse& status) {
    // In startIdle, the Rejected kind leaves broken_ unset. endIdle sets broken_ for any failure,
    // this one included.
    return {ErrorKind::Rejected, "IDLE " + statusName(status.status) + ": " + status.text};
}

// Fills what `into` lacks from a later FETCH response for the same message.
void merge(FetchData& into, FetchData&& more) {
    // Single-valued items keep the first value seen, and a later response only fills one that is
    // still empty. Sections accumulate instead: every section from every response is appended.
    if (!into.flags)
        into.flags = std::move(more.flags);
    if (!into.internalDate)
        into.internalDate = std::move(more.internalDate);
    if (!into.size)
        into.size = more.size;
    if (!into.envelope)
        into.envelope = std::move(more.envelope);
    if (!into.bodyStructure)
        into.bodyStructure = std::move(more.bodyStructure);
    for (auto& s : more.sections)
        into.sections.push_back(std::move(s));
}

} // namespace

// Holds the transport by reference, so the transport must outlive the session. The buffer starts
// empty with no response in progress.
Session::Session(Transport& transport, Limits limits) : transport_(transport), limits_(limits) {}

// Looks only at bytes from start_ on. frameResponse either finds one complete response, asks for
// more bytes (its resume point goes into cursor_), or fails. A complete response advances start_
// and counts toward answered_ before its parse result is checked, so even a malformed answer
// consumes its bytes.
Result<std::optional<Response>, Error> Session::bufferedResponse() {
    const std::string_view pending(buffer_.data() + start_, buffer_.size() - start_);
    const Frame frame = frameResponse(pending, limits_, cursor_);
    if (frame.status == FrameStatus::Complete) {
        auto response = parseResponse(pending.substr(0, frame.length), limits_);
        start_ += frame.length;
        cursor_ = {};
        // answered_ is reset to 0 when each command or IDLE starts, so maxAnswers bounds all
        // response bytes to one command, untagged ones included. For example, with maxAnswers
        // 1000, a 600-byte response followed by a 500-byte one fails on the second.
        answered_ += frame.length;
        if (answered_ > limits_.maxAnswers)
            return Error{ErrorKind::TooBig, "more than " + std::to_string(limits_.maxAnswers) +
                                                " bytes of answers to one command"};
        if (!response)
            return malformed(describe(response.error()));
        return std::optional<Response>(std::move(*response));
    }
    if (frame.status == FrameStatus::Error) {
        const auto kind = frame.error.kind;
        // The three size-limit failures become TooBig, so a server exceeding Limits can be told
        // apart from one sending broken syntax.
        const bool tooBig = kind == ParseErrorKind::LineTooLong ||
                            kind == ParseErrorKind::LiteralTooBig ||
                            kind == ParseErrorKind::ResponseTooBig;
        return Error{tooBig ? ErrorKind::TooBig : ErrorKind::Malformed, describe(frame.error)};
    }
    // Not complete yet. The framer's progress is kept so that the scan after the next read resumes
    // where it stopped.
    cursor_ = frame.resume;
    return std::optional<Response>();
}

// Before appending, the parsed bytes are dropped so the buffer holds only the response in
// progress. Then kReadChunk bytes of room are added at the end for the transport to fill.
Result<Done, Error> Session::readMore() {
    if (start_ > 0) { // keep only the response being read
        buffer_.erase(0, start_);
        start_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kReadChunk);
    // Records capacity rather than size, because capacity is the memory actually held.
    peak_ = std::max(peak_, buffer_.capacity());
    auto got = transport_.readSome(std::span<char>(buffer_.data() + had, kReadChunk));
    if (!got) {
        // On failure the unused room is trimmed off, so buffer_ again ends at real data.
        buffer_.resize(had);
        // A close that follows a BYE is reported as ErrorKind::Bye with the server's text, not as
        // a bare Closed.
        if (got.error().kind == ErrorKind::Closed && bye_)
            return Error{ErrorKind::Bye, "the server ended the session: " + *bye_};
        return got.error();
    }
    // Keeps only the bytes received, never more than the chunk that was offered.
    buffer_.resize(had + std::min(*got, kReadChunk));
    return Done{};
}

// Buffered bytes are always tried before the transport is read, and this repeats until one
// response is parsed or a step fails.
Result<Response, Error> Session::readResponse() {
    for (;;) {
        auto buffered = bufferedResponse();
        if (!buffered)
            return buffered.error();
        if (*buffered)
            return std::move(**buffered);
        if (auto more = readMore(); !more)
            return more.error();
    }
}

// Every untagged answer passes through here, so a BYE is remembered whatever command is running.
// If the callback returns an error, that error ends the command.
std::optional<Error> Session::handleUntagged(Response& r, const Untagged& onUntagged) {
    if (const auto* status = std::get_if<StatusResponse>(&r.body);
        status && status->status == Status::Bye)
        bye_ = status->text; // the server will close; the read that finds it closed says why
    return onUntagged ? onUntagged(r) : std::nullopt;
}

// Used before sending a literal, which needs the server's "+" first. A tagged answer here means
// the server refused the command before the literal; it is reported as Rejected. Untagged answers
// in between still go to the command's callback.
Result<Done, Error> Session::waitForContinuation(const std::string& tag, std::string_view name,
                                                 const Untagged& onUntagged) {
    for (;;) {
        auto r = readResponse();
        if (!r)
            return r.error();
        if (r->kind == Response::Kind::Continuation)
            return Done{};
        if (r->kind == Response::Kind::Tagged) {
            // Only one command is in flight, so any other tag means the stream is out of step.
            if (r->tag != tag)
                return malformed("an answer with the unknown tag " + r->tag);
            const auto& status = std::get<StatusResponse>(r->body);
            return Error{ErrorKind::Rejected,
                         std::string(name) + " " + statusName(status.status) + ": " + status.text};
        }
        if (auto err = handleUntagged(*r, onUntagged))
            return *err;
    }
}

// Any write failure sets broken_, since part of a command may already be on the wire.
Result<Done, Error> Session::sendBytes(std::string_view bytes) {
    auto sent = transport_.write(bytes);
    if (!sent)
        broken_ = true;
    return sent;
}

// The first segment carries the tag and the last one the CRLF. A literal segment adds "{n}" CRLF
// after its text, and after the server's go-ahead the n literal bytes follow. A tagged answer
// other than OK becomes Rejected.
Result<StatusResponse, Error> Session::runCommand(std::string_view name,
                                                  std::vector<Segment> segments,
                                                  const Untagged& onUntagged) {
    if (broken_)
        return Error{ErrorKind::Closed, "the connection has already failed"};
    // Counting of answer bytes starts fresh for each command.
    answered_ = 0;
    auto result = [&]() -> Result<StatusResponse, Error> {
        // Tags are "qm" plus a counter that only grows (qm1, qm2, ...), so a late answer to an
        // earlier command fails the tag check.
        const std::string tag = "qm" + std::to_string(++tagNumber_);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Segment& segment = segments[i];
            // Built in room reserved up front, so no copy of a password is left behind.
            std::string text;
            const platform::WipeOnExit wipe(text);
            // Reserves room for tag, space, text and CRLF, plus 24 for the literal marker: "{"
            // plus at most 20 digits of a size_t plus "}" CRLF comes to 24.
            text.reserve(tag.size() + 1 + segment.text.size() + 2 + 24);
            if (i == 0) {
                text += tag;
                text += ' ';
            }
            text += segment.text;
            if (i + 1 == segments.size())
                text += "\r\n";
            if (segment.isLiteral) {
                text += '{';
                text += std::to_string(segment.literal.size());
                text += "}\r\n";
            }
            if (!text.empty()) {
                if (auto sent = sendBytes(text); !sent)
                    return sent.error();
            }
            if (segment.isLiteral) {
                if (auto go = waitForContinuation(tag, name, onUntagged); !go)
                    return go.error();
                if (auto sent = sendBytes(segment.literal); !sent)
                    return sent.error();
            }
        }
        for (;;) {
            auto r = readResponse();
            if (!r)
                return r.error();
            // All segments are sent by now, so no continuation is expected; one here means client
            // and server disagree on the command's shape.
            if (r->kind == Response::Kind::Continuation)
                return malformed("a continuation request in the middle of " + std::string(name));
            if (r->kind == Response::Kind::Tagged) {
                if (r->tag != tag)
                    return malformed("an answer with the unknown tag " + r->tag);
                auto status = std::get<StatusResponse>(std::move(r->body));
                if (status.status != Status::Ok)
                    return Error{ErrorKind::Rejected, std::string(name) + " " +
                                                          statusName(status.status) + ": " +
                                                          status.text};
                return status;
            }
            if (auto err = handleUntagged(*r, onUntagged))
                return *err;
        }
    }();
    // A refusal leaves the session usable; anything else (time-out, closed, broken answer)
    // means we no longer know where we are in the conversation.
    if (!result && result.error().kind != ErrorKind::Rejected)
        broken_ = true;
    return result;
}

// A parse failure on the first answer is reported as a Greeting error. Any failure here, a BYE
// greeting included, sets broken_.
Result<Done, Error> Session::readGreeting() {
    auto result = [&]() -> Result<Done, Error> {
        auto r = readResponse();
        if (!r) {
            if (r.error().kind == ErrorKind::Malformed)
                return Error{ErrorKind::Greeting, "not an IMAP server: " + r.error().detail};
            return r.error();
        }
        const auto* status = std::get_if<StatusResponse>(&r->body);
        if (r->kind != Response::Kind::Untagged || status == nullptr)
            return Error{ErrorKind::Greeting, "not an IMAP greeting"};
        switch (status->status) {
        case Status::Ok:
            return Done{};
        case Status::Preauth:
            // The server already counts the user as logged in, so login sends nothing.
            preauthenticated_ = true;
            return Done{};
        case Status::Bye:
            return Error{ErrorKind::Greeting, "the server turned us away: " + status->text};
        default:
            return Error{ErrorKind::Greeting, "greeting " + statusName(status->status)};
        }
    }();
    if (!result)
        broken_ = true;
    return result;
}

// Builds LOGIN as segments. An argument is either quoted and appended to the current segment, or,
// when needsLiteral says so, placed in the current segment's literal with a new segment started
// after it. For user ann and a password holding a CR, the first segment is LOGIN "ann" with the
// password as its literal, and an empty second segment receives the closing CRLF from runCommand.
Result<Done, Error> Session::login(std::string_view user, std::string_view password,
                                   std::optional<std::chrono::milliseconds> answerWait) {
    if (preauthenticated_)
        return Done{};
    std::vector<Segment> segments(1);
    // Two literal arguments make at most three segments, so emplace_back never reallocates the
    // vector.
    segments.reserve(3);
    // Room for both arguments quoted with every byte escaped: the text never moves.
    segments.front().text.reserve(6 + 2 * (user.size() + password.size()) + 6);
    segments.front().text = "LOGIN";
    for (const std::string_view arg : {user, password}) {
        // Checked for both arguments before anything is sent, so a refusal leaves the connection
        // untouched.
        if (arg.find('\0') != std::string_view::npos)
            return Error{ErrorKind::Unsendable, "a user name or password with a NUL byte"};
        Segment& last = segments.back();
        if (needsLiteral(arg)) {
            last.text += ' ';
            last.literal.reserve(arg.size());
            last.literal.assign(arg);
            last.isLiteral = true;
            segments.emplace_back();
            segments.back().text.reserve(2 + 2 * password.size() + 3);
        } else {
            last.text += " \"";
            // Inside quotes only the double quote and the backslash are escaped, so a"b becomes
            // "a\"b".
            for (const char c : arg) {
                if (c == '"' || c == '\\')
                    last.text += '\\';
                last.text += c;
            }
            last.text += '"';
        }
    }
    // The wait applies only to this command. Afterwards it is reset to none, so later reads use
    // the transport's own default again.
    if (answerWait)
        transport_.setReadWait(answerWait);
    auto r = runCommand("LOGIN", std::move(segments), nullptr);
    if (answerWait)
        transport_.setReadWait(std::nullopt);
    if (!r)
        return r.error();
    return Done{};
}

// The callback collects EXISTS and the UIDVALIDITY and UIDNEXT response codes from the untagged
// answers to EXAMINE. Fields the server leaves out stay 0.
Result<MailboxState, Error> Session::examineInbox() {
    MailboxState state;
    auto r = runCommand("EXAMINE", {{"EXAMINE \"INBOX\"", "", false}},
                        [&](Response& u) -> std::optional<Error> {
                            if (const auto* count = std::get_if<MessageCount>(&u.body);
                                count && count->what == MessageCount::What::Exists)
                                state.exists = count->number;
                            if (const auto* status = std::get_if<StatusResponse>(&u.body);
                                status && status->code && status->code->number) {
                                if (status->code->name == "UIDVALIDITY")
                                    state.uidValidity = *status->code->number;
                                else if (status->code->name == "UIDNEXT")
                                    state.uidNext = *status->code->number;
                            }
                            return std::nullopt;
                        });
    if (!r)
        return r.error();
    return state;
}

// Results may arrive in several untagged SEARCH responses. All of them are appended in arrival
// order, with no removal of duplicates.
Result<std::vector<std::uint32_t>, Error> Session::uidSearchUnseen() {
    std::vector<std::uint32_t> uids;
    auto r = runCommand(
        "UID SEARCH", {{"UID SEARCH UNSEEN", "", false}}, [&](Response& u) -> std::optional<Error> {
            if (const auto* found = std::get_if<SearchResult>(&u.body))
                uids.insert(uids.end(), found->numbers.begin(), found->numbers.end());
            return std::nullopt;
        });
    if (!r)
        return r.error();
    return uids;
}

// Splits the UIDs into sequence sets and runs one UID FETCH per set. Answers are gathered by UID,
// and several FETCH responses for one message are merged.
Result<std::vector<FetchData>, Error> Session::uidFetch(std::span<const std::uint32_t> uids,
                                                        const FetchItems& items) {
    auto list = fetchItemList(items);
    if (!list)
        return list.error();
    const std::unordered_set<std::uint32_t> wanted(uids.begin(), uids.end());
    std::map<std::uint32_t, FetchData> got;
    // A failure on any set returns at once, discarding what earlier sets gathered.
    for (const auto& set : sequenceSets(uids)) {
        auto r = runCommand("UID FETCH", {{"UID FETCH " + set + " " + *list, "", false}},
                            [&](Response& u) -> std::optional<Error> {
                                auto* data = std::get_if<FetchData>(&u.body);
                                // Flag news about other letters may come in between; only ours
                                // count.
                                if (data == nullptr || !data->uid || !wanted.contains(*data->uid))
                                    return std::nullopt;
                                const std::uint32_t uid = *data->uid;
                                if (auto it = got.find(uid); it != got.end())
                                    merge(it->second, std::move(*data));
                                else
                                    got.emplace(uid, std::move(*data));
                                return std::nullopt;
                            });
        if (!r)
            return r.error();
    }
    std::vector<FetchData> out;
    out.reserve(got.size());
    // The output follows the caller's order. For uids {7, 3, 7} with both answered, the result
    // holds the data for 7, then for 3.
    for (const std::uint32_t uid : uids) {
        if (auto it = got.find(uid); it != got.end()) {
            out.push_back(std::move(it->second));
            got.erase(it); // a UID asked for twice comes back once
        }
    }
    return out;
}

// Capability names from several untagged CAPABILITY responses are concatenated.
Result<CapabilityData, Error> Session::capabilities() {
    CapabilityData all;
    auto r = runCommand(
        "CAPABILITY", {{"CAPABILITY", "", false}}, [&](Response& u) -> std::optional<Error> {
            if (auto* found = std::get_if<CapabilityData>(&u.body))
                all.names.insert(all.names.end(), found->names.begin(), found->names.end());
            return std::nullopt;
        });
    if (!r)
        return r.error();
    return all;
}

// Classifies one response that arrives while idling. Changes are counted, and a BYE is remembered
// for readMore's report of the close. A "+" is malformed. The IDLE's own tagged answer means the
// server ended it: idleTag_ is cleared and the result is Rejected.
std::optional<Error> Session::countIdle(const Response& r, IdleNews& news) {
    switch (idleSignal(r)) {
    case IdleSignal::Changed:
        ++news.changes;
        break;
    case IdleSignal::Bye:
        bye_ = std::get<StatusResponse>(r.body).text;
        break;
    case IdleSignal::Idling:
        return malformed("a continuation request in the middle of IDLE");
    case IdleSignal::Tagged: {
        if (r.tag != idleTag_)
            return malformed("an answer with the unknown tag " + r.tag);
        const auto& status = std::get<StatusResponse>(r.body);
        idleTag_.clear();
        return Error{ErrorKind::Rejected,
                     "the server ended IDLE: " + statusName(status.status) + " " + status.text};
    }
    case IdleSignal::Nothing:
        break;
    }
    return std::nullopt;
}

// Each response goes to `ends` before countIdle, so the response that ends the exchange (the
// go-ahead, or the tagged OK) is never counted as news.
Result<Session::IdleNews, Error> Session::idleExchange(std::string_view command,
                                                       const IdleEnd& ends) {
    if (auto sent = sendBytes(command); !sent)
        return sent.error();
    IdleNews news;
    for (;;) {
        auto r = readResponse();
        if (!r)
            return r.error();
        if (auto outcome = ends(*r, news))
            return std::move(*outcome);
        if (auto err = countIdle(*r, news))
            return *err;
    }
}

// Stops at the first incomplete response without reading, so it never waits on the transport.
std::optional<Error> Session::countBufferedIdle(IdleNews& news) {
    for (;;) {
        auto buffered = bufferedResponse();
        if (!buffered)
            return buffered.error();
        if (!*buffered)
            return std::nullopt;
        if (auto err = countIdle(**buffered, news))
            return err;
    }
}

// Until the "+" arrives idleTag_ stays empty, so the lambda checks a tagged answer against the
// local tag. idleTag_ is set only on the go-ahead.
Result<Session::IdleNews, Error> Session::startIdle() {
    if (broken_)
        return Error{ErrorKind::Closed, "the connection has already failed"};
    answered_ = 0;
    const std::string tag = "qm" + std::to_string(++tagNumber_);
    auto result = idleExchange(
        tag + " IDLE\r\n",
        [&](const Response& r, const IdleNews& news) -> std::optional<Result<IdleNews, Error>> {
            if (r.kind == Response::Kind::Continuation) {
                idleTag_ = tag;
                return news;
            }
            if (r.kind != Response::Kind::Tagged)
                return std::nullopt;
            if (r.tag != tag)
                return malformed("an answer with the unknown tag " + r.tag);
            return idleRefused(std::get<StatusResponse>(r.body));
        });
    // What came in the same read as the go-ahead would otherwise wait in the buffer, unseen by
    // a caller that waits on the socket, until the next renewal.
    if (result) {
        if (auto err = countBufferedIdle(*result))
            result = *err;
    }
    if (!result && result.error().kind != ErrorKind::Rejected)
        broken_ = true;
    return result;
}

// Alternates draining the buffer with one zero-wait read, for up to maxReads reads. With maxReads
// 2 it drains, reads, drains, reads, drains, then returns with more set. A Timeout on a zero wait
// means nothing was waiting, and the call ends normally.
Result<Session::IdleNews, Error> Session::readIdle(std::size_t maxReads) {
    if (broken_ || idleTag_.empty())
        return Error{ErrorKind::Closed, "the session is not idling"};
    auto result = [&]() -> Result<IdleNews, Error> {
        IdleNews news;
        std::size_t reads = 0;
        for (;;) {
            if (auto err = countBufferedIdle(news))
                return *err;
            if (reads == maxReads) {
                news.more = true;
                return news;
            }
            ++reads;
            // With a zero wait the read does not block when nothing is there. The default wait is
            // restored right after, even when the read failed.
            transport_.setReadWait(std::chrono::milliseconds(0));
            auto more = readMore();
            transport_.setReadWait(std::nullopt);
            if (!more) {
                if (more.error().kind == ErrorKind::Timeout)
                    return news; // nothing more for now
                return more.error();
            }
        }
    }();
    // Any error here sets broken_, including the server ending the IDLE itself.
    if (!result)
        broken_ = true;
    return result;
}

// Reads until the IDLE's tagged answer, counting any news that comes before it. A tagged answer
// with another tag passes to countIdle, which calls it malformed.
Result<Session::IdleNews, Error> Session::endIdle() {
    if (broken_ || idleTag_.empty())
        return Error{ErrorKind::Closed, "the session is not idling"};
    auto result = idleExchange(
        "DONE\r\n",
        [&](const Response& r, const IdleNews& news) -> std::optional<Result<IdleNews, Error>> {
            if (r.kind != Response::Kind::Tagged || r.tag != idleTag_)
                return std::nullopt;
            idleTag_.clear();
            const auto& status = std::get<StatusResponse>(r.body);
            if (status.status != Status::Ok)
                return idleRefused(status);
            return news;
        });
    if (!result)
        broken_ = true;
    return result;
}

// The reply to LOGOUT is discarded. A BYE sent before the tagged OK goes through handleUntagged
// and is only remembered.
void Session::logout() {
    if (!broken_)
        (void)runCommand("LOGOUT", {{"LOGOUT", "", false}}, nullptr);
}

} // namespace qm::core::imap

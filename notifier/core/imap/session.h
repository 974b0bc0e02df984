#pragma once

#include "command.h"
#include "framing.h"
#include "idle.h"
#include "platform/wipe.h"
#include "response_parser.h"
#include "transport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core::imap {

// What EXAMINE told us about the inbox.
struct MailboxState {
    std::uint32_t uidValidity = 0; // 0 when the server gave none: UIDs are then not stable
    std::uint32_t exists = 0;
    std::uint32_t uidNext = 0; // 0 when the server gave none
};

// One IMAP client session over a transport, for reading an inbox without changing it: the
// inbox is opened read-only, sections are fetched with BODY.PEEK, and there is no command that
// stores flags, copies, moves or deletes. Every answer is read through the bounded framing;
// a server's hostile or broken answer ends the session with an error, never more memory.
// Call in this order: ReadGreeting, Login, ExamineInbox, then UidSearchUnseen and UidFetch as
// needed, and Logout. After an error only Logout makes sense.
class Session {
public:
    explicit Session(Transport& transport, Limits limits = {});

    // The first answer must be "* OK" or "* PREAUTH".
    Result<Done, Error> readGreeting();

    // LOGIN with each argument quoted, or sent as a literal when it holds CR, LF or bytes
    // above 127. Nothing is sent after a PREAUTH greeting. The buffers the command is built in
    // are wiped once it is sent. answerWait, when given, is how long the server may take to
    // answer it (see Transport::SetReadWait).
    Result<Done, Error> login(std::string_view user, std::string_view password,
                              std::optional<std::chrono::milliseconds> answerWait = std::nullopt);

    // EXAMINE "INBOX": read-only, so nothing the session does can change a flag.
    Result<MailboxState, Error> examineInbox();

    // UID SEARCH UNSEEN: the UIDs in the order the server gave them.
    Result<std::vector<std::uint32_t>, Error> uidSearchUnseen();

    // UID FETCH of the items for these UIDs, in as many commands as keep each line short.
    // Returns the data of every requested UID the server sent, in the order of `uids`; a UID
    // the server did not answer for (expunged meanwhile) is left out.
    Result<std::vector<FetchData>, Error> uidFetch(std::span<const std::uint32_t> uids,
                                                   const FetchItems& items);

    // CAPABILITY: what the server can do, upper-cased.
    Result<CapabilityData, Error> capabilities();

    // What the server said of the inbox while the session idled.
    struct IdleNews {
        std::size_t changes = 0; // EXISTS, EXPUNGE, RECENT and FETCH responses
        bool more = false;       // ReadIdle stopped at its read bound: bytes may still wait
    };

    // IDLE on the examined inbox: sends it and waits for the server's go-ahead within the
    // transport's time-outs. Changes the server reports meanwhile are counted, and so are those
    // complete responses that came after the go-ahead in the same read.
    Result<IdleNews, Error> startIdle();
    // While idling: the responses already here, after at most maxReads reads that do not wait
    // (the transport's read wait is zero meanwhile). A BYE ends the session with ErrorKind::Bye
    // once the server has closed; a tagged answer means the server ended the IDLE itself.
    Result<IdleNews, Error> readIdle(std::size_t maxReads);
    // DONE, and the server's OK to the IDLE within the transport's time-outs.
    Result<IdleNews, Error> endIdle();

    // LOGOUT, waiting for the server's answer within the transport's time-outs; errors are
    // of no interest at this point. Does nothing once the connection has failed (a time-out,
    // a broken answer), so a dead server costs no second wait.
    void logout();

    // The most memory the read buffer ever held: what a hostile server could make us take.
    std::size_t peakBufferBytes() const { return peak_; }

private:
    // One argument of a command and whether it goes as a literal. It may carry a password, so
    // it is wiped when it goes.
    struct Segment {
        std::string text;    // sent as it is
        std::string literal; // then, if `isLiteral`, {n} CRLF, the server's "+", and these bytes
        bool isLiteral = false;

        ~Segment() {
            platform::wipeText(text);
            platform::wipeText(literal);
        }
    };
    using Untagged = std::function<std::optional<Error>(Response&)>;

    Result<Response, Error> readResponse();
    // A response complete in the buffer, or nullopt when more bytes are needed.
    Result<std::optional<Response>, Error> bufferedResponse();
    // One read of the transport onto the buffer.
    Result<Done, Error> readMore();
    std::optional<Error> countIdle(const Response& r, IdleNews& news);
    // Counts the responses already complete in the buffer, reading nothing.
    std::optional<Error> countBufferedIdle(IdleNews& news);
    // The outcome a response gives the exchange it ends; nullopt for one it does not end.
    using IdleEnd =
        std::function<std::optional<Result<IdleNews, Error>>(const Response&, const IdleNews&)>;
    // Sends `command`, then counts what the idling server says until `ends` gives the outcome;
    // an error in reading or counting ends the exchange as well.
    Result<IdleNews, Error> idleExchange(std::string_view command, const IdleEnd& ends);
    Result<StatusResponse, Error> runCommand(std::string_view name, std::vector<Segment> segments,
                                             const Untagged& onUntagged);
    Result<Done, Error> waitForContinuation(const std::string& tag, std::string_view name,
                                            const Untagged& onUntagged);
    std::optional<Error> handleUntagged(Response& r, const Untagged& onUntagged);
    Result<Done, Error> sendBytes(std::string_view bytes);

    Transport& transport_;
    Limits limits_;
    std::string buffer_;
    std::size_t start_ = 0; // bytes of buffer_ already parsed
    FrameCursor cursor_;
    std::size_t peak_ = 0;
    std::size_t answered_ = 0; // bytes of answers to the running command
    unsigned tagNumber_ = 0;
    bool preauthenticated_ = false;
    std::string idleTag_;            // the running IDLE command's tag; empty when not idling
    std::optional<std::string> bye_; // the text of the server's BYE, once it came
    bool broken_ = false;            // the connection failed; no more commands
};

} // namespace qm::core::imap

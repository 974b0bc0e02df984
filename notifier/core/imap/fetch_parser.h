#pragma once

#include "framing.h"
#include "low_level_parser.h"
#include "result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core::imap {

// One address of an envelope; NIL parts are nullopt. The texts are as sent (RFC 2047 words
// still encoded).
struct Address {
    std::optional<std::string> name;
    std::optional<std::string> adl;
    std::optional<std::string> mailbox;
    std::optional<std::string> host;
    friend bool operator==(const Address&, const Address&) = default;
};

struct Envelope {
    std::optional<std::string> date;
    std::optional<std::string> subject;
    std::vector<Address> from;
    std::vector<Address> sender;
    std::vector<Address> replyTo;
    std::vector<Address> to;
    std::vector<Address> cc;
    std::vector<Address> bcc;
    std::optional<std::string> inReplyTo;
    std::optional<std::string> messageId;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// BODY[section]<origin> and its bytes; RFC822, RFC822.HEADER and RFC822.TEXT come as the
// sections "", "HEADER" and "TEXT".
struct BodySection {
    std::string section; // between the brackets, as sent
    std::optional<std::uint32_t> origin;
    std::optional<std::string> data; // nullopt for NIL
    friend bool operator==(const BodySection&, const BodySection&) = default;
};

// The attributes of one "* n FETCH (...)" response that a check reads; others are skipped.
struct FetchData {
    std::uint32_t sequence = 0;
    std::optional<std::uint32_t> uid;
    std::optional<std::vector<std::string>> flags;
    std::optional<std::string> internalDate; // as sent, e.g. "17-Jul-1996 02:44:25 -0700"
    std::optional<std::uint32_t> size;       // RFC822.SIZE
    std::optional<Envelope> envelope;
    std::optional<Value> bodyStructure; // BODYSTRUCTURE or BODY without a section
    std::vector<BodySection> sections;
    friend bool operator==(const FetchData&, const FetchData&) = default;
};

// envelope: "(" date SP subject SP from SP sender SP reply-to SP to SP cc SP bcc SP
// in-reply-to SP message-id ")"
Result<Envelope> parseEnvelope(std::string_view in, std::size_t& pos, const Limits& limits);

// "(" [address *address] ")" or NIL; a space between addresses is tolerated.
Result<std::vector<Address>> parseAddressList(std::string_view in, std::size_t& pos,
                                              const Limits& limits);

// The text between the brackets of BODY[...]: a part number, HEADER, HEADER.FIELDS (list),
// TEXT, MIME or nothing. Returns it as sent; pos ends past "]".
Result<std::string> parseSection(std::string_view in, std::size_t& pos, const Limits& limits);

// msg-att: "(" attribute SP value *(SP attribute SP value) ")", into data (sequence unset).
Result<FetchData> parseMessageAttributes(std::string_view in, std::size_t& pos,
                                         const Limits& limits);

} // namespace qm::core::imap

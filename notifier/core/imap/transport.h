#pragma once

#include "result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::core::imap {

// Why a connection or a session failed.
enum class ErrorKind {
    BadPort,        // port 0, negative or above 65535
    Lookup,         // the host name could not be resolved
    Refused,        // nobody listens there
    Unreachable,    // no route to the host
    ConnectTimeout, // no connection within the connect time-out
    Tls,            // the TLS handshake or a TLS record failed
    Certificate,    // the server's certificate chain is not trusted
    HostName,       // the certificate does not name the host
    Timeout,        // no answer within the read or write time-out
    Closed,         // the server closed the connection
    Io,             // another socket error
    Malformed,      // the server's answer is not IMAP
    TooBig,         // an answer beyond our bounds (line, literal, response)
    Greeting,       // the server did not greet with OK or PREAUTH
    Rejected,       // the server answered NO or BAD
    Bye,            // the server ended the session
    Unsendable,     // an argument that no IMAP command can carry (a NUL byte)
    Cancelled,      // given up by our side (the program quits, the account went)
};

struct Error {
    ErrorKind kind = ErrorKind::Io;
    std::string detail; // for people: what happened and where
};

// "kind: detail", e.g. "certificate: unable to get local issuer certificate".
std::string describe(const Error& error);

// Success without a value.
struct Done {};

// A byte stream to the server: the TLS connection, or a scripted one in tests.
class Transport {
public:
    virtual ~Transport() = default;
    // Sends all of bytes, or fails.
    virtual Result<Done, Error> write(std::string_view bytes) = 0;
    // Waits for bytes and reads at least one and at most into.size(); never returns 0.
    virtual Result<std::size_t, Error> readSome(std::span<char> into) = 0;
    // Lets the reads that follow wait up to `wait` for the server instead of the transport's
    // own read time-out; nullopt gives that back. One without time-outs ignores it.
    virtual void setReadWait(std::optional<std::chrono::milliseconds> wait) { (void)wait; }
    // The socket to wait on with poll(2) for bytes from the server; -1 when there is none.
    virtual int pollHandle() const { return -1; }
};

} // namespace qm::core::imap

/*
 * Turns an Error into the one-line text shown to people: a short fixed name for its kind, a colon,
 * a space and the detail.
 */
#include "transport.h"

namespace qm::core::imap {
namespace {

// With no default case every enumerator needs its own name here; a value outside the enum falls
// through to the generic word below.
const char* errorKindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::BadPort:
        return "bad port";
    case ErrorKind::Lookup:
        return "name lookup";
    case ErrorKind::Refused:
        return "refused";
    case ErrorKind::Unreachable:
        return "unreachable";
    case ErrorKind::ConnectTimeout:
        return "connect time-out";
    case ErrorKind::Tls:
        return "TLS";
    case ErrorKind::Certificate:
        return "certificate";
    case ErrorKind::HostName:
        return "host name";
    case ErrorKind::Timeout:
        return "time-out";
    case ErrorKind::Closed:
        return "closed";
    case ErrorKind::Io:
        return "I/O";
    case ErrorKind::Malformed:
        return "malformed answer";
    case ErrorKind::TooBig:
        return "answer too big";
    case ErrorKind::Greeting:
        return "greeting";
    case ErrorKind::Rejected:
        return "rejected";
    case ErrorKind::Bye:
        return "bye";
    case ErrorKind::Cancelled:
        return "cancelled";
    case ErrorKind::Unsendable:
        return "unsendable";
    }
    return "error";
}

} // namespace

// An empty detail still leaves the separator, e.g. "closed: ".
std::string describe(const Error& error) {
    return std::string(errorKindName(error.kind)) + ": " + error.detail;
}

} // namespace qm::core::imap

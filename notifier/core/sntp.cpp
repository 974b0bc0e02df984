/*
 * Resolves a time-server setting, sends one SNTP request over UDP and turns a matching answer into
 * a local time or a day. splitHostPort parses the setting, and sntpQuery resolves it and tries the
 * addresses in turn. The request carries a random transmit time from requestNonce, and awaitAnswer
 * drops every datagram that parseSntpAnswer rejects until the deadline. refreshNetworkDay runs a
 * query against the primary server and asks the fallback when the primary gives no usable day; an
 * exception thrown by a query counts as no answer. Nothing is kept between calls.
 */
#include "sntp.h"

#include "platform/unique_fd.h"
#include "text.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::core {
namespace {

using platform::UniqueFd;

// Lets a unique_ptr own the getaddrinfo list, so it is freed on every return path of sntpQuery,
// including the early return from inside the loop.
struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// An unpredictable transmit time: an answer must echo it, so stray or forged datagrams that
// do not are not taken for the server's.
NtpTimestamp requestNonce() {
    // Two draws fill the high and low halves of the timestamp.
    std::random_device random;
    const NtpTimestamp nonce = (NtpTimestamp{random()} << 32) | random();
    // Zero is never sent, so an answer whose originate field is all zero can never match the
    // request.
    return nonce == 0 ? 1 : nonce;
}

// The deadline is fixed once, so rejected datagrams do not stretch the wait. Each poll gets only
// the time still left.
OptionalTime awaitAnswer(int fd, NtpTimestamp sent, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // Larger than the 48-byte packet, so answers with extension fields still arrive in one read;
    // the parser looks only at the first 48 bytes.
    std::array<std::uint8_t, 1024> buffer{};
    for (;;) {
        // Rounded up, so 0.4 ms left becomes a 1 ms poll instead of ending the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        // A signal interrupted the wait: poll again with the remaining time recomputed.
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out; any other error also ends the wait.
        if (ready <= 0)
            return std::nullopt;
        // The socket is connected, so only datagrams from the server's address are delivered here.
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            // EAGAIN means poll reported data that was gone by the time recv ran, so listening
            // goes on.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt; // refused: nothing listens there
        }
        const SntpAnswer answer =
            parseSntpAnswer(std::span(buffer.data(), static_cast<std::size_t>(got)), sent);
        if (answer.error == SntpError::None)
            return localTimeFromSystem(answer.serverTime);
        // Not a valid answer to our request: keep listening until the time-out.
    }
}

} // namespace

// Examples: "[::1]:8123" gives host "::1" and port 8123; "host:123" gives port 123; "fe80::1" has
// two colons and is all host, with the default port.
std::optional<HostPort> splitHostPort(std::u16string_view server) {
    const std::string text = toUtf8(trimmed(server));
    HostPort result;
    std::string_view port;
    bool hasPort = false;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        // "[]" yields an empty host, which is rejected below.
        result.host = text.substr(1, close - 1);
        const std::string_view rest = std::string_view(text).substr(close + 1);
        if (!rest.empty()) {
            // Anything after the bracket other than ":port", such as "[::1]x", is rejected.
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
    } else {
        const auto colon = text.find(':');
        // Only a single colon splits off a port; two or more mean a bare IPv6 address.
        if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
            result.host = text.substr(0, colon);
            port = std::string_view(text).substr(colon + 1);
            hasPort = true;
        } else {
            result.host = text; // a name, or a bare IPv6 address
        }
    }
    if (result.host.empty())
        return std::nullopt;
    if (hasPort) {
        // At most five digits, so the value cannot overflow before the range check.
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        for (char c : port) {
            // A sign or a space in the port, as in "host:+1", is rejected.
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // For example "0" and "70000" are refused.
        if (value == 0 || value > 65535)
            return std::nullopt;
        result.port = static_cast<std::uint16_t>(value);
    }
    return result;
}

OptionalTime sntpQuery(std::u16string_view server, std::chrono::milliseconds timeout) {
    const auto target = splitHostPort(server);
    if (!target)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    // The port is always passed as digits, so no service-name lookup is wanted.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target->host.c_str(), std::to_string(target->port).c_str(), &hints, &found) !=
        0)
        return std::nullopt;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    // The first address that takes the request is the one waited on; an address this machine
    // cannot reach (no IPv6 route, say) is passed over at once.
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        // SOCK_CLOEXEC keeps the socket from being inherited by programs started later.
        const UniqueFd fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                                   address->ai_protocol));
        // Connecting a UDP socket sends nothing; it fixes the peer and fails at once for an
        // address with no route.
        if (fd.get() < 0 || ::connect(fd.get(), address->ai_addr, address->ai_addrlen) != 0)
            continue;
        const NtpTimestamp sent = requestNonce();
        const auto request = buildSntpRequest(sent);
        // A short send counts as failure, and the next address is tried.
        if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            continue;
        // Once a request is out, the outcome for this address is final, even with no answer; other
        // addresses are not tried.
        return awaitAnswer(fd.get(), sent, timeout);
    }
    return std::nullopt;
}

OptionalDay refreshNetworkDay(std::u16string_view primary, std::u16string_view fallback,
                              const TimeQuery& query) {
    const auto day = [&](std::u16string_view server) -> OptionalDay {
        try {
            const OptionalTime time = query(server);
            // A time before kDayZero is treated like no answer.
            if (!time || *time < LocalTime{kDayZero})
                return std::nullopt;
            return dayOf(*time);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const OptionalDay netDay = day(primary);
    // A primary day before kFirstNetworkDay, or no day at all, passes the decision to the
    // fallback. The fallback's day is taken with only the kDayZero check.
    if (netDay && *netDay >= kFirstNetworkDay)
        return netDay;
    return day(fallback);
}

// Each server gets sntpQuery's default 1000 ms wait, so both servers failing costs about two
// seconds plus name resolution.
OptionalDay refreshNetworkDay(std::u16string_view primary, std::u16string_view fallback) {
    return refreshNetworkDay(primary, fallback,
                             [](std::u16string_view server) { return sntpQuery(server); });
}

} // namespace qm::core

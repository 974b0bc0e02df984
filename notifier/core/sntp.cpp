#include "sntp.h"

#include "platform/unique_fd.h"
#include "text.h"

#include <cerrno>
#include <cmath>
#include <ctime>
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

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr double kUnixEpochDay = 25569; // 1970-01-01 as a date-time

// An unpredictable transmit time: an answer must echo it, so stray or forged datagrams that
// do not are not taken for the server's.
NtpTimestamp requestNonce() {
    std::random_device random;
    const NtpTimestamp nonce = (NtpTimestamp{random()} << 32) | random();
    return nonce == 0 ? 1 : nonce;
}

std::optional<DateTime> awaitAnswer(int fd, NtpTimestamp sent, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::array<std::uint8_t, 1024> buffer{};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt; // refused: nothing listens there
        }
        const SntpAnswer answer =
            parseSntpAnswer(std::span(buffer.data(), static_cast<std::size_t>(got)), sent);
        if (answer.error == SntpError::None)
            return localDateTimeFromUnix(answer.unixSeconds);
        // Not a valid answer to our request: keep listening until the time-out.
    }
}

} // namespace

DateTime localDateTimeFromUnix(double unixSeconds) {
    const double whole = std::floor(unixSeconds);
    const double fraction = unixSeconds - whole;
    const auto t = static_cast<std::time_t>(whole);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        return kUnixEpochDay + unixSeconds / 86400.0;
    const auto day = static_cast<double>(daysFromCivil(local.tm_year + 1900,
                                                       static_cast<unsigned>(local.tm_mon + 1),
                                                       static_cast<unsigned>(local.tm_mday)));
    // A leap second (":60") counts as the day's last second, not as the next day.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + second + fraction;
    return kUnixEpochDay + day + seconds / 86400.0;
}

std::optional<HostPort> splitHostPort(std::u16string_view server) {
    const std::string text = toUtf8(trimmed(server));
    HostPort result;
    std::string_view port;
    bool hasPort = false;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        result.host = text.substr(1, close - 1);
        const std::string_view rest = std::string_view(text).substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
    } else {
        const auto colon = text.find(':');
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
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        result.port = static_cast<std::uint16_t>(value);
    }
    return result;
}

std::optional<DateTime> sntpQuery(std::u16string_view server, std::chrono::milliseconds timeout) {
    const auto target = splitHostPort(server);
    if (!target)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target->host.c_str(), std::to_string(target->port).c_str(), &hints, &found) !=
        0)
        return std::nullopt;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    // The first address that takes the request is the one waited on; an address this machine
    // cannot reach (no IPv6 route, say) is passed over at once.
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        const UniqueFd fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                                   address->ai_protocol));
        if (fd.get() < 0 || ::connect(fd.get(), address->ai_addr, address->ai_addrlen) != 0)
            continue;
        const NtpTimestamp sent = requestNonce();
        const auto request = buildSntpRequest(sent);
        if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            continue;
        return awaitAnswer(fd.get(), sent, timeout);
    }
    return std::nullopt;
}

std::int32_t refreshNetworkDay(std::u16string_view primary, std::u16string_view fallback,
                               const TimeQuery& query) {
    const auto day = [&](std::u16string_view server) -> std::int32_t {
        try {
            const std::optional<DateTime> dateTime = query(server);
            if (!dateTime || !(*dateTime >= 0 && *dateTime < 2147483648.0))
                return 0;
            return static_cast<std::int32_t>(*dateTime);
        } catch (const std::exception&) {
            return 0;
        }
    };
    const std::int32_t netDay = day(primary);
    if (netDay > 9998)
        return netDay;
    return day(fallback);
}

std::int32_t refreshNetworkDay(std::u16string_view primary, std::u16string_view fallback) {
    return refreshNetworkDay(primary, fallback,
                             [](std::u16string_view server) { return sntpQuery(server); });
}

} // namespace qm::core

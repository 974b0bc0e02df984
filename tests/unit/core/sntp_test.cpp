#include "notifier/core/sntp.h"
#include "notifier/core/text.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm::core {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kNtpJune1 = 3926232000;                // 2024-06-01 12:00:00 UTC
constexpr LocalDay kDayJune1{std::chrono::year{2024} / 6 / 1}; // its day

// A UTC moment, to the millisecond, `ms` after the Unix epoch.
std::chrono::sys_time<std::chrono::milliseconds> unixMs(std::int64_t ms) {
    return std::chrono::sys_time<std::chrono::milliseconds>{std::chrono::milliseconds{ms}};
}

// A day's 86400 seconds later, given to fallback servers so a test can tell whose answer was
// taken.
constexpr std::uint32_t kNtpJune2 = kNtpJune1 + 86400;

// A valid server answer to `request`, transmit time `seconds` and half a second.
Bytes serverAnswer(std::span<const std::uint8_t> request, std::uint32_t seconds) {
    Bytes answer(48, 0);
    // Leap indicator 0, version 4 and mode 4 (server) pack into 0x24; byte 1 is stratum 2.
    answer[0] = (0 << 6) | (4 << 3) | 4;
    answer[1] = 2;
    // The request's transmit timestamp, bytes 40 to 47, is echoed into the originate field at 24
    // to 31, which the parser checks.
    for (std::size_t i = 0; i < 8 && 40 + i < request.size(); ++i)
        answer[24 + i] = request[40 + i];
    // Writes `seconds` big-endian into bytes 40 to 43; byte 44's top bit makes the fraction
    // 0x80000000, half a second.
    for (std::size_t i = 0; i < 4; ++i)
        answer[40 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
    answer[44] = 0x80;
    return answer;
}

class ZoneFixture : public ::testing::Test {
protected:
    // Resetting TZ before and after each test keeps a setZone in one test from shifting another's
    // local times; tzset makes the C library reread it.
    void SetUp() override { setZone("UTC"); }
    void TearDown() override { setZone("UTC"); }
    static void setZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
};

// A time server of the test's own on 127.0.0.1: for each request it waits `delay`, then sends
// what the script returns (nothing, one datagram or several).
class LoopbackResponder {
public:
    using Script = std::function<std::vector<Bytes>(std::span<const std::uint8_t> request)>;

    // Binding with port 0 lets the system choose a free port, which getsockname reads back; any
    // failure throws before the thread starts.
    explicit LoopbackResponder(Script script, std::chrono::milliseconds delay = 0ms)
        : script_(std::move(script)), delay_(delay) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(address.sin_port);
        // The thread starts last, once fd_ and port_ are set.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackResponder() {
        // The loop polls and sleeps in short steps that check stop_, so join returns soon; the
        // socket is closed only after the thread has left.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::u16string server() const {
        const std::string text = "127.0.0.1:" + std::to_string(port_);
        // Widens each ASCII character, enough for a dotted address and a port.
        return std::u16string(text.begin(), text.end());
    }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            // The 20 ms poll timeout lets the loop notice stop_ even when no request arrives.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            std::array<std::uint8_t, 512> request{};
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(fd_, request.data(), request.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &size);
            if (got < 0)
                continue;
            // Counted before the delay, so a server too slow to answer in time still shows one
            // request.
            ++requests_;
            for (auto waited = 0ms; waited < delay_ && !stop_; waited += 10ms)
                std::this_thread::sleep_for(10ms);
            // Replies go to the sender's address, one datagram per Bytes the script returns,
            // possibly none.
            for (const Bytes& datagram :
                 script_(std::span(request.data(), static_cast<std::size_t>(got))))
                ::sendto(fd_, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), size);
        }
    }

    Script script_;
    std::chrono::milliseconds delay_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

LoopbackResponder::Script answering(std::uint32_t seconds) {
    return [seconds](std::span<const std::uint8_t> request) {
        return std::vector<Bytes>{serverAnswer(request, seconds)};
    };
}

// A loopback port where nothing listens.
std::u16string closedServer() {
    // Binds a loopback port the system picks, reads it, then closes the socket, leaving that port
    // with nothing behind it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    const std::string text = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return std::u16string(text.begin(), text.end());
}

TEST(SntpPacket, RequestIsVersionFourClientWithOurTransmitTime) {
    // 0x23 is leap indicator 0, version 4, mode 3 (client); 0x0102030405060708 lands big-endian as
    // bytes 1 to 8 at offset 40, and the rest stays zero.
    const auto request = buildSntpRequest(0x0102030405060708);
    Bytes expected(48, 0);
    expected[0] = 0x23;
    for (std::uint8_t i = 0; i < 8; ++i)
        expected[40 + i] = i + 1;
    EXPECT_EQ(Bytes(request.begin(), request.end()), expected);
}

TEST(SntpPacket, AnswerChecks) {
    const NtpTimestamp sent = 0x1122334455667788;
    const Bytes valid = serverAnswer(buildSntpRequest(sent), kNtpJune1);
    struct Row {
        const char* name;
        std::function<void(Bytes&)> change;
        SntpError error;
        // The byte where the check failed: the received length for a short answer, 1 for stratum,
        // 24 for the originate field, 40 for the transmit time.
        std::size_t offset;
    } rows[] = {
        {"valid", [](Bytes&) {}, SntpError::None, 0},
        {"extra bytes after 48 ignored", [](Bytes& b) { b.resize(68, 0xEE); }, SntpError::None, 0},
        {"47 bytes", [](Bytes& b) { b.resize(47); }, SntpError::TooShort, 47},
        {"empty", [](Bytes& b) { b.clear(); }, SntpError::TooShort, 0},
        {"client mode echoed", [](Bytes& b) { b[0] = 0x23; }, SntpError::NotServer, 0},
        {"version 0", [](Bytes& b) { b[0] = 0x04; }, SntpError::BadVersion, 0},
        {"clock not set", [](Bytes& b) { b[0] |= 0xC0; }, SntpError::Unsynchronised, 0},
        {"kiss of death", [](Bytes& b) { b[1] = 0; }, SntpError::BadStratum, 1},
        {"stratum 16", [](Bytes& b) { b[1] = 16; }, SntpError::BadStratum, 1},
        {"answer to another request", [](Bytes& b) { b[31] ^= 1; }, SntpError::NotOurRequest, 24},
        {"no transmit time", [](Bytes& b) { std::fill(b.begin() + 40, b.end(), 0); },
         SntpError::NoTime, 40},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes answer = valid;
        r.change(answer);
        const SntpAnswer parsed = parseSntpAnswer(answer, sent);
        EXPECT_EQ(parsed.error, r.error);
        EXPECT_EQ(parsed.offset, r.offset);
        if (r.error == SntpError::None) {
            // 3926232000 less the 2208988800 seconds from 1900 to 1970 is 1717243200; byte 44 adds
            // 500 ms.
            EXPECT_EQ(parsed.serverTime, unixMs(1717243200500));
        }
    }
}

TEST(SntpPacket, TimestampEras) {
    EXPECT_EQ(systemTimeFromNtp(NtpTimestamp{kNtpJune1} << 32), unixMs(1717243200000));
    // 0x80000000 is 2147483648 s, minus 2208988800 gives -61505152 s; 16 with the top bit clear is
    // read in the next era as 16 + 4294967296 - 2208988800 = 2085978512 s.
    EXPECT_EQ(systemTimeFromNtp(NtpTimestamp{0x80000000} << 32), unixMs(-61505152000)); // 1968
    // Top bit clear: after the 2036 rollover, not before 1968.
    EXPECT_EQ(systemTimeFromNtp(NtpTimestamp{16} << 32), unixMs(2085978512000));
    // The fraction is cut to the millisecond.
    EXPECT_EQ(systemTimeFromNtp((NtpTimestamp{kNtpJune1} << 32) | 0xFFFFFFFFu),
              unixMs(1717243200999));
}

TEST_F(ZoneFixture, LocalDateTimeFollowsTheZone) {
    using namespace std::chrono;
    const LocalTime epoch{local_days{year{1970} / 1 / 1}};
    EXPECT_EQ(localTimeFromSystem(unixMs(0)), epoch);
    EXPECT_EQ(localTimeFromSystem(unixMs(1717243200500)),
              LocalTime{kDayJune1} + hours{12} + milliseconds{500});
    // A POSIX TZ string for a zone 3 hours ahead of UTC: 12:00 + 11 h is 23:00 UTC, 02:00 on the
    // next local day.
    setZone("<+03>-3");
    EXPECT_EQ(localTimeFromSystem(unixMs(0)), epoch + hours{3});
    EXPECT_EQ(localTimeFromSystem(unixMs((1717243200 + 11 * 3600) * 1000LL)),
              LocalTime{kDayJune1 + days{1}} + hours{2});
}

TEST(SntpServer, HostAndPort) {
    // Rows show the default port 123, trimmed spaces, brackets for an IPv6 address with a port, a
    // bare "::1" taken whole as host, ports 1 to 65535, and no empty host or port.
    struct Row {
        std::u16string in;
        std::optional<std::string> host;
        std::uint16_t port;
    } rows[] = {
        {u"pool.ntp.org", "pool.ntp.org", 123},
        {u" time.google.com ", "time.google.com", 123},
        {u"127.0.0.1:12345", "127.0.0.1", 12345},
        {u"[::1]:5000", "::1", 5000},
        {u"[::1]", "::1", 123},
        {u"::1", "::1", 123},
        {u"host:65535", "host", 65535},
        {u"", std::nullopt, 0},
        {u":123", std::nullopt, 0},
        {u"host:", std::nullopt, 0},
        {u"host:0", std::nullopt, 0},
        {u"host:65536", std::nullopt, 0},
        {u"host:12a", std::nullopt, 0},
        {u"[::1", std::nullopt, 0},
        {u"[::1]x", std::nullopt, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(toUtf8(r.in));
        const auto split = splitHostPort(r.in);
        ASSERT_EQ(split.has_value(), r.host.has_value());
        if (split) {
            EXPECT_EQ(split->host, *r.host);
            EXPECT_EQ(split->port, r.port);
        }
    }
}

constexpr LocalDay kEarlier{std::chrono::year{2023} / 3 / 15};

LocalTime at(LocalDay day, int hour) {
    return LocalTime{day} + std::chrono::hours{hour};
}

TEST(RefreshNetworkDay, FallbackOnlyWhenThePrimaryGivesADayTooEarly) {
    using std::chrono::days;
    // A primary day on or after kFirstNetworkDay is taken alone; otherwise the fallback is asked
    // and its day replaces the primary's, and a fallback time before kDayZero yields no day.
    struct Row {
        const char* name;
        OptionalTime primary, fallback;
        OptionalDay netDay;
        bool fallbackAsked;
    } rows[] = {
        {"primary's date", at(kDayJune1, 16), at(kEarlier, 0), kDayJune1, false},
        {"its first day is enough", at(kFirstNetworkDay, 4), at(kEarlier, 0), kFirstNetworkDay,
         false},
        {"the day before asks the fallback", at(kFirstNetworkDay - days{1}, 21), at(kEarlier, 0),
         kEarlier, true},
        {"no primary date", std::nullopt, at(kEarlier, 12), kEarlier, true},
        {"fallback's result stands", at(kDayZero + days{100}, 0), at(kDayZero + days{200}, 12),
         kDayZero + days{200}, true},
        {"a date before the calendar's first day is none", std::nullopt, at(kDayZero - days{1}, 12),
         std::nullopt, true},
        {"neither", std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bool fallbackAsked = false;
        const OptionalDay netDay =
            refreshNetworkDay(u"primary", u"fallback", [&](std::u16string_view server) {
                if (server == u"primary")
                    return r.primary;
                fallbackAsked = true;
                return r.fallback;
            });
        EXPECT_EQ(netDay, r.netDay);
        EXPECT_EQ(fallbackAsked, r.fallbackAsked);
    }
    // A query that throws for the primary counts as no answer, and the fallback's day is returned.
    const OptionalDay netDay = refreshNetworkDay(u"a", u"b", [](std::u16string_view server) {
        if (server == u"a")
            throw std::runtime_error("broken");
        return OptionalTime(at(kEarlier, 0));
    });
    EXPECT_EQ(netDay, kEarlier);
}

using SntpLoopback = ZoneFixture;

TEST_F(SntpLoopback, PrimaryAnswers) {
    LoopbackResponder primary(answering(kNtpJune1));
    LoopbackResponder fallback(answering(kNtpJune2));
    EXPECT_EQ(refreshNetworkDay(primary.server(), fallback.server()), kDayJune1);
    // A good primary answer ends the search without touching the fallback.
    EXPECT_EQ(fallback.requests(), 0);
}

TEST_F(SntpLoopback, PrimaryTooSlowLeadsToFallback) {
    LoopbackResponder primary(answering(kNtpJune1), 1500ms);
    LoopbackResponder fallback(answering(kNtpJune2));
    EXPECT_EQ(refreshNetworkDay(primary.server(), fallback.server()),
              kDayJune1 + std::chrono::days{1});
    // One request only, so no retry; with the next test, the wait for the primary must exceed 300
    // ms and stay under 1500 ms.
    EXPECT_EQ(primary.requests(), 1);
}

TEST_F(SntpLoopback, PrimaryWithinTheTimeOutIsTaken) {
    LoopbackResponder primary(answering(kNtpJune1), 300ms);
    LoopbackResponder fallback(answering(kNtpJune2));
    EXPECT_EQ(refreshNetworkDay(primary.server(), fallback.server()), kDayJune1);
}

TEST_F(SntpLoopback, BothFailingGiveZero) {
    LoopbackResponder silent([](std::span<const std::uint8_t>) { return std::vector<Bytes>{}; });
    EXPECT_EQ(refreshNetworkDay(silent.server(), closedServer()), std::nullopt);
    // The silent server is asked exactly once.
    EXPECT_EQ(silent.requests(), 1);
    EXPECT_EQ(refreshNetworkDay(u"", u"host:0"), std::nullopt);
}

TEST_F(SntpLoopback, ShortAnswerFromPrimaryLeadsToFallback) {
    LoopbackResponder primary([](std::span<const std::uint8_t> request) {
        Bytes answer = serverAnswer(request, kNtpJune1);
        // One byte short of a full answer.
        answer.resize(47);
        return std::vector<Bytes>{answer};
    });
    LoopbackResponder fallback(answering(kNtpJune2));
    EXPECT_EQ(refreshNetworkDay(primary.server(), fallback.server()),
              kDayJune1 + std::chrono::days{1});
}

TEST_F(SntpLoopback, MalformedAnswersGiveNothing) {
    struct Row {
        const char* name;
        std::function<void(Bytes&)> change;
    } rows[] = {
        {"short", [](Bytes& b) { b.resize(20); }},
        {"client mode", [](Bytes& b) { b[0] = 0x23; }},
        {"another request's answer", [](Bytes& b) { b[24] ^= 0xFF; }},
        {"kiss of death", [](Bytes& b) { b[1] = 0; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LoopbackResponder server([&](std::span<const std::uint8_t> request) {
            Bytes answer = serverAnswer(request, kNtpJune1);
            r.change(answer);
            return std::vector<Bytes>{answer};
        });
        // Each row has its own responder, destroyed at the end of the iteration; a 300 ms wait
        // yields nothing for any of these answers.
        EXPECT_EQ(sntpQuery(server.server(), 300ms), std::nullopt);
    }
}

TEST_F(SntpLoopback, ValidAnswerAfterAStrayOneIsTaken) {
    LoopbackResponder server([](std::span<const std::uint8_t> request) {
        // A 12-byte datagram arrives first; sntpQuery must skip it and keep waiting for the valid
        // one.
        return std::vector<Bytes>{Bytes(12, 0xAB), serverAnswer(request, kNtpJune1)};
    });
    const auto dateTime = sntpQuery(server.server(), 1000ms);
    ASSERT_TRUE(dateTime.has_value());
    // Under the fixture's UTC the answer's 12:00:00 plus half a second is also the local time.
    EXPECT_EQ(*dateTime, LocalTime{kDayJune1} + std::chrono::hours{12} + 500ms);
}

} // namespace
} // namespace qm::core

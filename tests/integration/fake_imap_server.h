#pragma once

#include "test_certificates.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using SSL = struct ssl_st;

namespace qm::test {

// A loopback server of our own for what a real IMAP server will not do: it accepts one
// connection on 127.0.0.1, does the TLS handshake with the given certificate (or none, in
// plain mode) and plays a script against the client, on a thread of its own. Every wait of the
// server is bounded (10 s), so a test that goes wrong cannot hang on it.
class FakeImapServer {
public:
    class Peer {
    public:
        // Sends bytes; false once the client has gone.
        bool send(std::string_view bytes);
        // The client's next line with its CRLF; nullopt when the client closed or was silent.
        std::optional<std::string> readLine();
        // Waits until the client closes the connection.
        void waitForClose();
        // Which connection this is, from 0.
        int index() const { return index_; }

    private:
        friend class FakeImapServer;
        long receive(char* into, std::size_t size);
        int fd_ = -1;
        SSL* ssl_ = nullptr;
        std::string buffer_;
        int index_ = 0;
    };
    using Script = std::function<void(Peer&)>;
    enum class Mode { Tls, Plain };

    // Plays the script on each of `connections` connections in turn.
    FakeImapServer(const CertAndKey& certificate, Script script, Mode mode = Mode::Tls,
                   int connections = 1);
    // Wakes the thread if it still waits and joins it.
    ~FakeImapServer();
    FakeImapServer(const FakeImapServer&) = delete;
    FakeImapServer& operator=(const FakeImapServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void serve(const CertAndKey& certificate, const Script& script, Mode mode, int index);

    int listenFd_ = -1;
    std::mutex clientMutex_; // clientFd_ is closed by the thread and shut down by the destructor
    int clientFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace qm::test

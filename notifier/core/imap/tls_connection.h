#pragma once

#include "cancellation.h"
#include "transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace qm::core::imap {

// How long the TLS handshake, and each read or write, may wait unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultIoTimeout{5000};

struct ConnectOptions {
    std::chrono::milliseconds connectTimeout{5000}; // name lookup and TCP connect together
    std::chrono::milliseconds ioTimeout = kDefaultIoTimeout;
    // When given, raising it ends every wait of the connection, its set-up included.
    std::shared_ptr<const Cancellation> cancel;
};

// Has the kernel probe a quiet TCP connection: one that died with the network or over a sleep
// of the computer then fails within about two minutes (idle 60 s, four probes 15 s apart)
// instead of waiting silently for ever. The probes cost no wake-up of the process. Other
// sockets are left as they are; false when the options could not be set.
bool enableKeepAlive(int fd);

// A TLS client connection from its first byte (implicit TLS), TLS 1.2 or later. The server's
// chain is verified against the system's roots (SSL_CERT_FILE and SSL_CERT_DIR, when set, take
// their place) and its certificate must name the host. Every wait is bounded by the options.
class TlsConnection final : public Transport {
public:
    static Result<std::unique_ptr<TlsConnection>, Error>
    open(const std::string& host, std::int32_t port, const ConnectOptions& options = {});
    // Says goodbye to the server (close_notify, without waiting) and closes the socket.
    ~TlsConnection() override;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    Result<Done, Error> write(std::string_view bytes) override;
    Result<std::size_t, Error> readSome(std::span<char> into) override;
    void setReadWait(std::optional<std::chrono::milliseconds> wait) override;
    int pollHandle() const override { return fd_; }

    // The negotiated protocol, e.g. "TLSv1.3".
    std::string protocol() const;

private:
    struct SslCtxFree {
        void operator()(SSL_CTX* ctx) const;
    };
    struct SslFree {
        void operator()(SSL* ssl) const;
    };
    // Only Open makes connections; the key keeps the constructor usable by make_unique alone.
    struct Key {
        explicit Key() = default;
    };

public:
    TlsConnection(Key, int fd, std::unique_ptr<SSL_CTX, SslCtxFree> ctx,
                  std::unique_ptr<SSL, SslFree> ssl, const ConnectOptions& options);

private:
    int fd_ = -1; // owned: closed by the destructor
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
    ConnectOptions options_;
    std::optional<std::chrono::milliseconds> readWait_; // in place of options_.ioTimeout
};

} // namespace qm::core::imap

#include "fake_imap_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {
namespace {

constexpr int kWaitSeconds = 10;

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

} // namespace

// In plain mode recv returns 0 on close and a negative value on error or time-out. In TLS mode
// every failure, close included, becomes -1, and callers treat anything at or below 0 as the end.
long FakeImapServer::Peer::receive(char* into, std::size_t size) {
    if (ssl_ == nullptr)
        return recv(fd_, into, size, 0);
    std::size_t got = 0;
    return SSL_read_ex(ssl_, into, size, &got) == 1 ? static_cast<long>(got) : -1;
}

bool FakeImapServer::Peer::send(std::string_view bytes) {
    // Loops because a plain send may take fewer bytes than offered. MSG_NOSIGNAL keeps a vanished
    // client from raising SIGPIPE.
    while (!bytes.empty()) {
        std::size_t sent = 0;
        if (ssl_ != nullptr) {
            if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent) != 1)
                return false;
        } else {
            const long n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent = static_cast<std::size_t>(n);
        }
        bytes.remove_prefix(sent);
    }
    return true;
}

std::optional<std::string> FakeImapServer::Peer::readLine() {
    for (;;) {
        // Returns the line with its CRLF and keeps the rest for the next call. Given "a1 LOGIN u
        // p\r\na2 NOOP\r\n", it returns the first line and leaves "a2 NOOP\r\n" in buffer_.
        if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string line = buffer_.substr(0, end + 2);
            buffer_.erase(0, end + 2);
            return line;
        }
        char chunk[4096];
        const long n = receive(chunk, sizeof chunk);
        // A close, an error or the receive time-out all return nullopt, and any partial line stays
        // unread in the buffer.
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void FakeImapServer::Peer::waitForClose() {
    char chunk[4096];
    // Discards data until receive reports close, error or the time-out.
    while (receive(chunk, sizeof chunk) > 0) {
    }
}

FakeImapServer::FakeImapServer(const CertAndKey& certificate, Script script, Mode mode,
                               int connections) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so bind takes a free port and getsockname reads back which one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listenFd_ >= 0)
            close(listenFd_);
        throw std::runtime_error("the fake server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // The thread gets its own copies of the certificate paths and the script. It stops early once
    // the destructor sets stopping_.
    thread_ = std::thread([this, certificate, script = std::move(script), mode, connections] {
        for (int i = 0; i < connections && !stopping_; ++i)
            serve(certificate, script, mode, i);
    });
}

FakeImapServer::~FakeImapServer() {
    stopping_ = true;
    // Shutting down the listening socket ends a pending poll in serve at once instead of after the
    // full wait.
    shutdown(listenFd_, SHUT_RDWR);
    {
        std::lock_guard lock(clientMutex_);
        // Shutting down the client socket wakes a script blocked in a read. The lock keeps serve
        // from closing and clearing clientFd_ at the same moment.
        if (clientFd_ >= 0)
            shutdown(clientFd_, SHUT_RDWR);
    }
    thread_.join();
    close(listenFd_);
}

void FakeImapServer::serve(const CertAndKey& certificate, const Script& script, Mode mode,
                           int index) {
    // Writing to a client that has gone raises SIGPIPE; on this thread it stays pending, unseen.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    // Waits at most kWaitSeconds for a client. A time-out, an error or revents without POLLIN (as
    // after shutdown) ends this connection's turn without a script.
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, kWaitSeconds * 1000) <= 0 || (p.revents & POLLIN) == 0)
        return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    {
        std::lock_guard lock(clientMutex_);
        clientFd_ = fd;
    }
    // These time-outs bound every later read and write on the socket, the TLS handshake included.
    const timeval wait{kWaitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);

    Peer peer;
    peer.fd_ = fd;
    peer.index_ = index;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
    bool ready = true;
    // Any failing step of TLS setup or the handshake leaves ready false. The script is then
    // skipped and the socket is simply closed.
    if (mode == Mode::Tls) {
        ctx.reset(SSL_CTX_new(TLS_server_method()));
        ready =
            ctx && SSL_CTX_use_certificate_chain_file(ctx.get(), certificate.cert.c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(ctx.get(), certificate.key.c_str(), SSL_FILETYPE_PEM) == 1;
        if (ready) {
            ssl.reset(SSL_new(ctx.get()));
            ready = ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1;
            peer.ssl_ = ssl.get();
        }
    }
    if (ready) {
        script(peer);
        // Sends close_notify so the client sees an orderly TLS close. The unique_ptrs free ssl and
        // ctx afterwards.
        if (ssl)
            SSL_shutdown(ssl.get());
    }
    // clientFd_ is cleared under the lock before close, so the destructor cannot shut down a
    // closed descriptor.
    std::lock_guard lock(clientMutex_);
    clientFd_ = -1;
    close(fd);
}

} // namespace qm::test

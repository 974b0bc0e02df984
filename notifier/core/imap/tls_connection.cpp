/*
 * Opens a TLS-protected TCP connection to a server and moves bytes over it with deadlines and
 * optional cancellation. open checks the port and host and builds an OpenSSL client context that
 * needs TLS 1.2 or later and verifies the peer against the default roots and the host's name or
 * address. It then resolves the host on a detached thread, connects to each address in turn and
 * runs the handshake. The socket stays non-blocking, so the handshake, write and readSome loop on
 * OpenSSL's want-read and want-write results and wait in waitFor. waitFor polls the socket
 * together with the cancellation's handle. Each OpenSSL call that may write runs inside a
 * SigpipeHold.
 */
#include "tls_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm::core::imap {
namespace {

using Clock = std::chrono::steady_clock;

// Builds an Error from a kind and a text; the failures in this file are built through it.
Error fail(ErrorKind kind, std::string detail) {
    return {kind, std::move(detail)};
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE once the server has gone.
// The signal is held back on this thread while we talk TLS and a pending one is swallowed, so a
// closed connection is an error and never the end of the program.
class SigpipeHold {
public:
    // Notes whether a SIGPIPE was already pending before blocking it, so the destructor swallows
    // only signals raised while the hold was in place.
    SigpipeHold() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    // sigtimedwait with a zero timeout takes pending SIGPIPEs without waiting, looping until none
    // is left. A signal that was pending beforehand is left for the restored mask to deliver.
    ~SigpipeHold() {
        if (!alreadyPending_) {
            const timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool alreadyPending_ = false;
};

// Owns a descriptor until release hands it on, and closes it on every early return in connectTcp
// and open.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0)
            close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

int millisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..1,000,000 ms so the value fits poll's int timeout; a longer deadline is
    // reached over several waits. With 2,500,000 ms left the result is 1,000,000.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
}

enum class Wait { Ready, TimedOut, Cancelled };

// A cancellation without a descriptor is looked at this often.
constexpr int kCancelLookMs = 100;

// Waits until fd is ready for `events`, the deadline passes or the wait is cancelled.
Wait waitFor(int fd, short events, Clock::time_point deadline, const Cancellation* cancel) {
    // The flag is checked first, then the socket and the cancellation's handle are polled
    // together. poll ignores a handle of -1, so without one each wait is cut to kCancelLookMs and
    // the flag is checked again on the next turn.
    for (;;) {
        if (cancel != nullptr && cancel->raised())
            return Wait::Cancelled;
        pollfd p[2] = {{fd, events, 0}, {cancel ? cancel->pollHandle() : -1, POLLIN, 0}};
        int wait = millisLeft(deadline);
        if (cancel != nullptr && cancel->pollHandle() < 0)
            wait = std::min(wait, kCancelLookMs);
        // A return of 0 before the deadline, caused by the capped wait, just loops, and so does
        // EINTR.
        const int rc = poll(p, 2, wait);
        // Cancellation wins when both descriptors are ready.
        if (rc > 0 && (p[1].revents & POLLIN) != 0)
            return Wait::Cancelled;
        if (rc > 0)
            return Wait::Ready;
        if (rc == 0 && millisLeft(deadline) == 0)
            return Wait::TimedOut;
        if (rc < 0 && errno != EINTR)
            return Wait::Ready; // let the next call report the socket's error
    }
}

Error cancelled() {
    return fail(ErrorKind::Cancelled, "the connection was given up");
}

// Describes only the most recent queued OpenSSL error. Callers clear the queue before each
// operation, so the error belongs to that call.
std::string opensslReason() {
    const unsigned long e = ERR_peek_last_error();
    if (e == 0)
        return "no details";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

// inet_pton decides whether the host is a literal address; an in6_addr has room for either
// family's result.
bool isIpAddress(const std::string& host) {
    in6_addr any{};
    return inet_pton(AF_INET, host.c_str(), &any) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

// getaddrinfo has no time-out of its own. The lookup runs on a thread of its own; if it is not
// done by the deadline we go without it, and it finishes and frees its result by itself.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    // Set under the mutex together with rc and result. The waiter's predicate reads it, so a
    // spurious wakeup is ignored.
    bool finished = false;
    int rc = 0;
    addrinfo* result = nullptr;
    // Runs when the last owner lets go, the waiter or the thread, so the addresses are freed
    // whichever of the two finishes later.
    ~Lookup() {
        if (result != nullptr)
            freeaddrinfo(result);
    }
};

// The caller and the thread share the Lookup through shared_ptr, and the host and service are
// captured by value. The thread therefore owns everything it touches after the caller has
// returned.
Result<std::vector<sockaddr_storage>, Error> resolve(const std::string& host, std::int32_t port,
                                                     Clock::time_point deadline,
                                                     const Cancellation* cancel) {
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            std::lock_guard lock(lookup->mutex);
            lookup->rc = rc;
            lookup->result = result;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return fail(ErrorKind::Lookup, std::string("no thread for the name lookup: ") + e.what());
    }

    std::unique_lock lock(lookup->mutex);
    // The lookup cannot wake us when cancelled: a cancellation is looked at now and then.
    for (;;) {
        if (cancel != nullptr && cancel->raised())
            return cancelled();
        // With a cancellation, each wait lasts at most kCancelLookMs so that the flag is checked
        // again.
        const auto until =
            cancel ? std::min(deadline, Clock::now() + std::chrono::milliseconds(kCancelLookMs))
                   : deadline;
        if (lookup->done.wait_until(lock, until, [&] { return lookup->finished; }))
            break;
        // wait_until returns false at either the short step or the real deadline; only the real
        // deadline ends the lookup.
        if (Clock::now() >= deadline)
            return fail(ErrorKind::ConnectTimeout, "name lookup of " + host + " timed out");
    }
    if (lookup->rc != 0)
        return fail(ErrorKind::Lookup, host + ": " + gai_strerror(lookup->rc));
    std::vector<sockaddr_storage> out;
    for (const addrinfo* a = lookup->result; a != nullptr; a = a->ai_next) {
        // Addresses longer than sockaddr_storage are skipped, not truncated.
        if (a->ai_addrlen <= sizeof(sockaddr_storage)) {
            sockaddr_storage s{};
            std::memcpy(&s, a->ai_addr, a->ai_addrlen);
            out.push_back(s);
        }
    }
    // Reached when the lookup gave no address or every address was skipped.
    if (out.empty())
        return fail(ErrorKind::Lookup, host + ": no address");
    return out;
}

// Tries the host's addresses in turn within one deadline; returns a connected socket.
Result<int, Error> connectTcp(const std::string& host, std::int32_t port,
                              Clock::time_point deadline, const Cancellation* cancel) {
    auto addresses = resolve(host, port, deadline, cancel);
    if (!addresses)
        return addresses.error();
    // When every address fails, this holds the error of the last one tried.
    Error last = fail(ErrorKind::Io, "no address tried");
    for (const auto& address : *addresses) {
        // Non-blocking from the start, so connect returns EINPROGRESS and its wait is bounded by
        // the deadline. SOCK_CLOEXEC keeps the descriptor out of child processes after exec.
        FdGuard fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) {
            last = fail(ErrorKind::Io, std::string("socket: ") + std::strerror(errno));
            continue;
        }
        const socklen_t length =
            address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        int err = 0;
        // Immediate success leaves err at 0. An immediate failure other than EINPROGRESS stores
        // its errno. Otherwise the outcome is read from SO_ERROR once the socket becomes writable.
        if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            if (errno != EINPROGRESS) {
                err = errno;
            } else if (const Wait w = waitFor(fd.get(), POLLOUT, deadline, cancel);
                       w != Wait::Ready) {
                if (w == Wait::Cancelled)
                    return cancelled();
                return fail(ErrorKind::ConnectTimeout, "no connection to " + host + ":" +
                                                           std::to_string(port) +
                                                           " within the time-out");
            } else {
                socklen_t size = sizeof err;
                getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &size);
            }
        }
        if (err == 0)
            return fd.release();
        const std::string where = host + ":" + std::to_string(port) + ": " + std::strerror(err);
        // Refused and unreachable get their own kinds; every other errno becomes Io.
        last = err == ECONNREFUSED                           ? fail(ErrorKind::Refused, where)
               : (err == ENETUNREACH || err == EHOSTUNREACH) ? fail(ErrorKind::Unreachable, where)
                                                             : fail(ErrorKind::Io, where);
    }
    return last;
}

// The certificate verdict is checked before the SSL error code, so a name mismatch or an
// unverified chain is reported as such rather than as a general handshake failure.
Error handshakeError(SSL* ssl, int sslError, const std::string& host) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return fail(ErrorKind::HostName, "the server's certificate is not for " + host);
    if (verify != X509_V_OK)
        return fail(ErrorKind::Certificate, X509_verify_cert_error_string(verify));
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN)
        return fail(ErrorKind::Closed, "the server closed the connection during the handshake");
    return fail(ErrorKind::Tls, "TLS handshake failed: " + opensslReason());
}

} // namespace

// The deleters let unique_ptr free the context and the session with OpenSSL's own functions.
void TlsConnection::SslCtxFree::operator()(SSL_CTX* ctx) const {
    SSL_CTX_free(ctx);
}
void TlsConnection::SslFree::operator()(SSL* ssl) const {
    SSL_free(ssl);
}

// Takes ownership of the connected descriptor, which the destructor closes.
TlsConnection::TlsConnection(Key, int fd, std::unique_ptr<SSL_CTX, SslCtxFree> ctx,
                             std::unique_ptr<SSL, SslFree> ssl, const ConnectOptions& options)
    : fd_(fd), ctx_(std::move(ctx)), ssl_(std::move(ssl)), options_(options) {}

// The close notice is tried once under a SigpipeHold, since writing it to a peer that has gone
// could raise SIGPIPE. The descriptor is closed afterwards, and ssl_ and ctx_ are freed by their
// deleters.
TlsConnection::~TlsConnection() {
    {
        SigpipeHold hold;
        SSL_shutdown(ssl_.get()); // one try: the socket is non-blocking, we do not wait
    }
    close(fd_);
}

Result<std::unique_ptr<TlsConnection>, Error>
TlsConnection::open(const std::string& host, std::int32_t port, const ConnectOptions& options) {
    // The port range is checked before anything is allocated.
    if (port <= 0 || port > 65535)
        return fail(ErrorKind::BadPort, "port " + std::to_string(port) + " is not 1 to 65535");
    // An embedded NUL would cut the name short at c_str(), so such a name is refused.
    if (host.empty() || host.find('\0') != std::string::npos)
        return fail(ErrorKind::Lookup, "no host name");

    // Cleared so that opensslReason reports errors from this call only.
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx)
        return fail(ErrorKind::Tls, "no TLS context: " + opensslReason());
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // Peer verification with no callback: a chain that fails to verify aborts the handshake.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
        return fail(ErrorKind::Certificate, "the trusted roots cannot be loaded");
    // Partial writes let SSL_write_ex report progress on a non-blocking socket. The moving-buffer
    // mode lets a retry after want-write pass a pointer that has advanced past earlier progress.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    // One connect deadline covers the name lookup and every address tried.
    auto connected =
        connectTcp(host, port, Clock::now() + options.connectTimeout, options.cancel.get());
    if (!connected)
        return connected.error();
    FdGuard fd(*connected);

    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd.get()) != 1)
        return fail(ErrorKind::Tls, "no TLS session: " + opensslReason());
    // Without a name or address to match, OpenSSL would accept any trusted certificate.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    // A wildcard must cover a whole label: *.example.org matches, w*.example.org does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named = false;
    if (isIpAddress(host)) {
        // A literal address is matched against the certificate's IP entries.
        named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    } else { // SNI carries names only, never addresses
        // SNI tells the server which certificate to send, and SSL_set1_host makes verification
        // require that name.
        named = SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 &&
                SSL_set1_host(ssl.get(), host.c_str()) == 1;
    }
    if (!named)
        return fail(ErrorKind::HostName, "cannot check a certificate against " + host);

    // The handshake has a deadline of its own, taken from ioTimeout rather than the connect
    // timeout.
    const auto deadline = Clock::now() + options.ioTimeout;
    for (;;) {
        ERR_clear_error();
        int rc = 0;
        {
            SigpipeHold hold;
            rc = SSL_connect(ssl.get());
        }
        if (rc == 1)
            break;
        // Want-read or want-write only means the socket must become readable or writable first;
        // the loop waits for that, then calls SSL_connect again.
        const int err = SSL_get_error(ssl.get(), rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            return handshakeError(ssl.get(), err, host);
        const Wait w = waitFor(fd.get(), err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline,
                               options.cancel.get());
        if (w == Wait::Cancelled)
            return cancelled();
        if (w == Wait::TimedOut)
            return fail(ErrorKind::Timeout, "the TLS handshake timed out");
    }
    // release hands the descriptor to the connection, so the FdGuard no longer closes it.
    return std::make_unique<TlsConnection>(Key{}, fd.release(), std::move(ctx), std::move(ssl),
                                           options);
}

// One deadline covers the whole write, not each chunk: if ioTimeout were 30 s, all partial writes
// together must finish within 30 s.
Result<Done, Error> TlsConnection::write(std::string_view bytes) {
    const auto deadline = Clock::now() + options_.ioTimeout;
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        int rc = 0;
        {
            SigpipeHold hold;
            rc = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
        }
        if (rc == 1) {
            // With partial writes enabled, written can be less than asked; the rest goes on the
            // next turn.
            bytes.remove_prefix(written);
            continue;
        }
        const int err = SSL_get_error(ssl_.get(), rc);
        if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
            const Wait w = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline,
                                   options_.cancel.get());
            if (w == Wait::Cancelled)
                return cancelled();
            if (w == Wait::TimedOut)
                return fail(ErrorKind::Timeout, "the server took no data within the time-out");
            continue;
        }
        // SYSCALL or ZERO_RETURN here means the peer has gone, which is reported as Closed.
        if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN)
            return fail(ErrorKind::Closed, "the server closed the connection");
        return fail(ErrorKind::Tls, "TLS write failed: " + opensslReason());
    }
    return Done{};
}

// Returns as soon as any bytes arrive, at most into.size(). The deadline is readWait_ when set,
// else ioTimeout. With a zero readWait_, one SSL_read_ex is still tried and the first wait then
// times out at once, which Session::readIdle takes as no news.
Result<std::size_t, Error> TlsConnection::readSome(std::span<char> into) {
    // An empty span is refused before any OpenSSL call.
    if (into.empty())
        return fail(ErrorKind::Io, "no room to read into");
    const auto deadline = Clock::now() + readWait_.value_or(options_.ioTimeout);
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        int rc = 0;
        {
            SigpipeHold hold; // a read may write too (TLS 1.3 key updates, alerts)
            rc = SSL_read_ex(ssl_.get(), into.data(), into.size(), &got);
        }
        if (rc == 1)
            return got;
        const int err = SSL_get_error(ssl_.get(), rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            const Wait w = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline,
                                   options_.cancel.get());
            if (w == Wait::Cancelled)
                return cancelled();
            if (w == Wait::TimedOut)
                return fail(ErrorKind::Timeout, "no answer from the server within the time-out");
            continue;
        }
        // A peer that closes without a TLS close notice shows up as SYSCALL or as the
        // unexpected-EOF reason. All of these become Closed, so Session can turn a close that
        // follows a BYE into ErrorKind::Bye.
        if (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL ||
            ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            return fail(ErrorKind::Closed, "the server closed the connection");
        return fail(ErrorKind::Tls, "TLS read failed: " + opensslReason());
    }
}

// Takes effect at the next readSome; nullopt brings ioTimeout back.
void TlsConnection::setReadWait(std::optional<std::chrono::milliseconds> wait) {
    readWait_ = wait;
}

// The negotiated protocol name as OpenSSL reports it.
std::string TlsConnection::protocol() const {
    return SSL_get_version(ssl_.get());
}

// The first probe goes out after 60 s of silence, then one every 15 s, and the connection drops
// after 4 unanswered probes: about 60 + 4 × 15 = 120 s after the peer goes quiet. Returns false if
// any option fails, and the options after a failed one are not tried.
bool enableKeepAlive(int fd) {
    const int on = 1;
    const int idleSeconds = 60;
    const int intervalSeconds = 15;
    const int probes = 4;
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) ==
               0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
}

} // namespace qm::core::imap

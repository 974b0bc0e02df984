#pragma once

#include "test_certificates.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qm::test {

// Which certificate the server presents.
enum class ServerCertificate {
    Good,      // localhost and 127.0.0.1, signed by the test CA
    WrongHost, // wrong.example, signed by the test CA
    Untrusted, // localhost and 127.0.0.1, self-signed
};

// One letter to put into an inbox.
struct Letter {
    std::string text;  // the whole message: header, empty line, body (LF or CRLF)
    std::string flags; // Maildir flag letters: D draft, F flagged, R answered, S seen, T deleted
    std::vector<std::string> keywords; // e.g. "$Work"
    bool inNew = false; // leave it in new/, as a fresh delivery (no flags, no keywords)
};

// The stored flags of one letter by their IMAP names: "\\Seen", "\\Flagged", "$Work" ...
using FlagSet = std::set<std::string>;

// A real Dovecot on 127.0.0.1 with implicit TLS only, in a temporary folder of its own: test
// certificates, a passwd-file of users and Maildir inboxes. Needs root (Dovecot's login and
// internal users); mail users run as the dovecot user. Every failure throws std::runtime_error
// with the reason (and Dovecot's log where it helps).
class DovecotServer {
public:
    // Whether the dovecot program is installed; tests skip only when it is not.
    static bool installed();

    // Makes the folder and the certificates; the server is not running yet.
    DovecotServer();
    // Stops the server and removes the folder.
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts the server presenting the chosen certificate and returns once it accepts
    // connections on Port().
    void start(ServerCertificate certificate = ServerCertificate::Good);
    // Stops the server and waits for all of its processes. Harmless when it is not running.
    void stop();
    // Stops the server and starts it again on the same port, as a restart on the host does.
    void restart();
    bool isRunning() const { return pid_ > 0; }

    std::uint16_t port() const { return port_; }
    const TestCertificates& certificates() const { return certs_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::string logText() const;

    // Adds a mail user with an empty inbox. The password may hold any bytes.
    void addUser(const std::string& name, const std::string& password);

    // Puts a letter into the user's inbox and returns its key (the Maildir base name). Keys
    // grow with every delivery, so the server numbers the letters in delivery order.
    std::string deliver(const std::string& user, const Letter& letter);

    // Every letter of the user's inbox by key, with its flags and keywords as stored on disk
    // (\Recent is a session's view and is not stored).
    std::map<std::string, FlagSet> readFlags(const std::string& user) const;

    // Runs doveadm against this instance. Returns its exit status; its output goes to *output.
    int doveadm(const std::vector<std::string>& args, std::string* output = nullptr) const;

private:
    std::filesystem::path maildirOf(const std::string& user) const;
    void writeConfig(ServerCertificate certificate) const;
    bool waitUntilListening();

    std::filesystem::path dir_;
    TestCertificates certs_;
    uid_t mailUid_ = 0;
    gid_t mailGid_ = 0;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    unsigned deliveries_ = 0;
};

} // namespace qm::test

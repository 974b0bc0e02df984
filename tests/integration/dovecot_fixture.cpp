/*
 * Runs a private Dovecot IMAP server for integration tests, keeping its config, TLS certificates,
 * passwd file and mail homes in one temporary folder that the destructor removes. The constructor
 * prepares the folder and certificates; start writes a config on a freshly picked loopback port,
 * spawns dovecot in its own process group and waits until the port accepts connections, while
 * restart reuses that config and port. Tests seed mailboxes with addUser and deliver, which write
 * Maildir files directly, and check results with readFlags, which decodes file-name flag suffixes
 * through the dovecot-keywords table. stop kills the whole group and reaps the master; start,
 * restart and the destructor call it first.
 */
#include "dovecot_fixture.h"

#include "run_command.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qm::test {
namespace {

// A TCP port on 127.0.0.1 that nobody listens on right now.
std::uint16_t freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // With sin_port left at zero, bind lets the kernel choose an unused port and getsockname reads
    // back which one; the socket is closed before returning, so nothing holds the port afterwards.
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    close(fd);
    if (!ok)
        throw std::runtime_error("cannot find a free port");
    return ntohs(addr.sin_port);
}

bool accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Whether the process has ended, without reaping it (so its pid and group stay ours).
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped so stop can still waitpid it; si_pid is compared because,
    // under WNOHANG, waitid returns 0 with the zeroed si_pid untouched while the child still runs.
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters per 3 input bytes, padding the last group, plus a
    // terminating NUL; 5 bytes need 4*((5+2)/3)+1 = 9 characters of room.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // n counts encoded characters without the NUL, so the resize drops the terminator; for 5 bytes
    // n is 8.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void own(const fs::path& path, uid_t uid, gid_t gid) {
    if (chown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot chown " + path.string());
}

// dovecot-keywords: one "index name" line per keyword; the index picks the letter a..z.
std::vector<std::string> readKeywords(const fs::path& maildir) {
    std::vector<std::string> names;
    // Lines without a space are skipped and stoul throws on a non-numeric index; indices may come
    // in any order, with gaps left as empty names, so lines "2 b" then "0 a" give {"a", "", "b"}.
    std::istringstream in(readWholeFile(maildir / "dovecot-keywords"));
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::size_t index = std::stoul(line.substr(0, space));
        if (index >= names.size())
            names.resize(index + 1);
        names[index] = line.substr(space + 1);
    }
    return names;
}

// Uppercase D, F, R, S, T become system flags, a..z index the keyword table, and any other letter
// becomes "?" plus the letter so a test sees it; info "Sb" with keywords {"$Work", "$Home"} gives
// {\Seen, $Home}.
FlagSet flagsFromInfo(const std::string& info, const std::vector<std::string>& keywords) {
    FlagSet flags;
    for (const char c : info) {
        switch (c) {
        case 'D':
            flags.insert("\\Draft");
            break;
        case 'F':
            flags.insert("\\Flagged");
            break;
        case 'R':
            flags.insert("\\Answered");
            break;
        case 'S':
            flags.insert("\\Seen");
            break;
        case 'T':
            flags.insert("\\Deleted");
            break;
        default:
            if (c >= 'a' && c <= 'z') {
                const auto i = static_cast<std::size_t>(c - 'a');
                // A letter past the table, such as 'c' with only two keywords, also reports as
                // "?c".
                flags.insert(i < keywords.size() ? keywords[i] : std::string("?") + c);
            } else {
                flags.insert(std::string("?") + c);
            }
        }
    }
    return flags;
}

} // namespace

bool DovecotServer::installed() {
    return onPath("dovecot") || access("/usr/sbin/dovecot", X_OK) == 0;
}

DovecotServer::DovecotServer() {
    // The dovecot user's uid and gid own every mail file and home, and the config and each passwd
    // entry repeat them.
    const passwd* pw = getpwnam("dovecot");
    if (pw == nullptr)
        throw std::runtime_error("there is no dovecot user");
    mailUid_ = pw->pw_uid;
    mailGid_ = pw->pw_gid;

    // mkdtemp replaces the six X's in place, so it gets the string's writable buffer and dir_ is
    // taken from the string afterwards.
    std::string pattern = (fs::temp_directory_path() / "qm-dovecot-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    // Dovecot's unprivileged processes must be able to walk into the mail homes below.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir_ / "certs");
    fs::create_directories(dir_ / "home");
    own(dir_ / "home", mailUid_, mailGid_);
    // The passwd-file that the config names exists before any addUser appends to it.
    writeWholeFile(dir_ / "passwd", "");
    certs_ = makeTestCertificates(dir_ / "certs");
}

DovecotServer::~DovecotServer() {
    // stop does nothing when no server runs; remove_all uses the error_code overload so a failed
    // removal cannot throw from the destructor.
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string DovecotServer::logText() const {
    // Dovecot's own log comes first, then the output file that spawnGroup was given.
    return readWholeFile(dir_ / "dovecot.log") + readWholeFile(dir_ / "dovecot.out");
}

void DovecotServer::writeConfig(ServerCertificate certificate) const {
    // Any value other than Good and WrongHost falls through to the untrusted pair.
    const CertAndKey& cert = certificate == ServerCertificate::Good        ? certs_.server
                             : certificate == ServerCertificate::WrongHost ? certs_.wrongHost
                                                                           : certs_.untrusted;
    // port_ must already hold the chosen port, since it appears in instance_name and the imaps
    // listener; the plain imap listener gets port 0, leaving only the TLS port for clients.
    const std::string d = dir_.string();
    std::ostringstream c;
    c << "protocols = imap\n"
      << "listen = 127.0.0.1\n"
      << "base_dir = " << d << "/run\n"
      << "state_dir = " << d << "/state\n"
      << "instance_name = qm-test-" << port_ << "\n"
      << "default_login_user = dovenull\n"
      << "default_internal_user = dovecot\n"
      << "first_valid_uid = " << mailUid_ << "\n"
      << "first_valid_gid = " << mailGid_ << "\n"
      << "ssl = required\n"
      << "ssl_min_protocol = TLSv1.2\n"
      << "ssl_cert = <" << cert.cert.string() << "\n"
      << "ssl_key = <" << cert.key.string() << "\n"
      << "auth_cache_size = 0\n"
      << "auth_failure_delay = 0\n" // a wrong password answers at once
      << "auth_verbose = yes\n"
      << "imap_logout_format = in=%i out=%o\n"
      << "log_path = " << d << "/dovecot.log\n"
      << "mail_location = maildir:~/Maildir\n"
      << "mail_fsync = never\n"
      << "passdb {\n  driver = passwd-file\n  args = " << d << "/passwd\n}\n"
      << "userdb {\n  driver = passwd-file\n  args = " << d
      << "/passwd\n}\n"
      // No growing penalty for the wrong passwords that tests send on purpose.
      << "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
      // A login process kept waiting makes each new connection cheaper.
      << "service imap-login {\n  process_min_avail = 1\n"
      << "  inet_listener imap {\n    port = 0\n  }\n"
      << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << port_
      << "\n    ssl = yes\n  }\n"
      << "}\n";
    writeWholeFile(dir_ / "dovecot.conf", c.str());
}

void DovecotServer::start(ServerCertificate certificate) {
    // start always begins from a stopped server, so calling it again replaces the running process.
    stop();
    // The port is free when picked but could be taken before Dovecot binds it; try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freePort();
        writeConfig(certificate);
        // The old log is removed so the "Address already in use" check below sees only this
        // attempt's messages.
        fs::remove(dir_ / "dovecot.log");
        pid_ = spawnGroup({"dovecot", "-F", "-c", (dir_ / "dovecot.conf").string()},
                          dir_ / "dovecot.out");
        if (waitUntilListening())
            return;
        const std::string log = logText();
        stop();
        // Only a bind clash is retried, with a newly picked port; any other failure throws at once
        // with the log, and three clashes in a row end in the throw below.
        if (log.find("Address already in use") == std::string::npos)
            throw std::runtime_error("dovecot did not start:\n" + log);
    }
    throw std::runtime_error("dovecot found no free port:\n" + logText());
}

void DovecotServer::restart() {
    // restart keeps port_ and the config that start wrote, so start must have run first; each of
    // up to 20 attempts waits up to 10 seconds for the listener, then 100 ms before retrying.
    stop();
    // The old listener's port may linger a moment in the kernel; Dovecot binds with
    // SO_REUSEADDR, so a few tries are enough.
    for (int attempt = 0; attempt < 20; ++attempt) {
        fs::remove(dir_ / "dovecot.log");
        pid_ = spawnGroup({"dovecot", "-F", "-c", (dir_ / "dovecot.conf").string()},
                          dir_ / "dovecot.out");
        if (waitUntilListening())
            return;
        stop();
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("dovecot did not start again on its port:\n" + logText());
}

bool DovecotServer::waitUntilListening() {
    // Gives up early with false once the master has exited, for example on a config error or bind
    // clash, instead of waiting the full 10 seconds; it polls every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasEnded(pid_))
            return false;
        if (accepts(port_))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

void DovecotServer::stop() {
    // pid_ at or below zero means no server is running, so stop can be called any number of times.
    if (pid_ <= 0)
        return;
    // The whole group at once: the master alone takes about a second to wind its children down.
    // A child still starting up may miss the signal, so it is sent again until the master ends.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (int tick = 0; !hasEnded(pid_) && std::chrono::steady_clock::now() < deadline; ++tick) {
        // With 2 ms sleeps, SIGTERM is resent about every 50 ms until the master ends or 3 seconds
        // pass.
        if (tick % 25 == 0)
            kill(-pid_, SIGTERM);
        std::this_thread::sleep_for(2ms);
    }
    // The master is not reaped yet, so the group id cannot have been reused by anyone else.
    kill(-pid_, SIGKILL);
    int status = 0;
    // Only EINTR is retried; once the master is reaped its pid may be reused, so pid_ is cleared.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

fs::path DovecotServer::maildirOf(const std::string& user) const {
    return dir_ / "home" / user / "Maildir";
}

void DovecotServer::addUser(const std::string& name, const std::string& password) {
    const fs::path home = dir_ / "home" / name;
    // Every level from the home down to cur, new and tmp is chowned, since create_directories
    // makes them as the test process's own user.
    for (const auto& sub : {home, home / "Maildir", home / "Maildir" / "cur",
                            home / "Maildir" / "new", home / "Maildir" / "tmp"}) {
        fs::create_directories(sub);
        own(sub, mailUid_, mailGid_);
    }
    std::ofstream out(dir_ / "passwd", std::ios::app);
    // Base64 lets the password hold colons, quotes, backslashes or any other byte.
    out << name << ":{PLAIN.b64}" << base64(password) << ":" << mailUid_ << ":" << mailGid_
        << "::" << home.string() << "::\n";
    if (!out)
        throw std::runtime_error("cannot add user " + name);
}

std::string DovecotServer::deliver(const std::string& user, const Letter& letter) {
    const fs::path maildir = maildirOf(user);
    if (!fs::is_directory(maildir))
        throw std::runtime_error("no such user: " + user);

    std::string info;
    // Letters in new/ carry no info suffix, so flags or keywords there are refused.
    if (!letter.inNew) {
        std::string system = letter.flags;
        // Maildir wants the info letters in ASCII order, so "SF" becomes "FS".
        std::sort(system.begin(), system.end());
        std::vector<std::string> known = readKeywords(maildir);
        std::string letters;
        for (const auto& keyword : letter.keywords) {
            auto it = std::find(known.begin(), known.end(), keyword);
            // An unknown keyword takes the next index; with {"$A"} known, "$B" becomes index 1 and
            // letter 'b', and only 26 letters a..z exist.
            if (it == known.end()) {
                if (known.size() >= 26)
                    throw std::runtime_error("a Maildir holds at most 26 keywords");
                known.push_back(keyword);
                it = known.end() - 1;
            }
            letters += static_cast<char>('a' + (it - known.begin()));
        }
        std::sort(letters.begin(), letters.end());
        info = ":2," + system + letters;

        // The whole table is rewritten, new keywords included, and handed to the mail user so the
        // server can update it.
        std::string list;
        for (std::size_t i = 0; i < known.size(); ++i)
            list += std::to_string(i) + " " + known[i] + "\n";
        writeWholeFile(maildir / "dovecot-keywords", list);
        own(maildir / "dovecot-keywords", mailUid_, mailGid_);
    } else if (!letter.flags.empty() || !letter.keywords.empty()) {
        throw std::runtime_error("a letter in new/ carries no flags");
    }

    // The counter keeps keys unique within one process and the pid separates processes; the third
    // delivery from pid 4242 gets "1700000003.M3P4242.qmtest".
    ++deliveries_;
    const std::string key = std::to_string(1700000000 + deliveries_) + ".M" +
                            std::to_string(deliveries_) + "P" + std::to_string(getpid()) +
                            ".qmtest";
    // Written in tmp/ and renamed into place, as Maildir asks, so the server never sees half.
    const fs::path temp = maildir / "tmp" / key;
    writeWholeFile(temp, letter.text);
    own(temp, mailUid_, mailGid_);
    // The final name is key plus info, such as "1700000003.M3P4242.qmtest:2,FSa" in cur/.
    fs::rename(temp, maildir / (letter.inNew ? "new" : "cur") / (key + info));
    return key;
}

std::map<std::string, FlagSet> DovecotServer::readFlags(const std::string& user) const {
    const fs::path maildir = maildirOf(user);
    const std::vector<std::string> keywords = readKeywords(maildir);
    std::map<std::string, FlagSet> out;
    for (const char* sub : {"new", "cur"}) {
        for (const auto& entry : fs::directory_iterator(maildir / sub)) {
            const std::string name = entry.path().filename().string();
            const auto colon = name.find(':');
            // Cutting at ':' and then ',' recovers the key deliver returned;
            // "1700000001.M1P42.qmtest,S=120:2,S" gives that key with {\Seen}.
            std::string key = name.substr(0, colon);
            key = key.substr(0, key.find(',')); // Dovecot may add ",S=size" and the like
            const auto info = name.find(":2,");
            // Names without ":2,", such as those in new/, map to an empty set.
            out[key] = info == std::string::npos ? FlagSet{}
                                                 : flagsFromInfo(name.substr(info + 3), keywords);
        }
    }
    return out;
}

int DovecotServer::doveadm(const std::vector<std::string>& args, std::string* output) const {
    // Passing the test config with -c points doveadm at this instance; its output file is deleted
    // first so a stale run is never read back.
    std::vector<std::string> argv = {"doveadm", "-c", (dir_ / "dovecot.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = dir_ / "doveadm.out";
    fs::remove(out);
    // The code from runCommand is returned unchanged, whether or not output is wanted.
    const int rc = runCommand(argv, out);
    if (output != nullptr)
        *output = readWholeFile(out);
    return rc;
}

} // namespace qm::test

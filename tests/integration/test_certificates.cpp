#include "test_certificates.h"

#include "run_command.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test {
namespace {

void Openssl(const std::filesystem::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    const auto log = dir / "openssl.log";
    if (RunCommand(args, log) != 0)
        throw std::runtime_error("openssl " + args.at(1) + " failed: " + ReadWholeFile(log));
}

std::vector<std::string> NewKeyArgs(const CertAndKey& out, const std::string& subject) {
    return {
        "req",    "-new",    "-newkey",        "ec",   "-pkeyopt",        "ec_paramgen_curve:P-256",
        "-nodes", "-keyout", out.key.string(), "-out", out.cert.string(), "-days",
        "2",      "-subj",   subject};
}

} // namespace

TestCertificates MakeTestCertificates(const std::filesystem::path& dir) {
    TestCertificates set;
    set.caCert = dir / "ca.pem";
    const auto caKey = dir / "ca.key";
    set.server = {dir / "server.pem", dir / "server.key"};
    set.wrongHost = {dir / "wrong-host.pem", dir / "wrong-host.key"};
    set.untrusted = {dir / "untrusted.pem", dir / "untrusted.key"};

    auto ca = NewKeyArgs({set.caCert, caKey}, "/CN=Quorva Mail Test CA");
    ca.insert(ca.end(), {"-x509", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    Openssl(dir, ca);

    const std::vector<std::string> leaf = {"-addext", "basicConstraints=critical,CA:FALSE",
                                           "-addext", "extendedKeyUsage=serverAuth"};
    auto server = NewKeyArgs(set.server, "/CN=localhost");
    server.insert(server.end(), {"-CA", set.caCert.string(), "-CAkey", caKey.string(), "-addext",
                                 "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    server.insert(server.end(), leaf.begin(), leaf.end());
    Openssl(dir, server);

    auto wrong = NewKeyArgs(set.wrongHost, "/CN=wrong.example");
    wrong.insert(wrong.end(), {"-CA", set.caCert.string(), "-CAkey", caKey.string(), "-addext",
                               "subjectAltName=DNS:wrong.example"});
    wrong.insert(wrong.end(), leaf.begin(), leaf.end());
    Openssl(dir, wrong);

    auto untrusted = NewKeyArgs(set.untrusted, "/CN=localhost");
    untrusted.insert(untrusted.end(),
                     {"-x509", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    Openssl(dir, untrusted);
    return set;
}

} // namespace qm::test

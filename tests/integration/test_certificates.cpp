/*
 * Runs the openssl command to build a small set of test certificates: a self-signed CA, two leaf
 * certificates signed by it, and one self-signed leaf. Each certificate comes from one `req -new`
 * call. newKeyArgs supplies the shared key and subject part of that call. Each caller then appends
 * either -x509 for a self-signed certificate or -CA/-CAkey to have the CA sign it. The CA has to
 * be made first, because the signed leaves read its certificate and key.
 */
#include "test_certificates.h"

#include "run_command.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test {
namespace {

// Prepends the program name, so args[1] is the openssl subcommand that the error message names. On
// a non-zero exit, the log's contents go into the thrown std::runtime_error.
void openssl(const std::filesystem::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    const auto log = dir / "openssl.log";
    if (runCommand(args, log) != 0)
        throw std::runtime_error("openssl " + args.at(1) + " failed: " + readWholeFile(log));
}

// Makes a new unencrypted (-nodes) P-256 key in out.key and writes the certificate to out.cert,
// valid for two days. Without -x509 or -CA appended, req would write a certificate request, not a
// certificate.
std::vector<std::string> newKeyArgs(const CertAndKey& out, const std::string& subject) {
    return {
        "req",    "-new",    "-newkey",        "ec",   "-pkeyopt",        "ec_paramgen_curve:P-256",
        "-nodes", "-keyout", out.key.string(), "-out", out.cert.string(), "-days",
        "2",      "-subj",   subject};
}

} // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir) {
    TestCertificates set;
    set.caCert = dir / "ca.pem";
    const auto caKey = dir / "ca.key";
    set.server = {dir / "server.pem", dir / "server.key"};
    set.wrongHost = {dir / "wrong-host.pem", dir / "wrong-host.key"};
    set.untrusted = {dir / "untrusted.pem", dir / "untrusted.key"};

    // The CA key stays a local path and is never put in the returned set; only the CA certificate
    // leaves this function.
    auto ca = newKeyArgs({set.caCert, caKey}, "/CN=Quorva Mail Test CA");
    ca.insert(ca.end(), {"-x509", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    // Must run before the leaves, since the two CA-signed calls below read ca.pem and ca.key.
    openssl(dir, ca);

    // Shared by both CA-signed leaves: not a CA, and usable for TLS server authentication.
    const std::vector<std::string> leaf = {"-addext", "basicConstraints=critical,CA:FALSE",
                                           "-addext", "extendedKeyUsage=serverAuth"};
    auto server = newKeyArgs(set.server, "/CN=localhost");
    server.insert(server.end(), {"-CA", set.caCert.string(), "-CAkey", caKey.string(), "-addext",
                                 "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    server.insert(server.end(), leaf.begin(), leaf.end());
    openssl(dir, server);

    auto wrong = newKeyArgs(set.wrongHost, "/CN=wrong.example");
    wrong.insert(wrong.end(), {"-CA", set.caCert.string(), "-CAkey", caKey.string(), "-addext",
                               "subjectAltName=DNS:wrong.example"});
    wrong.insert(wrong.end(), leaf.begin(), leaf.end());
    openssl(dir, wrong);

    // Carries the same names as the server certificate but has no -CA, so only the trust check,
    // not the name check, can refuse it.
    auto untrusted = newKeyArgs(set.untrusted, "/CN=localhost");
    untrusted.insert(untrusted.end(),
                     {"-x509", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    openssl(dir, untrusted);
    return set;
}

} // namespace qm::test

#pragma once

#include <filesystem>

namespace qm::test {

struct CertAndKey {
    std::filesystem::path cert; // PEM
    std::filesystem::path key;  // PEM, unencrypted
};

// Certificates for the TLS tests, all for a day or two. Point SSL_CERT_FILE at caCert to trust
// the test CA in place of the system's roots.
struct TestCertificates {
    std::filesystem::path caCert;
    CertAndKey server;    // localhost and 127.0.0.1, signed by the test CA
    CertAndKey wrongHost; // wrong.example only, signed by the test CA
    CertAndKey untrusted; // localhost and 127.0.0.1, but self-signed
};

// Makes the set in dir with the openssl command (EC P-256 keys: fast to make). Throws
// std::runtime_error carrying openssl's output when a step fails.
TestCertificates makeTestCertificates(const std::filesystem::path& dir);

} // namespace qm::test

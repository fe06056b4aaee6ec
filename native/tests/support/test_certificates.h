#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace varn::test {

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

/// A certificate authority made in memory for one test run, and a server certificate that it
/// issued, by default for 127.0.0.1 and localhost. Nothing is written to disk.
struct TestCertificates {
    std::string ca_pem;
    std::unique_ptr<X509, X509Deleter> server_cert;
    std::unique_ptr<EVP_PKEY, KeyDeleter> server_key;
};

/// The names a server certificate is issued for by default.
inline constexpr const char* loopback_names = "IP:127.0.0.1,DNS:localhost";

/// Makes a fresh CA (P-256 keys, valid for a day) and its server certificate for `server_names`
/// (a subjectAltName list such as "IP:127.0.0.1,DNS:localhost").
TestCertificates make_test_certificates(const char* server_names = loopback_names);

} // namespace varn::test

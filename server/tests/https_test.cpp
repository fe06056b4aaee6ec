// HTTPS with a certificate and key, as a maker would deploy the service.

#include "service_fixture.h"

#include <gtest/gtest.h>

namespace varn::server::testing {
namespace {

class Https : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto made =
            run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                        shell_quote(key()) + " -out " + shell_quote(cert()) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
    }
    std::string cert() const { return (m_folder.path() / "cert.pem").string(); }
    std::string key() const { return (m_folder.path() / "key.pem").string(); }
    TempFolder m_folder;
};

TEST_F(Https, the_service_answers_over_tls_verified_against_its_certificate) {
    ServeOptions options;
    options.cert = cert();
    options.key = key();
    auto service = RunningService::start(m_folder.path() / "hub.db", options);
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->base_url().starts_with("https://127.0.0.1:"));

    httplib::SSLClient client("127.0.0.1",
                              std::stoi(service->base_url().substr(service->base_url().rfind(':') + 1)));
    // A self-signed certificate is its own issuer, so the client has to be given it as the
    // authority. Without this the verification turned on below would reject the server.
    client.set_ca_cert_path(cert().c_str());
    client.enable_server_certificate_verification(true);
    auto result = client.Get("/api/hub/update?platform=win");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    // No release has been published in the new database, so this 404 with its JSON text is the
    // expected answer. It shows that the request passed through TLS to the service.
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(result->body, R"({"error":"No hub release is published for this platform."})");
}

TEST_F(Https, a_missing_key_or_a_key_of_another_certificate_is_refused) {
    // The other key is well formed and on the same curve, so what is wrong with it is only that it
    // does not belong to the certificate.
    TempFolder other;
    const std::string other_key = (other.path() / "key.pem").string();
    ASSERT_EQ(run_command("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                          shell_quote(other_key) + " 2>&1")
                  .status,
              0);
    auto database = Database::open(m_folder.path() / "hub.db", OpenMode::CreateIfMissing);
    ASSERT_TRUE(database);
    struct Case {
        std::optional<std::filesystem::path> cert;
        std::optional<std::filesystem::path> key;
        std::string error;
    };
    const std::vector<Case> cases = {
        {cert(), std::nullopt, "HTTPS needs both --cert and --key."},
        {cert(), other_key, "Cannot load the certificate " + cert() + " with the key " + other_key + "."},
        {cert() + ".missing", key(),
         "Cannot load the certificate " + cert() + ".missing with the key " + key() + "."},
    };
    for (const Case& c : cases) {
        ServeOptions options;
        options.port = 0;
        options.cert = c.cert;
        options.key = c.key;
        // Started directly because RunningService::start reports a refusal as a test failure and
        // returns just a null pointer, which would lose the error text compared here.
        auto server = HubServer::start(*database, ArchiveStorage(m_folder.path()), options);
        ASSERT_FALSE(server) << c.error;
        EXPECT_EQ(server.error(), c.error);
    }
}

} // namespace
} // namespace varn::server::testing

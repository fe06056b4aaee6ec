// A session survives the process: the real command-line entry signs in, and a second process finds
// the token in the platform's credential store. Runs inside the private Secret Service of
// scripts/with-secret-service.sh.

#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/test_hub.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace varn {
namespace {

using test::ScopedEnv;
using test::TestHub;

test::ProcessResult invoke(const std::string& command, const std::string& args = "{}") {
    return test::run_process({VARN_HUB_CLI, "invoke", command, args});
}

class CliSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("VARN_PRIVATE_SECRET_SERVICE") == nullptr) {
            GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
        }
        test::clear_proxy_environment();
        hub.on("login", 200, R"({"token":"persisted-token","email":"a@b.c","display_name":"Ann"})");
        hub.on("catalog", [](const test::RecordedRequest& request) {
            const bool known = request.header("Authorization") == "Bearer persisted-token";
            return known
                       ? test::
                             CannedResponse{.status = 200,
                                            .body =
                                                R"({"account":{"email":"a@b.c","display_name":"Ann"},"plugins":[]})"}
                       : test::CannedResponse{.status = 401};
        });
        hub.on("logout", 204);
        ASSERT_EQ(invoke("sign_out").exit_status, 0);
        hub.clear_requests();
    }

    TestHub hub;
    ScopedEnv base{"OMBREL_HUB_API_BASE", hub.base_url()};
};

TEST_F(CliSession, a_token_stored_by_sign_in_is_found_by_a_later_process_until_sign_out) {
    const auto signed_in = invoke("sign_in", R"({"email":"a@b.c","password":"pw"})");
    ASSERT_EQ(signed_in.exit_status, 0) << signed_in.err;
    EXPECT_EQ(signed_in.out, "{\"email\":\"a@b.c\",\"display_name\":\"Ann\"}\n");
    EXPECT_EQ(signed_in.out.find("persisted-token"), std::string::npos);

    const auto restored = invoke("restore_session");
    ASSERT_EQ(restored.exit_status, 0) << restored.err;
    EXPECT_EQ(restored.out, "{\"email\":\"a@b.c\",\"display_name\":\"Ann\"}\n");
    ASSERT_EQ(hub.requests_to("catalog").size(), 1u);

    const auto signed_out = invoke("sign_out");
    EXPECT_EQ(signed_out.exit_status, 0) << signed_out.err;
    EXPECT_EQ(signed_out.out, "null\n");
    EXPECT_EQ(hub.requests_to("logout").at(0).header("Authorization"), "Bearer persisted-token");

    const auto after = invoke("restore_session");
    EXPECT_EQ(after.out, "null\n");
    EXPECT_EQ(hub.requests_to("catalog").size(), 1u);
}

TEST_F(CliSession, a_token_the_service_refuses_is_forgotten_for_the_next_start) {
    hub.on("login", 200, R"({"token":"revoked","email":"a@b.c"})");
    ASSERT_EQ(invoke("sign_in", R"({"email":"a@b.c","password":"pw"})").exit_status, 0);
    EXPECT_EQ(invoke("restore_session").out, "null\n");
    EXPECT_EQ(invoke("restore_session").out, "null\n");
    EXPECT_EQ(hub.requests_to("catalog").size(), 1u);
}

} // namespace
} // namespace varn

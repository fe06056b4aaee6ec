#include "platform/credential_store.h"

// Placeholder until the Secret Service layer lands: nothing is stored, and saving says so.

namespace varn {

namespace {

class UnavailableCredentialStore final : public CredentialStore {
public:
    std::optional<std::string> read_token() override { return std::nullopt; }
    std::expected<void, std::string> save_token(std::string_view) override {
        return std::unexpected("Couldn't access platform secure storage: not available in this build yet");
    }
    void delete_token() override {}
};

} // namespace

std::shared_ptr<CredentialStore> make_platform_credential_store() {
    return std::make_shared<UnavailableCredentialStore>();
}

} // namespace varn

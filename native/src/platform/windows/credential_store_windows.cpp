#include "platform/credential_store.h"

#include "base/identity.h"
#include "platform/windows/credential_store_windows.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <wincred.h>

#include <memory>
#include <vector>

namespace varn {

namespace windows_credential {

std::wstring target_name() {
    return utf8_to_wide(std::string(user_name) + "." + std::string(identity::identifier));
}

namespace {

std::string code_text(unsigned long code) {
    switch (code) {
    case ERROR_INVALID_PARAMETER:
        return "Windows ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS:
        return "Windows ERROR_INVALID_FLAGS";
    case ERROR_NOT_FOUND:
        return "Windows ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION:
        return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME:
        return "Windows ERROR_BAD_USERNAME";
    default:
        return "Windows error code " + std::to_string(code);
    }
}

} // namespace

std::string write_error_text(unsigned long code) {
    switch (code) {
    case ERROR_NO_SUCH_LOGON_SESSION:
        return unreachable_store_text(code_text(code));
    case ERROR_NOT_FOUND:
        return "No matching entry found in secure storage";
    default:
        return store_failure_text(code_text(code));
    }
}

} // namespace windows_credential

namespace {

struct CredFreeDeleter {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

// The size limit is checked by the shared rules before a write, since headers disagree about the
// system's own limit (and wine has none).
class WindowsCredentialStore final : public CredentialStore {
  protected:
    std::optional<std::string> read_secret() override {
        const std::wstring target = windows_credential::target_name();
        CREDENTIALW* found = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
            return std::nullopt;
        }
        const std::unique_ptr<CREDENTIALW, CredFreeDeleter> owner(found);
        return std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
    }

    std::expected<void, std::string> write_secret(std::string_view secret) override {
        std::wstring target = windows_credential::target_name();
        std::wstring user = utf8_to_wide(windows_credential::user_name);
        std::wstring comment = L"VARN Hub session";
        std::wstring alias;
        std::vector<BYTE> blob(secret.begin(), secret.end());

        CREDENTIALW entry{};
        entry.Flags = 0;
        entry.Type = CRED_TYPE_GENERIC;
        entry.TargetName = target.data();
        entry.Comment = comment.data();
        entry.CredentialBlobSize = static_cast<DWORD>(blob.size());
        entry.CredentialBlob = blob.empty() ? nullptr : blob.data();
        entry.Persist = CRED_PERSIST_ENTERPRISE;
        entry.AttributeCount = 0;
        entry.Attributes = nullptr;
        entry.TargetAlias = alias.data();
        entry.UserName = user.data();
        if (!CredWriteW(&entry, 0)) {
            return std::unexpected(windows_credential::write_error_text(GetLastError()));
        }
        return {};
    }

    void delete_secret() override {
        // Every failure, a missing entry included, leaves nothing to do.
        const std::wstring target = windows_credential::target_name();
        CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
    }
};

} // namespace

std::shared_ptr<CredentialStore> make_platform_credential_store() {
    return std::make_shared<WindowsCredentialStore>();
}

} // namespace varn

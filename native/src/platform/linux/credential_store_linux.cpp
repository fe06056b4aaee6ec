#include "platform/credential_store.h"

#include "base/identity.h"

#include <libsecret/secret.h>

#include <memory>

// The credential entry on the Secret Service: one item in the default collection found by its two
// attributes (service and user), its secret the token's UTF-16LE bytes stored as a binary value.

namespace varn {

namespace {

constexpr const char* user_name = "device-token";

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorDeleter>;

struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValueHandle = std::unique_ptr<SecretValue, ValueDeleter>;

std::string service_name() {
    return std::string(identity::identifier);
}

// Items are matched by the attributes alone, whatever schema name wrote them.
const SecretSchema* token_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = identity::identifier.data();
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

// Whether the failure means that no usable Secret Service is there: no session bus, nobody
// providing the service on it, or a default collection that is locked or missing.
bool is_unreachable(const GError& error) {
    if (error.domain == G_IO_ERROR) {
        return true;
    }
    if (error.domain == SECRET_ERROR) {
        return error.code == SECRET_ERROR_IS_LOCKED || error.code == SECRET_ERROR_NO_SUCH_OBJECT;
    }
    if (error.domain == G_DBUS_ERROR) {
        switch (error.code) {
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return true;
        default:
            return false;
        }
    }
    return false;
}

std::string failure_text(const GError& error) {
    const std::string reason = error.message != nullptr ? error.message : "unknown error";
    if (is_unreachable(error)) {
        return unreachable_store_text(reason);
    }
    return store_failure_text(reason);
}

class SecretServiceStore final : public CredentialStore {
  protected:
    std::optional<std::string> read_secret() override {
        const std::string service = service_name();
        GError* raw_error = nullptr;
        const ValueHandle value(secret_password_lookup_binary_sync(
            token_schema(), nullptr, &raw_error, "service", service.c_str(), "user", user_name, nullptr));
        const ErrorHandle error(raw_error);
        if (error || !value) {
            return std::nullopt;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }

    std::expected<void, std::string> write_secret(std::string_view secret) override {
        const std::string service = service_name();
        const std::string label = std::string(user_name) + "." + service;
        const ValueHandle value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
        GError* raw_error = nullptr;
        secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                          value.get(), nullptr, &raw_error, "service", service.c_str(),
                                          "user", user_name, nullptr);
        const ErrorHandle error(raw_error);
        if (error) {
            return std::unexpected(failure_text(*error));
        }
        return {};
    }

    void delete_secret() override {
        const std::string service = service_name();
        GError* raw_error = nullptr;
        secret_password_clear_sync(token_schema(), nullptr, &raw_error, "service", service.c_str(), "user",
                                   user_name, nullptr);
        // Failures are ignored: an entry that stays is found again by the next restore.
        const ErrorHandle error(raw_error);
    }
};

} // namespace

std::shared_ptr<CredentialStore> make_platform_credential_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace varn

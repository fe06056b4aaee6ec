// The credential store on a real Secret Service. The SecretServiceStore and LockedSecretService
// tests run inside a private D-Bus session with its own keyring (scripts/with-secret-service.sh);
// the NoSecretService tests run anywhere and make sure that there is none.

#include "base/identity.h"
#include "platform/credential_store.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that the daemon
// inherits the test's environment.
extern char** environ;

namespace varn {
namespace {

// The limit counts bytes, although the text says chars: 1280 UTF-16 code units of two bytes make
// 2560.
const std::string over_limit =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
const std::string unreachable_prefix = "Couldn't access platform secure storage: ";

const SecretSchema* raw_schema() {
    static const SecretSchema schema = [] {
        // The zeroed attributes that stay unset end the list, since libsecret stops at the first
        // one without a name.
        SecretSchema built{};
        built.name = "varn.tests.raw";
        // Matches by attributes alone, so items are found whatever schema name the store wrote
        // them under.
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

GHashTable* entry_attributes() {
    // The table has no free functions and only borrows its strings, which must outlive it. The
    // caller releases the table itself.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(identity::identifier.data()));
    g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>("device-token"));
    return attributes;
}

// What the Secret Service holds for the entry, read without the store under test.
// (gnome-keyring does not keep a secret's content type, so only label and bytes are compared.)
struct RawItem {
    std::string label;
    std::string secret;
};

std::vector<RawItem> raw_items() {
    GHashTable* attributes = entry_attributes();
    // SECRET_SEARCH_ALL matters: without it at most one match comes back, and a duplicate entry
    // would go unnoticed by the tests that count items.
    GList* found = secret_service_search_sync(
        nullptr, raw_schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, nullptr);
    g_hash_table_unref(attributes);
    std::vector<RawItem> items;
    for (GList* node = found; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        gchar* label = secret_item_get_label(item);
        SecretValue* value = secret_item_get_secret(item);
        gsize length = 0;
        const gchar* bytes = value != nullptr ? secret_value_get(value, &length) : "";
        // The explicit length keeps the zero bytes of UTF-16 text, which would otherwise end the
        // string early. An item without a secret gives an empty one.
        items.push_back({label, std::string(bytes, length)});
        g_free(label);
        if (value != nullptr)
            secret_value_unref(value);
    }
    // Frees the list nodes and also drops the reference held on each item.
    g_list_free_full(found, g_object_unref);
    return items;
}

// Plants bytes under the store's own attributes without going through it, so a test can create
// entries that save_token would not write.
void put_raw_secret(const std::string& bytes) {
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GHashTable* attributes = entry_attributes();
    ASSERT_TRUE(secret_password_storev_binary_sync(raw_schema(), attributes, SECRET_COLLECTION_DEFAULT, "raw",
                                                   value, nullptr, nullptr));
    g_hash_table_unref(attributes);
    secret_value_unref(value);
}

class SecretServiceStore : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the deletion below never runs against the keyring of
        // an ordinary session.
        if (std::getenv("VARN_PRIVATE_SECRET_SERVICE") == nullptr) {
            GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
        }
        // Tests share one keyring, so an entry left by an earlier one has to go first.
        store->delete_token();
    }

    std::shared_ptr<CredentialStore> store = make_platform_credential_store();
};

TEST_F(SecretServiceStore, a_saved_token_reads_back_until_it_is_deleted) {
    EXPECT_EQ(store->read_token(), std::nullopt);
    // The last character lies outside the 16-bit range and becomes a surrogate pair in UTF-16, so
    // this also covers that conversion in both directions.
    ASSERT_TRUE(store->save_token("first \xF0\x9F\x8E\xB5"));
    EXPECT_EQ(store->read_token(), "first \xF0\x9F\x8E\xB5");
    ASSERT_TRUE(store->save_token("second"));
    EXPECT_EQ(store->read_token(), "second");
    store->delete_token();
    EXPECT_EQ(store->read_token(), std::nullopt);
    store->delete_token(); // nothing to delete: still fine
}

TEST_F(SecretServiceStore, the_entry_is_one_labelled_item_holding_utf16le_bytes) {
    ASSERT_TRUE(store->save_token("old"));
    ASSERT_TRUE(store->save_token("Ab\xC3\xA9"));
    const auto items = raw_items();
    // Two saves must leave one item: the second replaces the first instead of adding another.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "device-token.com.ombrel.varnhub");
    // Three characters make three code units and thus six bytes, low byte first. The length is
    // given because the literal contains zero bytes.
    EXPECT_EQ(items[0].secret, std::string("A\0b\0\xE9\0", 6));
}

TEST_F(SecretServiceStore, the_entry_holds_1280_code_units_and_refuses_1281_after_deleting_the_old_one) {
    // 1278 letters plus one character that takes two code units make exactly 1280, or 2560 bytes.
    const std::string longest = std::string(1278, 'x') + "\xF0\x9F\x8E\xB5";
    ASSERT_TRUE(store->save_token(longest));
    EXPECT_EQ(store->read_token(), longest);
    // One code unit too many, 2562 bytes. The old entry is gone afterwards, so a refused save does
    // not keep the previous token.
    const auto refused = store->save_token(std::string(1281, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), over_limit);
    EXPECT_EQ(store->read_token(), std::nullopt);
    EXPECT_TRUE(raw_items().empty());
}

TEST_F(SecretServiceStore, an_odd_length_or_invalid_utf16_secret_reads_as_no_token_and_stays) {
    // Three bytes cannot form whole code units. The other two secrets are D83C and DFB5 in
    // low-byte-first order, the two halves of a surrogate pair, each invalid alone.
    for (const std::string& secret :
         {std::string("abc"), std::string("\x3C\xD8", 2), std::string("\xB5\xDF", 2)}) {
        store->delete_token();
        put_raw_secret(secret);
        EXPECT_EQ(store->read_token(), std::nullopt) << secret.size();
        // Reading must not clean up what it cannot decode; only delete_token removes the entry.
        EXPECT_EQ(raw_items().size(), 1u);
    }
    store->delete_token();
    EXPECT_TRUE(raw_items().empty());
}

// Changes the first occurrence only, and leaves the text as it is when there is none.
void replace(std::string& text, std::string_view from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

// Runs alone in its own private session (see CMakeLists.txt): the keyring stays locked afterwards,
// as no prompt can unlock it without a display.
TEST(LockedSecretService, saving_into_a_locked_collection_says_storage_cannot_be_reached) {
    if (std::getenv("VARN_PRIVATE_SECRET_SERVICE") == nullptr) {
        GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
    }
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects were locked, so 1 confirms that the default collection
    // really is locked before the store is tried.
    EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    auto store = make_platform_credential_store();
    const auto saved = store->save_token("sekrit-4711");
    ASSERT_FALSE(saved);
    // The part after the prefix is the reason reported for the locked collection, so this test can
    // compare the complete message.
    EXPECT_EQ(saved.error(), unreachable_prefix + "Cannot create an item in a locked collection");
    EXPECT_EQ(store->read_token(), std::nullopt);
}

// A session bus of our own on which nobody provides the Secret Service (no activation either).
class BusWithoutSecrets {
  public:
    // A failed step leaves the address empty instead of throwing; the test checks for that before
    // it uses the bus.
    BusWithoutSecrets() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        const auto folder =
            std::filesystem::path(::testing::TempDir()) / ("varn-bus-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The usual session configuration, without the folders of activatable services, so that
        // nothing starts a keyring on demand.
        std::ifstream usual("/usr/share/dbus-1/session.conf");
        std::string text((std::istreambuf_iterator<char>(usual)), std::istreambuf_iterator<char>());
        replace(text, "<standard_session_servicedirs />", "");
        replace(text, "<listen>unix:tmpdir=/tmp</listen>",
                "<listen>unix:dir=" + folder.string() + "</listen>");
        const auto config = folder / "bus.conf";
        std::ofstream(config) << text;
        int address_pipe[2];
        if (::pipe(address_pipe) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon prints its address to descriptor 1, which is made the write end of the pipe
        // here.
        posix_spawn_file_actions_adddup2(&actions, address_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, address_pipe[0]);
        const std::string config_arg = "--config-file=" + config.string();
        // With --nofork the daemon stays the very process that was spawned, so m_pid is the one to
        // stop and wait for. The arguments point into config_arg, which must live until the spawn.
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const bool spawned = ::posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(address_pipe[1]);
        char buffer[512];
        // Waits until the daemon has printed its address. Our write end is already closed, so a
        // daemon that exits without printing ends the read with 0 instead of blocking it forever.
        const ssize_t got = spawned ? ::read(address_pipe[0], buffer, sizeof buffer) : 0;
        ::close(address_pipe[0]);
        if (got > 0)
            m_address.assign(buffer, static_cast<std::size_t>(got));
        // The address is printed as a line, and its newline must not end up in the environment
        // variable.
        while (!m_address.empty() && m_address.back() == '\n')
            m_address.pop_back();
    }
    ~BusWithoutSecrets() {
        // Without a started daemon m_pid stays 0, and kill with 0 would signal the test's own
        // process group. Waiting afterwards reaps the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& address() const { return m_address; }

  private:
    pid_t m_pid = 0;
    std::string m_address;
};

// Expects the caller to have pointed the session bus address at an unusable bus already, since the
// store is created in here.
void expect_unreachable_store() {
    auto store = make_platform_credential_store();
    const auto saved = store->save_token("sekrit-4711");
    ASSERT_FALSE(saved);
    // Only the prefix is compared because the reason after it differs between the callers; the
    // next check still demands that some reason follows.
    EXPECT_EQ(saved.error().substr(0, unreachable_prefix.size()), unreachable_prefix) << saved.error();
    EXPECT_GT(saved.error().size(), unreachable_prefix.size());
    // The token being saved must not leak into the error message.
    EXPECT_EQ(saved.error().find("sekrit"), std::string::npos);
    EXPECT_EQ(store->read_token(), std::nullopt);
    // Has no result to check; it only has to return normally when no service answers.
    store->delete_token();
}

TEST(NoSecretService, without_a_session_bus_saving_says_storage_cannot_be_reached) {
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varn-hub-tests/bus");
    expect_unreachable_store();
}

TEST(NoSecretService, on_a_bus_without_a_provider_saving_says_storage_cannot_be_reached) {
    BusWithoutSecrets bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // Declared after the bus, so it goes out of scope first, while the daemon is still running.
    test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    expect_unreachable_store();
}

} // namespace
} // namespace varn

/*
 * Checks the platform credential store against the real Windows Credential Manager entry. Tests
 * that touch the entry first create an EntryGuard, which clears it and later restores the earlier
 * secret. They then save, read and delete through the store, and use read_entry and
 * write_raw_secret to look at or plant the entry behind the store's back. They share that single
 * entry, so they must not run at the same time.
 */
#include "check.h"
#include "platform/credential_store.h"
#include "platform/token_secret.h"
#include "platform/windows/credential_store_windows.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <wincred.h>

#include <memory>
#include <vector>

namespace varn {
namespace {

namespace entry = windows_credential;

// CredReadW returns the structure and the strings and secret it points to as one allocation, which
// must be released with CredFree. Pointers such as CredentialBlob are therefore valid only while
// the owning CredentialPtr lives.
struct CredFreeDeleter {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredFreeDeleter>;

// Null stands for any failure of CredReadW, not only a missing entry. A test that needs the reason
// has to call CredReadW itself and ask GetLastError.
CredentialPtr read_entry() {
    CREDENTIALW* found = nullptr;
    if (!CredReadW(entry::target_name().c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        return nullptr;
    }
    return CredentialPtr(found);
}

// Writes the bytes exactly as given, without going through save_token, so a test can plant secrets
// that are not valid UTF-16. An existing entry with the same target and type is overwritten.
bool write_raw_secret(const std::vector<BYTE>& secret) {
    // CREDENTIALW takes non-const string pointers, hence these local copies. They have to stay
    // alive until CredWriteW returns.
    std::wstring target = entry::target_name();
    std::wstring user = L"device-token";
    CREDENTIALW raw{};
    raw.Type = CRED_TYPE_GENERIC;
    raw.TargetName = target.data();
    raw.UserName = user.data();
    raw.Persist = CRED_PERSIST_ENTERPRISE;
    raw.CredentialBlobSize = static_cast<DWORD>(secret.size());
    raw.CredentialBlob = secret.empty() ? nullptr : const_cast<BYTE*>(secret.data());
    return CredWriteW(&raw, 0) != FALSE;
}

// Puts the low byte of each 16-bit unit first and adds no terminator. Unpaired surrogates pass
// through unchecked: L"ab\xD800" gives 61 00 62 00 00 D8.
std::vector<BYTE> utf16le(std::wstring_view units) {
    std::vector<BYTE> bytes;
    for (const wchar_t unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// The tests work on the real entry. Whatever it held before (on a developer's own machine) is put
// back afterwards; under wine the prefix is new and the entry starts out missing.
class EntryGuard {
  public:
    EntryGuard() {
        if (CredentialPtr existing = read_entry()) {
            // The bytes are copied because the credential is freed at the end of this if
            // statement.
            m_saved = std::vector<BYTE>(existing->CredentialBlob,
                                        existing->CredentialBlob + existing->CredentialBlobSize);
        }
        CredDeleteW(entry::target_name().c_str(), CRED_TYPE_GENERIC, 0);
    }
    // The delete comes first so that, when nothing was saved, whatever the test left behind is
    // gone too. Tests declare the guard first, so it is destroyed last.
    ~EntryGuard() {
        CredDeleteW(entry::target_name().c_str(), CRED_TYPE_GENERIC, 0);
        if (m_saved) {
            write_raw_secret(*m_saved);
        }
    }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

  private:
    // Nullopt means there was no entry; an empty vector means an entry with an empty secret, which
    // is written back as such.
    std::optional<std::vector<BYTE>> m_saved;
};

VARN_TEST(a_saved_token_reads_back_unchanged) {
    EntryGuard guard;
    const auto store = make_platform_credential_store();
    // Plain ASCII, text outside Latin-1, a character beyond the BMP (a surrogate pair), and empty.
    for (const std::string token : {"tok-123.abc_XYZ", "Grüße, €", "emoji \xF0\x9F\x8E\xB9 key", ""}) {
        const auto saved = store->save_token(token);
        check.expect(saved.has_value(), "save_token succeeds for " + check::describe(token));
        // For the empty token this expects an optional holding "", not the nullopt that a missing
        // entry gives.
        check.expect_eq(store->read_token(), std::optional<std::string>(token), "read_token");
    }
}

VARN_TEST(saving_again_replaces_the_token_under_the_same_target) {
    EntryGuard guard;
    const auto store = make_platform_credential_store();
    check.expect(store->save_token("first").has_value(), "first save");
    check.expect(store->save_token("second").has_value(), "second save");
    check.expect_eq(store->read_token(), std::optional<std::string>("second"), "read_token after overwrite");
    const CredentialPtr stored = read_entry();
    if (check.expect(stored != nullptr, "the entry exists under its target name")) {
        // The name is spelled out here instead of taken from target_name(), so changing it there
        // fails this test. Tokens saved under the old name would no longer be found.
        check.expect_eq(std::wstring_view(stored->TargetName),
                        std::wstring_view(L"device-token.com.ombrel.varnhub"), "target name");
    }
}

VARN_TEST(the_stored_entry_has_the_expected_shape) {
    EntryGuard guard;
    const std::string token = "s\xC3\xA9same";
    check.expect(make_platform_credential_store()->save_token(token).has_value(), "save_token");
    const CredentialPtr stored = read_entry();
    if (!check.expect(stored != nullptr, "CredReadW finds the entry")) {
        return;
    }
    check.expect_eq(stored->Type, DWORD{CRED_TYPE_GENERIC}, "credential type");
    check.expect_eq(stored->Persist, DWORD{CRED_PERSIST_ENTERPRISE}, "persistence");
    check.expect_eq(stored->Flags, DWORD{0}, "flags");
    check.expect_eq(stored->AttributeCount, DWORD{0}, "attribute count");
    // Null and an empty string both count as no alias.
    check.expect(stored->TargetAlias == nullptr || stored->TargetAlias[0] == L'\0',
                 "the target alias is empty");
    check.expect(stored->UserName != nullptr && std::wstring_view(stored->UserName) == L"device-token",
                 "user name is device-token");
    check.expect(stored->Comment != nullptr && stored->Comment[0] != L'\0', "a comment is set");
    // UTF-16 little-endian code units, no terminating zero.
    const std::vector<BYTE> expected{'s', 0, 0xE9, 0, 's', 0, 'a', 0, 'm', 0, 'e', 0};
    // The size is in bytes: six code units make 12. With é as U+00E9, its two UTF-8 bytes C3 A9
    // become E9 00.
    const std::vector<BYTE> actual(stored->CredentialBlob,
                                   stored->CredentialBlob + stored->CredentialBlobSize);
    // Uses expect because describe has no overload for a vector of bytes.
    check.expect(actual == expected, "the secret is the token's UTF-16LE bytes without a terminator");
}

VARN_TEST(a_missing_entry_reads_as_no_token) {
    EntryGuard guard;
    CREDENTIALW* found = nullptr;
    check.expect(!CredReadW(entry::target_name().c_str(), CRED_TYPE_GENERIC, 0, &found),
                 "no entry to begin with");
    // A passing expect only returns its condition, so the error code left by CredReadW is still
    // the current one here.
    check.expect_eq(GetLastError(), DWORD{ERROR_NOT_FOUND}, "the system reports 1168");
    check.expect_eq(make_platform_credential_store()->read_token(), std::optional<std::string>(),
                    "read_token");
}

VARN_TEST(deleting_removes_the_entry_and_a_missing_entry_is_no_error) {
    EntryGuard guard;
    const auto store = make_platform_credential_store();
    check.expect(store->save_token("to be removed").has_value(), "save_token");
    store->delete_token();
    check.expect(read_entry() == nullptr, "the entry is gone");
    // The second call runs with no entry present and must neither throw nor create one.
    store->delete_token();
    check.expect(read_entry() == nullptr, "deleting again leaves nothing behind");
    check.expect_eq(store->read_token(), std::optional<std::string>(), "read_token after delete");
}

// The limit corresponds to the 2,560 bytes Windows allows for a credential secret, at two bytes
// per UTF-16 unit. It has to be counted after conversion: 1,280 euro signs are 3,840 bytes of
// UTF-8 yet fit, and 640 clefs use 1,280 units, so one more letter makes 1,281 and is refused.
VARN_TEST(the_secret_limit_is_1280_utf16_code_units) {
    EntryGuard guard;
    const auto store = make_platform_credential_store();
    const std::string euro = "\xE2\x82\xAC";     // 3 bytes of UTF-8, 1 code unit
    const std::string clef = "\xF0\x9D\x84\x9E"; // 4 bytes of UTF-8, 2 code units
    auto repeat = [](const std::string& piece, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            out += piece;
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string token;
        bool fits;
    };
    const std::vector<Case> cases{
        {"1,280 ASCII characters", std::string(1280, 'a'), true},
        {"1,281 ASCII characters", std::string(1281, 'a'), false},
        {"1,280 euro signs (3,840 UTF-8 bytes)", repeat(euro, 1280), true},
        {"640 surrogate pairs", repeat(clef, 640), true},
        {"640 surrogate pairs and one more unit", repeat(clef, 640) + "a", false},
    };
    for (const auto& c : cases) {
        // Saved anew for each case, so that a refused save has an earlier entry to remove.
        check.expect(store->save_token("previous").has_value(), "storing the previous token");
        const auto saved = store->save_token(c.token);
        if (c.fits) {
            check.expect(saved.has_value(), std::string(c.what) + " is stored");
            // A plain expect keeps a token of up to 3,840 bytes out of the failure message.
            check.expect(store->read_token() == c.token, std::string(c.what) + " reads back");
        } else {
            // error() may only be used when there is no value, so an unexpected success is
            // compared as the word "success" and reported as a mismatch.
            check.expect_eq(saved.has_value() ? std::string("success") : saved.error(),
                            std::string(token_too_long_text), c.what);
            // A refused save must not leave the earlier token behind, where a later read would
            // return it as current.
            check.expect(read_entry() == nullptr, std::string(c.what) + ": the previous entry was deleted");
        }
    }
}

VARN_TEST(unreadable_secrets_read_as_no_token_and_stay_stored) {
    EntryGuard guard;
    struct Case {
        const char* what;
        std::vector<BYTE> secret;
    };
    // The first two secrets cannot be divided into 16-bit units. The others have whole units but
    // break surrogate pairing, where a high unit (D800 to DBFF) must be followed directly by a low
    // one (DC00 to DFFF).
    const std::vector<Case> cases{
        {"an odd number of bytes", {'a', 0, 'b'}},
        {"a single byte", {'a'}},
        {"a lone high surrogate", utf16le(L"ab\xD800")},
        {"a lone low surrogate", utf16le(L"\xDC00z")},
        {"a high surrogate before a letter", utf16le(L"\xD83Dx")},
        {"surrogates in the wrong order", utf16le(L"\xDC00\xD800")},
    };
    const auto store = make_platform_credential_store();
    for (const auto& c : cases) {
        // If the write fails, the entry may still hold the previous case's secret, so the checks
        // below would say nothing about this one.
        if (!check.expect(write_raw_secret(c.secret), std::string("CredWriteW of ") + c.what)) {
            continue;
        }
        check.expect_eq(store->read_token(), std::optional<std::string>(), c.what);
        // Reading must not delete what it cannot decode.
        check.expect(read_entry() != nullptr, std::string(c.what) + ": the entry is left in place");
    }
}

VARN_TEST(write_failures_have_the_stores_texts) {
    struct Case {
        unsigned long code;
        const char* text;
    };
    // The codes are passed in directly, so no real failure has to be provoked. 1312 and 1168 have
    // wordings of their own, 87, 1004 and 2202 are shown by name, and 5 and 1783 cover the
    // fallback that prints the number.
    const std::vector<Case> cases{
        {1312, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {1168, "No matching entry found in secure storage"},
        {87, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
        {1004, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
        {2202, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
        {5, "Platform secure storage failure: Windows error code 5"},
        {1783, "Platform secure storage failure: Windows error code 1783"},
    };
    for (const auto& c : cases) {
        check.expect_eq(entry::write_error_text(c.code), std::string(c.text),
                        "code " + std::to_string(c.code));
    }
}

} // namespace
} // namespace varn

/*
 * Validates and stores plug-ins, their builds and the releases, and reads back the newest of each
 * for a platform. Adding a build checks its fields and looks for a duplicate, then writes the
 * plug-in row and the build row inside one transaction. Reads of the catalogue share one SELECT
 * that attaches at most one build to each plug-in, and one function that turns its rows into
 * entries. "Newest" means the highest row id here; version texts are not compared. Failures come
 * back as text, while an unknown slug or platform is an empty result.
 */
#include "catalog_store.h"

#include "timestamp.h"

#include <algorithm>

namespace varn::server {

namespace {

// Limits count bytes, not characters. This one is shared by slugs, product names, versions and the
// platform and channel tags.
constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_text_bytes = 200;
constexpr std::size_t max_notes_bytes = 16 * 1024;

// The newest build of each plug-in is picked in the join so the catalogue is one query.
constexpr const char* entry_select = R"sql(
SELECT p.slug, p.name, p.product, p.is_free,
       b.platform, b.channel, b.version, b.archive, b.size, b.sha256, b.release_notes, b.min_os
FROM plugins p
LEFT JOIN builds b ON b.id = (SELECT id FROM builds
                              WHERE plugin_id = p.id AND platform = ?1 AND channel = ?2
                              ORDER BY id DESC LIMIT 1)
)sql";

bool is_slug_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_version_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '+' || c == '_';
}

// Accepts lower-case digits only and is true for empty text, so callers have to normalise the case
// and check the length themselves.
bool is_hex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The column numbers follow the order of the SELECT list in entry_select; a column added or moved
// there has to be matched here.
CatalogEntry entry_from(const SqlRow& row) {
    CatalogEntry entry;
    entry.plugin = PluginInfo{column_text(row, 0), column_text(row, 1), column_text(row, 2),
                              column_integer(row, 3) != 0};
    // The left join fills the build columns with NULL when the plug-in has no matching build. The
    // version column is tested for that, and latest then stays empty.
    if (!column_is_null(row, 6)) {
        entry.latest = BuildInfo{column_text(row, 4),
                                 column_text(row, 5),
                                 column_text(row, 6),
                                 column_text(row, 7),
                                 static_cast<std::uint64_t>(column_integer(row, 8)),
                                 column_text(row, 9),
                                 column_text(row, 10),
                                 column_text(row, 11)};
    }
    return entry;
}

std::expected<void, std::string> check_length(std::string_view what, std::string_view text,
                                              std::size_t limit) {
    if (text.size() > limit) {
        return std::unexpected(std::string(what) + " is longer than " + std::to_string(limit) + " bytes.");
    }
    return {};
}

// The checks have all run by the time this is called, since they are the elements of the list. The
// order of the list decides only which failure is reported.
std::expected<void, std::string>
first_failure(std::initializer_list<std::expected<void, std::string>> checks) {
    for (const auto& check : checks) {
        if (!check) {
            return check;
        }
    }
    return {};
}

} // namespace

std::expected<void, std::string> check_slug(std::string_view slug) {
    // "my-plugin" passes, while "-plugin" and "plugin-" are refused for the outer hyphen. Testing
    // for empty first keeps front() and back() from being called on empty text.
    if (slug.empty() || slug.size() > max_name_bytes || !std::ranges::all_of(slug, is_slug_char) ||
        slug.front() == '-' || slug.back() == '-') {
        return std::unexpected("The slug \"" + std::string(slug) +
                               "\" must be 1 to 64 lower-case letters, digits and inner hyphens.");
    }
    return {};
}

std::expected<void, std::string> check_product(std::string_view product) {
    // The hub installs the bundle as "<product>.vst3" on Windows, so the product must be a valid
    // Windows folder name.
    constexpr std::string_view forbidden = "<>:\"/\\|?*";
    const bool bad_char = std::ranges::any_of(product, [&](char c) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // taken for control characters.
        return static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos;
    });
    // The test for empty comes first because back() and front() need at least one character.
    if (product.empty() || product.size() > max_name_bytes || bad_char || product == "." || product == ".." ||
        product.back() == '.' || product.back() == ' ' || product.front() == ' ') {
        return std::unexpected("The product \"" + std::string(product) +
                               "\" cannot serve as a folder name (1 to 64 bytes, none of <>:\"/\\|?*, "
                               "no leading or trailing space or trailing dot).");
    }
    return {};
}

std::expected<void, std::string> check_version(std::string_view version) {
    if (version.empty() || version.size() > max_name_bytes ||
        !std::ranges::all_of(version, is_version_char)) {
        return std::unexpected(
            "The version \"" + std::string(version) +
            "\" must be 1 to 64 letters, digits, dots, hyphens, plus signs or underscores.");
    }
    return {};
}

// Uses the slug's characters but not its rule about outer hyphens, so "-beta" passes here and
// fails as a slug. The first argument only names the field in the message.
std::expected<void, std::string> check_tag(std::string_view what, std::string_view tag) {
    if (tag.empty() || tag.size() > max_name_bytes || !std::ranges::all_of(tag, is_slug_char)) {
        return std::unexpected("The " + std::string(what) + " \"" + std::string(tag) +
                               "\" must be 1 to 64 lower-case letters, digits and hyphens.");
    }
    return {};
}

// Has three outcomes: an error when the query fails, an empty optional for an unknown slug, and
// otherwise the id.
std::expected<std::optional<std::int64_t>, std::string> CatalogStore::plugin_id(std::string_view slug) {
    auto rows = m_database->query("SELECT id FROM plugins WHERE slug = ?", {std::string(slug)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    return rows->empty() ? std::nullopt : std::optional(column_integer(rows->front(), 0));
}

// Checks the form of the fields first, so a malformed build is refused without a query. It writes
// nothing.
std::expected<void, std::string> CatalogStore::check_new_build(const PluginInfo& plugin,
                                                               const BuildInfo& build) {
    auto valid =
        first_failure({check_slug(plugin.slug), check_product(plugin.product), check_version(build.version),
                       check_tag("platform", build.platform), check_tag("channel", build.channel),
                       check_length("The name", plugin.name, max_text_bytes),
                       check_length("The minimum OS", build.min_os, max_text_bytes),
                       check_length("The release notes", build.release_notes, max_notes_bytes)});
    if (!valid) {
        return valid;
    }
    // The length check above sets only an upper limit, so an empty name has to be caught
    // separately.
    if (plugin.name.empty()) {
        return std::unexpected("The plug-in needs a name.");
    }
    // A build counts as a duplicate only if slug, platform, channel and version all match: 1.0.0
    // may exist in two channels, or for two platforms, of the same plug-in.
    auto rows = m_database->query("SELECT 1 FROM builds b JOIN plugins p ON p.id = b.plugin_id "
                                  "WHERE p.slug = ? AND b.platform = ? AND b.channel = ? AND b.version = ?",
                                  {plugin.slug, build.platform, build.channel, build.version});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (!rows->empty()) {
        return std::unexpected(plugin.slug + " already has a build " + build.version + " for " +
                               build.platform + "/" + build.channel + ".");
    }
    return {};
}

std::expected<void, std::string> CatalogStore::add_build(const PluginInfo& plugin, Pricing pricing,
                                                         const BuildInfo& build) {
    if (auto valid = check_new_build(plugin, build); !valid) {
        return valid;
    }
    // Plug-in and build are written in one transaction because they belong together: a changed
    // plug-in row should not remain without the build it came with. Each failing step returns its
    // error from the callback at once, so later steps do not run.
    return m_database->transaction([&]() -> std::expected<void, std::string> {
        // Keep also maps to 0 here. That value is used only when the plug-in is new, so a plug-in
        // first added with Keep is stored as not free.
        const std::int64_t free_value = pricing == Pricing::Free ? 1 : 0;
        // An existing slug keeps its row and id, and its name and product are overwritten.
        // Parameter 5 is 1 unless the pricing is Keep: Free then stores 1 and Keep leaves is_free
        // as it was.
        auto upsert = m_database->execute(
            "INSERT INTO plugins (slug, name, product, is_free) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (slug) DO UPDATE SET name = ?2, product = ?3, "
            "is_free = CASE WHEN ?5 THEN ?4 ELSE is_free END",
            {plugin.slug, plugin.name, plugin.product, free_value, std::int64_t{pricing != Pricing::Keep}});
        if (!upsert) {
            return std::unexpected(upsert.error());
        }
        // The id is looked up by slug because the statement above may have updated an existing
        // row, in which case no new row id was produced.
        auto id = plugin_id(plugin.slug);
        if (!id || !id->has_value()) {
            return std::unexpected(id ? "The plug-in " + plugin.slug + " vanished while adding its build."
                                      : id.error());
        }
        // The archive is recorded by the name and digest in the build; the file itself is not
        // touched here. The size is cast because SQL integers are signed 64-bit values.
        auto added = m_database->execute("INSERT INTO builds (plugin_id, platform, channel, version, "
                                         "archive, size, sha256, release_notes, "
                                         "min_os, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                         {**id, build.platform, build.channel, build.version, build.archive,
                                          static_cast<std::int64_t>(build.size), build.sha256,
                                          build.release_notes, build.min_os, utc_timestamp_now()});
        if (!added) {
            return std::unexpected(added.error());
        }
        return {};
    });
}

std::expected<std::vector<CatalogEntry>, std::string> CatalogStore::catalogue(std::string_view platform,
                                                                              std::string_view channel) {
    // entry_select ends after its join, so each caller can append its own clause. Names sort
    // without regard to ASCII case, and the slug settles ties so that the order stays the same
    // between calls.
    auto rows = m_database->query(std::string(entry_select) + " ORDER BY p.name COLLATE NOCASE, p.slug",
                                  {std::string(platform), std::string(channel)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    std::vector<CatalogEntry> entries;
    for (const SqlRow& row : *rows) {
        entries.push_back(entry_from(row));
    }
    return entries;
}

std::expected<std::optional<CatalogEntry>, std::string>
CatalogStore::entry(std::string_view slug, std::string_view platform, std::string_view channel) {
    // The slug filters plug-ins, not builds. A known plug-in without a build for this platform and
    // channel still gives an entry, with latest empty; only an unknown slug gives no entry.
    auto rows = m_database->query(std::string(entry_select) + " WHERE p.slug = ?3",
                                  {std::string(platform), std::string(channel), std::string(slug)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (rows->empty()) {
        return std::optional<CatalogEntry>();
    }
    return entry_from(rows->front());
}

// Takes the release by value because it fills in and normalises fields; the returned copy holds
// the digest and time as they were stored.
std::expected<ReleaseInfo, std::string> CatalogStore::publish_release(ReleaseInfo release) {
    auto valid = first_failure({check_version(release.version), check_tag("platform", release.platform),
                                check_length("The release notes", release.notes, max_notes_bytes),
                                check_length("The download URL", release.download_url, 2048)});
    if (!valid) {
        return std::unexpected(valid.error());
    }
    // The hub opens this address in the browser, and it opens https addresses only.
    if (!release.download_url.starts_with("https://") || release.download_url.size() <= 8) {
        return std::unexpected("The download URL must be an https address.");
    }
    // Lower-casing has to come before the check below, which accepts only a to f. 'C' - 'A' + 'a'
    // gives 'c'; other characters pass unchanged and are judged there.
    std::ranges::transform(release.sha256, release.sha256.begin(), [](char c) {
        return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // The digest may be left out; if present it must be exactly 64 digits, the hex form of 32
    // bytes.
    if (!release.sha256.empty() && (release.sha256.size() != 64 || !is_hex(release.sha256))) {
        return std::unexpected("The SHA-256 digest must be 64 hex characters.");
    }
    // A time given by the caller is stored as it stands, without a check of its format.
    if (release.published_at.empty()) {
        release.published_at = utc_timestamp_now();
    }
    auto added = m_database->execute("INSERT INTO releases (platform, version, notes, download_url, sha256, "
                                     "published_at) VALUES (?, ?, ?, ?, ?, ?)",
                                     {release.platform, release.version, release.notes, release.download_url,
                                      release.sha256, release.published_at});
    if (!added) {
        return std::unexpected(added.error());
    }
    return release;
}

std::expected<std::optional<ReleaseInfo>, std::string>
CatalogStore::latest_release(std::string_view platform) {
    // The highest id wins, whatever the version or published_at say: if 1.2.1 is added after 2.0.0
    // for a platform, 1.2.1 is the answer.
    auto rows = m_database->query("SELECT platform, version, notes, download_url, sha256, published_at "
                                  "FROM releases WHERE platform = ? ORDER BY id DESC LIMIT 1",
                                  {std::string(platform)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (rows->empty()) {
        return std::optional<ReleaseInfo>();
    }
    const SqlRow& row = rows->front();
    // The fields are filled by position, so the SELECT list above has to keep the member order of
    // ReleaseInfo.
    return ReleaseInfo{column_text(row, 0), column_text(row, 1), column_text(row, 2),
                       column_text(row, 3), column_text(row, 4), column_text(row, 5)};
}

} // namespace varn::server

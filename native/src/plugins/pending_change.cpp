/*
 * Keeps each bundle's unfinished change as a small JSON file, whose path depends only on the data
 * folder and the bundle name, so a second write for the same bundle goes to the same file. The
 * writer leaves out most optional fields that are unset, and the reader takes a missing or
 * mistyped optional field as unset, so records with fewer fields still load. Listing the folder
 * goes through that same reader.
 */
#include "plugins/pending_change.h"

#include "base/utf8.h"
#include "platform/atomic_file.h"
#include "platform/system_text.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace varn {

namespace {

const char* const folder_name = "changes";

} // namespace

fs::path pending_change_path(const fs::path& data_dir, const std::string& bundle_name) {
    // The suffix is added to the whole name, not swapped for its extension: "A.vst3" gives
    // "A.vst3.json".
    return data_dir / folder_name / path_from_utf8(bundle_name + ".json");
}

std::expected<void, std::string> write_pending_change(Disk& disk, const fs::path& path,
                                                      const PendingChange& change) {
    nlohmann::json record = {
        {"slug", change.slug}, {"product", change.product}, {"replaces", change.replaces}};
    // Unlike the optional fields below, a missing version is written out, as null; the reader's
    // is_string test turns it back into none.
    record["version"] = change.version ? nlohmann::json(*change.version) : nlohmann::json(nullptr);
    if (change.replaced_version)
        record["replaced_version"] = *change.replaced_version;
    // Left out otherwise, so records stay as older hubs wrote and read them.
    if (change.copying)
        record["copying"] = true;
    if (change.keeps_foreign)
        record["keeps_foreign"] = *change.keeps_foreign;
    if (change.takes_over)
        record["takes_over"] = *change.takes_over;
    if (change.restores_foreign)
        record["restores_foreign"] = *change.restores_foreign;
    auto folder = disk.create_directories(path.parent_path());
    if (!folder)
        return folder;
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw out of this function.
    return disk.write_file(path, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<PendingChange> read_pending_change(const fs::path& path) {
    const std::optional<std::string> bytes = read_shared_file(path);
    if (!bytes)
        return std::nullopt;
    // Exceptions are off, so malformed or cut-short JSON comes back as a discarded value, tested
    // next.
    const nlohmann::json record = nlohmann::json::parse(*bytes, nullptr, false);
    // The order matters: contains comes before each lookup because operator[] on a const object
    // must not be given a missing key.
    if (record.is_discarded() || !record.is_object() || !record.contains("slug") ||
        !record["slug"].is_string() || !record.contains("product") || !record["product"].is_string()) {
        return std::nullopt;
    }
    PendingChange change;
    change.slug = record["slug"].get<std::string>();
    change.product = record["product"].get<std::string>();
    if (record.contains("version") && record["version"].is_string())
        change.version = record["version"].get<std::string>();
    if (record.contains("replaced_version") && record["replaced_version"].is_string())
        change.replaced_version = record["replaced_version"].get<std::string>();
    change.replaces =
        record.contains("replaces") && record["replaces"].is_boolean() && record["replaces"].get<bool>();
    change.copying =
        record.contains("copying") && record["copying"].is_boolean() && record["copying"].get<bool>();
    const auto text = [&record](const char* name) -> std::optional<std::string> {
        const auto found = record.find(name);
        return found != record.end() && found->is_string() ? std::optional(found->get<std::string>())
                                                           : std::nullopt;
    };
    // Slot 0 is a valid number here, distinct from none; -1, 1.5 or "2" reads as none.
    const auto slot = [&record](const char* name) -> std::optional<unsigned> {
        const auto found = record.find(name);
        return found != record.end() && found->is_number_unsigned() ? std::optional(found->get<unsigned>())
                                                                    : std::nullopt;
    };
    change.keeps_foreign = slot("keeps_foreign");
    change.takes_over = text("takes_over");
    change.restores_foreign = slot("restores_foreign");
    return change;
}

std::expected<void, std::string> remove_pending_change(Disk& disk, const fs::path& path) {
    auto removed = disk.remove(path);
    // When the delete fails, the leftovers are not touched and the caller gets that error.
    if (!removed)
        return removed;
    return disk.remove_write_leftovers(path);
}

std::vector<FoundChange> pending_changes(const fs::path& data_dir) {
    std::vector<FoundChange> changes;
    std::error_code error;
    // A folder that does not exist sets error, so the list is empty; an error midway ends the walk
    // with what was found so far.
    for (fs::directory_iterator entry(data_dir / folder_name, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != ".json" || entry->path().filename().native().starts_with('.'))
            continue;
        // A file that does not parse as a change is passed over and stays on disk.
        if (auto change = read_pending_change(entry->path()))
            changes.push_back({entry->path(), std::move(*change)});
    }
    return changes;
}

} // namespace varn

/*
 * Keeps one JSON file per slug that says which version and files an install put in place, and
 * works out the paths where it and the replaced version are kept. Both paths pass the slug through
 * `file_name_for`, so it stays a single name below its folder. Loading is strict: a missing or
 * mistyped required field gives no record at all, so callers never work from a partial file list.
 */
#include "plugins/install_record.h"

#include "base/utf8.h"
#include "platform/atomic_file.h"
#include "platform/system_text.h"
#include "plugins/product_name.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace varn {

InstallRecord as_pinned(InstallRecord record) {
    record.pinned = true;
    return record;
}

std::string file_name_for(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool dots_only = text == "." || text == "..";
    std::string name;
    for (const char c : text) {
        // Unsigned, so that a byte above 127 gives an index from 0 to 15 in the shifts below, not
        // a negative one.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                           (byte == '.' && !dots_only);
        if (plain) {
            name += c;
        } else {
            // A space (byte 0x20) becomes "%20". "%" itself is not plain and becomes "%25", so two
            // different texts cannot end up with the same name.
            name += '%';
            name += hex[byte >> 4];
            name += hex[byte & 15];
        }
    }
    // A lone "%" cannot clash with an encoded byte, which has two digits after it.
    return name.empty() ? "%" : name;
}

fs::path install_record_path(const Locations& locations, std::string_view slug) {
    return locations.local_data_dir / "Installs" / (file_name_for(slug) + ".json");
}

fs::path previous_folder(const Locations& locations, std::string_view slug) {
    return locations.local_data_dir / "Previous" / file_name_for(slug);
}

std::expected<void, std::string> forget_install(Disk& disk, const Locations& locations,
                                                std::string_view slug) {
    // The record goes last: if the previous version cannot be deleted, the record is still there.
    auto forgotten = disk.remove_all(previous_folder(locations, slug));
    if (forgotten)
        forgotten = disk.remove(install_record_path(locations, slug));
    return forgotten;
}

std::expected<void, std::string> save_install_record(Disk& disk, const fs::path& path,
                                                     const InstallRecord& record) {
    nlohmann::json files = nlohmann::json::array();
    for (const RecordedFile& file : record.files)
        files.push_back({{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}});
    nlohmann::json json = {{"version", record.version}, {"bundle", record.bundle}, {"files", files}};
    if (record.pinned)
        json["pinned"] = true;
    auto folder = disk.create_directories(path.parent_path());
    if (!folder)
        return folder;
    // The replace handler swaps invalid UTF-8 for a replacement character, where the default one
    // would throw.
    return disk.write_file(path, json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {

// A record names the bundle folder the installer made: one folder name of a product, then ".vst3".
// Anything else, a path that climbs out of the VST3 folder say, is no record of ours.
bool is_bundle_folder_name(const std::string& name) {
    constexpr std::string_view suffix = ".vst3";
    if (!name.ends_with(suffix))
        return false;
    // The name without its suffix goes through the installer's own naming and must come back
    // unchanged, so a name that it would alter is refused.
    const auto names = bundle_names_for(std::string_view(name).substr(0, name.size() - suffix.size()));
    return names && names->bundle == name;
}

} // namespace

std::optional<InstallRecord> load_install_record(const fs::path& path) {
    const std::optional<std::string> bytes = read_shared_file(path);
    if (!bytes)
        return std::nullopt;
    // Without exceptions, bad JSON gives a discarded value, which the object check below turns
    // away.
    const nlohmann::json json = nlohmann::json::parse(*bytes, nullptr, false);
    const auto text = [](const nlohmann::json& object, const char* name) -> std::optional<std::string> {
        const auto member = object.find(name);
        if (member == object.end() || !member->is_string())
            return std::nullopt;
        return member->get<std::string>();
    };
    if (!json.is_object() || !json.contains("files") || !json["files"].is_array())
        return std::nullopt;
    InstallRecord record;
    auto version = text(json, "version");
    auto bundle = text(json, "bundle");
    if (!version || !bundle || !is_bundle_folder_name(*bundle))
        return std::nullopt;
    record.version = std::move(*version);
    record.bundle = std::move(*bundle);
    // Compared as JSON, so 1 or "true" does not pin, and neither does a missing member, which
    // reads as null.
    record.pinned = json.value("pinned", nlohmann::json()) == true;
    for (const nlohmann::json& file : json["files"]) {
        // A negative or fractional size refuses the whole record, not just this file.
        if (!file.is_object() || !file.contains("size") || !file["size"].is_number_unsigned())
            return std::nullopt;
        auto file_path = text(file, "path");
        auto digest = text(file, "sha256");
        if (!file_path || !digest)
            return std::nullopt;
        record.files.push_back(
            {std::move(*file_path), file["size"].get<std::uint64_t>(), std::move(*digest)});
    }
    return record;
}

} // namespace varn

/*
 * Turns the entries of an archive into lists of folders, files and links to create, or into the
 * text of the first refusal met. One pass checks the entries and claims their paths in a map, a
 * second decodes the target texts of the links into memory, and a third resolves each link through
 * the others. The passes must keep this order, because a link may lead through another that comes
 * later in the archive.
 */
#include "zip/extraction_plan.h"

#include "zip/entry_decoder.h"
#include "zip/entry_name.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace varn::zip {

namespace {

// Link destinations longer than this are not paths any system accepts.
constexpr std::uint64_t max_link_length = 4095;

// Windows ignores letter case and trailing dots and spaces when it compares names.
std::string path_key(const RelativePath& path) {
    // Each component is folded on its own and closed with "/", so "Docs./A.TXT" and "docs/a.txt"
    // share the key "docs/a.txt/". Keys serve for comparison only; the plan keeps the archive's
    // own spelling.
    std::string key;
    for (const std::string& component : path) {
        std::string folded = component;
        while (!folded.empty() && (folded.back() == '.' || folded.back() == ' ')) {
            folded.pop_back();
        }
        std::ranges::transform(folded, folded.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        key += folded;
        key += '/';
    }
    return key;
}

// Gathers decoded bytes in memory, so that a link's text can come through the same decoder call as
// other entry data.
class StringSink : public OutputSink {
  public:
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
        m_text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    std::string& text() { return m_text; }

  private:
    std::string m_text;
};

// Holds the state of one planning run. The plan is moved out at the end, so a planner serves a
// single call, and the entries it views must outlive it.
class Planner {
  public:
    explicit Planner(std::span<const ZipEntry> entries) : m_entries(entries) {}

    std::expected<ExtractionPlan, std::string> run();

  private:
    // What occupies a path: a folder, or the entry (file or link) written there.
    struct Occupant {
        EntryKind kind = EntryKind::Folder;
        // Left at 0 for a folder, so it has a meaning only when the kind is a file or a link.
        std::size_t entry = 0;
    };

    std::expected<void, std::string> add(std::size_t index);
    std::expected<void, std::string> add_folders(const RelativePath& path, std::size_t count,
                                                 std::size_t index);
    std::expected<std::string, std::string> read_link(std::size_t index) const;
    std::expected<RelativePath, std::string> check_link(const LinkJob& link) const;
    std::string text(std::size_t index, const std::string& reason) const {
        return "The entry " + quoted_name(m_entries[index]) + " " + reason + ".";
    }

    std::span<const ZipEntry> m_entries;
    std::unordered_map<std::string, Occupant> m_occupants;
    std::unordered_map<std::size_t, std::string> m_destinations; // of the link entries, by index
    ExtractionPlan m_plan;
};

std::expected<ExtractionPlan, std::string> Planner::run() {
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        if (auto added = add(index); !added) {
            return std::unexpected(added.error());
        }
    }
    // All texts are read before the first link is resolved, since the lookup in `check_link` uses
    // `at`, which throws for a link that has no text yet.
    for (LinkJob& link : m_plan.links) {
        auto destination = read_link(link.entry);
        if (!destination) {
            return std::unexpected(destination.error());
        }
        link.destination = *destination;
        m_destinations.emplace(link.entry, std::move(*destination));
    }
    for (const LinkJob& link : m_plan.links) {
        if (auto resolved = check_link(link); !resolved) {
            return std::unexpected(resolved.error());
        }
    }
    // A member is not moved by a plain return, so without the explicit move the whole plan would
    // be copied.
    return std::move(m_plan);
}

std::expected<void, std::string> Planner::add(std::size_t index) {
    const ZipEntry& entry = m_entries[index];
    auto path = entry_path(entry);
    if (!path) {
        return std::unexpected(path.error());
    }
    // A folder entry claims its full path and may name a folder that is already known, so "a/"
    // after "a/b.txt" is accepted. An empty path, the target itself, claims nothing.
    if (entry.kind == EntryKind::Folder) {
        return add_folders(*path, path->size(), index);
    }
    if (entry.is_encrypted()) {
        return std::unexpected(text(index, "is encrypted, which is not supported"));
    }
    if (!is_supported_method(entry.method)) {
        return std::unexpected(text(index, "uses compression method " + std::to_string(entry.method) +
                                               ", which is not supported"));
    }
    // Parents are claimed first, so that a clash with one of them is reported before the entry
    // takes its own place. The subtraction cannot wrap, because `entry_path` refuses an empty path
    // for anything but a folder.
    if (auto parents = add_folders(*path, path->size() - 1, index); !parents) {
        return parents;
    }
    // An earlier occupant stays in place and decides the text. Both orders of a clash are caught:
    // "a/b" followed by a file "a" finds the folder "a" here, while a file "a" followed by "a/b"
    // is refused in `add_folders`.
    const auto [place, inserted] = m_occupants.try_emplace(path_key(*path), Occupant{entry.kind, index});
    if (!inserted) {
        return std::unexpected(text(index, place->second.kind == EntryKind::Folder
                                               ? "has the same path as a folder of the archive"
                                               : "appears more than once in the archive"));
    }
    if (entry.kind == EntryKind::Symlink) {
        m_plan.links.push_back({index, std::move(*path), {}});
    } else {
        m_plan.files.push_back({index, std::move(*path)});
    }
    return {};
}

// Records the first `count` components of `path` as folders, each prefix once.
std::expected<void, std::string> Planner::add_folders(const RelativePath& path, std::size_t count,
                                                      std::size_t index) {
    // Goes from the outermost folder inwards, which puts each parent before its children in the
    // plan. For "a/b/c.txt" with a count of 2 it records "a" and "a/b"; a later "a/b/d.txt" then
    // adds no folder.
    RelativePath folder;
    for (std::size_t i = 0; i < count; ++i) {
        folder.push_back(path[i]);
        const auto [place, inserted] = m_occupants.try_emplace(path_key(folder), Occupant{});
        if (inserted) {
            m_plan.folders.push_back({index, folder});
            continue;
        }
        const Occupant& occupant = place->second;
        if (occupant.kind == EntryKind::Folder) {
            continue;
        }
        // Only a folder entry passes its full length as the count, so only there can the clash be
        // with the entry's own path. For a file or a link it is with one of the parents.
        const bool same = i + 1 == path.size();
        const std::string other = quoted_name(m_entries[occupant.entry]);
        if (occupant.kind == EntryKind::Symlink) {
            return std::unexpected(text(index, same ? "has the same path as the symbolic link " + other
                                                    : "would be written through the symbolic link " + other));
        }
        return std::unexpected(
            text(index, same ? "has the same path as the file " + other : "lies beneath the file " + other));
    }
    return {};
}

std::expected<std::string, std::string> Planner::read_link(std::size_t index) const {
    const ZipEntry& entry = m_entries[index];
    // Tested on the declared size, so that an overlong target is refused before any decoding.
    if (entry.uncompressed_size > max_link_length) {
        return std::unexpected("The symbolic link " + quoted_name(entry) + " has a target that is too long.");
    }
    StringSink sink;
    if (auto decoded = decode_entry(entry, sink); !decoded) {
        return std::unexpected(decoded.error());
    }
    std::string destination = std::move(sink.text());
    std::ranges::replace(destination, '\\', '/');
    return destination;
}

// Resolves the link through the other links of the archive; the target folder may hold
// links of its own, which the output tree checks when it creates the link.
std::expected<RelativePath, std::string> Planner::check_link(const LinkJob& link) const {
    // Reports links only; for a file, a folder or an unknown path the resolver simply walks on.
    // The search uses the folded key, so a target "LIB/x" goes through a link entry named "lib".
    const LinkLookup link_at = [this](const RelativePath& path) -> std::optional<std::string> {
        const auto place = m_occupants.find(path_key(path));
        if (place == m_occupants.end() || place->second.kind != EntryKind::Symlink) {
            return std::nullopt;
        }
        return m_destinations.at(place->second.entry);
    };
    return link_destination(m_entries[link.entry], link.path, link.destination, link_at);
}

} // namespace

std::expected<ExtractionPlan, std::string> plan_extraction(std::span<const ZipEntry> entries) {
    return Planner(entries).run();
}

} // namespace varn::zip

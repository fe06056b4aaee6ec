#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn::server {

/// An archive kept by the service, named by its content.
struct StoredArchive {
    std::string file_name; ///< "<sha256>.zip" inside the storage folder
    std::uint64_t size = 0;
    std::string sha256;
};

/// The folder beside the database that holds the plug-in archives. Archives are named by their
/// SHA-256 digest, so adding the same archive twice keeps one file and a name never points at
/// other bytes than the catalogue's digest describes.
class ArchiveStorage {
  public:
    /// For "/srv/hub.db" the folder is "/srv/hub-archives".
    static ArchiveStorage beside(const std::filesystem::path& database_path);
    explicit ArchiveStorage(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    /// Copies a ZIP archive into the storage, computing its size and digest on the way; refuses
    /// a file that is not a ZIP archive.
    [[nodiscard]] std::expected<StoredArchive, std::string>
    import_file(const std::filesystem::path& source) const;
    /// Stores archive bytes made in memory.
    [[nodiscard]] std::expected<StoredArchive, std::string> store_bytes(std::string_view bytes) const;

    std::filesystem::path path_of(std::string_view file_name) const { return m_folder / file_name; }
    const std::filesystem::path& folder() const { return m_folder; }

  private:
    [[nodiscard]] std::expected<std::filesystem::path, std::string> new_incoming_path() const;
    [[nodiscard]] std::expected<StoredArchive, std::string>
    settle(const std::filesystem::path& incoming, std::uint64_t size, std::string sha256) const;

    std::filesystem::path m_folder;
};

/// Whether bytes start like a ZIP archive (a local file header, or the end record of an empty one).
bool looks_like_zip(std::string_view head);

} // namespace varn::server

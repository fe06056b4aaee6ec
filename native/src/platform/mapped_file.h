#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace varn {

/// A file mapped read-only into memory, so that a large archive can be read as one range of bytes
/// without the program holding it: its pages come from the system's file cache as they are read.
/// It can also be read with plain reads, which copy from the same cache: where bytes are gone
/// through once, from start to end, that is cheaper than mapping their pages. The file must not be
/// changed or shortened while it is open.
class MappedFile {
  public:
    /// Maps the whole file at `path`; the error is the I/O error's text.
    [[nodiscard]] static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);

    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }

    /// Copies the file's bytes from `offset` into `into`, with a plain read; safe from any thread
    /// at the same time. Fails with the I/O error's text, or with `short_read_text` when the file
    /// ends first.
    [[nodiscard]] std::expected<void, std::string> read(std::uint64_t offset,
                                                        std::span<std::uint8_t> into) const;

    /// Takes the pages read so far out of the process's resident memory: pages read through a
    /// map count as the process's own until then. The content stays readable, from any thread and
    /// at the same time: a page read again comes back from the file cache.
    void release_pages() const;

  private:
    MappedFile(const std::uint8_t* data, std::size_t size, std::intptr_t file)
        : m_data(data), m_size(size), m_file(file) {}
    void unmap();
    void close_file();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::intptr_t m_file = no_file; ///< the descriptor, or the handle on Windows, for `read`
    static constexpr std::intptr_t no_file = -1;
};

/// What `MappedFile::read` fails with when the file ends before the bytes asked for.
inline constexpr const char* short_read_text = "The file ended before the bytes asked for.";

} // namespace varn

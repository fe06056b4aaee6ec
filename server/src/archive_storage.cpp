/*
 * Stores archives in one folder under names made from their SHA-256 digest. Bytes from memory or
 * from a source file are first written to a randomly named incoming file, and only a completely
 * written file is renamed to its final name. A reader of a final name therefore does not meet a
 * half-written archive. When writing or renaming fails, the incoming file is removed and the error
 * is returned as text.
 */
#include "archive_storage.h"

#include "sha256.h"
#include "sodium_init.h"

#include <sodium.h>

#include <array>
#include <fstream>

namespace varn::server {

namespace {

constexpr std::size_t copy_chunk_bytes = 64 * 1024;

std::string io_text(std::string_view action, const std::filesystem::path& path,
                    const std::error_code& error) {
    return "Cannot " + std::string(action) + " " + path.string() + ": " + error.message() + ".";
}

std::string io_text(std::string_view action, const std::filesystem::path& path) {
    return "Cannot " + std::string(action) + " " + path.string() + ".";
}

} // namespace

// Input shorter than four bytes, including empty input, matches neither signature.
bool looks_like_zip(std::string_view head) {
    return head.starts_with(std::string_view("PK\x03\x04", 4)) ||
           head.starts_with(std::string_view("PK\x05\x06", 4));
}

ArchiveStorage ArchiveStorage::beside(const std::filesystem::path& database_path) {
    return ArchiveStorage(database_path.parent_path() / (database_path.stem().string() + "-archives"));
}

std::expected<std::filesystem::path, std::string> ArchiveStorage::new_incoming_path() const {
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (error) {
        return std::unexpected(io_text("create the archive folder", m_folder, error));
    }
    // libsodium has to be initialised before its random generator is used below.
    if (auto ready = ensure_sodium(); !ready) {
        return std::unexpected(ready.error());
    }
    std::array<unsigned char, 8> random{};
    randombytes_buf(random.data(), random.size());
    // Eight random bytes make 16 hex digits, and sodium_bin2hex also writes a terminating zero,
    // hence 17.
    std::array<char, 17> hex{};
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    return m_folder / (".incoming-" + std::string(hex.data()));
}

std::expected<StoredArchive, std::string>
ArchiveStorage::settle(const std::filesystem::path& incoming, std::uint64_t size, std::string sha256) const {
    // Braced initialisers are evaluated left to right, so the file name is built from the digest
    // before the digest is moved away.
    StoredArchive stored{sha256 + ".zip", size, std::move(sha256)};
    std::error_code error;
    // Incoming and final file share a folder, so this renames without copying. An archive already
    // stored under that name is replaced by one with the same digest.
    std::filesystem::rename(incoming, path_of(stored.file_name), error);
    if (error) {
        // The message is composed first because the removal below overwrites the error code.
        std::string text = io_text("store the archive as", path_of(stored.file_name), error);
        std::filesystem::remove(incoming, error);
        return std::unexpected(std::move(text));
    }
    return stored;
}

std::expected<StoredArchive, std::string> ArchiveStorage::store_bytes(std::string_view bytes) const {
    auto incoming = new_incoming_path();
    if (!incoming) {
        return std::unexpected(incoming.error());
    }
    std::ofstream out(*incoming, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so testing the stream afterwards also catches a
    // write that fails only at the end, as on a full disk.
    out.close();
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(*incoming, ignored);
        return std::unexpected(io_text("write", *incoming));
    }
    return settle(*incoming, bytes.size(), sha256_hex(bytes));
}

std::expected<StoredArchive, std::string>
ArchiveStorage::import_file(const std::filesystem::path& source) const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error)) {
        return std::unexpected(source.string() + " is not a file.");
    }
    std::ifstream in(source, std::ios::binary);
    std::string chunk(copy_chunk_bytes, '\0');
    // The first chunk serves twice: its head is checked for the ZIP signature, and the loop below
    // then writes it out as the first piece.
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (in.bad() || !looks_like_zip(std::string_view(chunk.data(), got))) {
        return std::unexpected(in.bad() ? io_text("read", source)
                                        : source.string() + " is not a ZIP archive.");
    }
    auto incoming = new_incoming_path();
    if (!incoming) {
        return std::unexpected(incoming.error());
    }
    std::ofstream out(*incoming, std::ios::binary | std::ios::trunc);
    Sha256 hasher;
    std::uint64_t size = 0;
    // A file of 100000 bytes passes through as 65536 and 34464 bytes; the next read gets 0 and
    // ends the loop. Hash, size and output advance over the same piece, so they describe the same
    // bytes.
    while (got > 0 && out) {
        const std::string_view piece(chunk.data(), got);
        hasher.update(piece);
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        size += got;
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        got = static_cast<std::size_t>(in.gcount());
    }
    out.close();
    // Reaching the end of the source sets the fail bit as a matter of course, so only bad() counts
    // as a read error.
    if (in.bad() || !out) {
        std::filesystem::remove(*incoming, error);
        return std::unexpected(in.bad() ? io_text("read", source) : io_text("write", *incoming));
    }
    return settle(*incoming, size, hasher.finish_hex());
}

} // namespace varn::server

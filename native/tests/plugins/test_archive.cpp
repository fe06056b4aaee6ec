/*
 * Builds zip archives in memory with each entry stored uncompressed, so that tests control the
 * exact bytes. One pass writes the local headers and data to the output and gathers the central
 * directory in a second string, which is appended at the end with the closing record.
 */
#include "test_archive.h"

namespace varn::test {

namespace {

std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        // The subtraction turns the low bit into a mask of all ones or zeros, which applies the
        // polynomial without a branch. Empty data gives 0.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, std::uint32_t value) {
    // Zip numbers are little-endian: 0x0800 is written as 00 08.
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The fields that the local header and the central directory share, from "version needed" on.
void put_common(std::string& out, const std::string& name, const std::string& data) {
    put16(out, 20);     // version needed: 2.0
    put16(out, 0x0800); // names are UTF-8
    put16(out, 0);      // stored
    put16(out, 0);      // time
    put16(out, 0x21);   // date: 1980-01-01
    put32(out, crc32(data));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0); // extra field length
}

} // namespace

std::string stored_zip(const ArchiveEntries& entries) {
    std::string out;
    std::string directory;
    for (const auto& [written_name, data] : entries) {
        // The prefix marks a symbolic link and is cut from the stored name; the data is then the
        // link's target.
        const bool link = written_name.starts_with(link_prefix);
        const std::string name = link ? written_name.substr(link_prefix.size()) : written_name;
        // Taken before the header is written, as the directory must point at its first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put_common(out, name, data);
        out += name;
        out += data;

        const bool folder = name.ends_with('/');
        put32(directory, 0x02014b50);
        put16(directory, 0x031E); // made by Unix, 3.0
        put_common(directory, name, data);
        put16(directory, 0); // comment length
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The upper 16 bits hold the Unix mode: link, folder or plain file. 0x10 is the DOS folder
        // flag.
        put32(directory, link ? 0120777u << 16 : folder ? (0040755u << 16) | 0x10u : 0100644u << 16);
        put32(directory, offset);
        directory += name;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// The span does not own the bytes, so the string must outlive it unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace varn::test

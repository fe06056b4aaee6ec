#pragma once

// Shared by the benchmarks.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

/// The whole file in one buffer of its exact size.
inline std::vector<std::uint8_t> read_whole(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}
